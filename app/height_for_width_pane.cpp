#include "app/height_for_width_pane.h"

#include <QLayout>
#include <QResizeEvent>

#include <algorithm>

namespace lichtsieb {

int HeightForWidthPane::minimum_height_at(int width) const {
    QLayout* pane_layout = layout();
    if (!pane_layout || !pane_layout->hasHeightForWidth())
        return 0;
    // A box layout places a wrapping item at its preferred height for the width, not at its
    // minimum; the difference is added to the layout's own minimum for that width.
    const QMargins margins = pane_layout->contentsMargins() + contentsMargins();
    const int inner_width = width - margins.left() - margins.right();
    int height = pane_layout->totalMinimumHeightForWidth(width);
    for (int i = 0; i < pane_layout->count(); ++i) {
        const QLayoutItem* item = pane_layout->itemAt(i);
        if (!item->isEmpty() && item->hasHeightForWidth())
            height +=
                std::max(0, item->heightForWidth(inner_width) - item->minimumHeightForWidth(inner_width));
    }
    return height;
}

QSize HeightForWidthPane::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), minimum_height_at(width())));
    return hint;
}

bool HeightForWidthPane::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int HeightForWidthPane::heightForWidth(int width) const {
    return std::max(QWidget::minimumSizeHint().height(), minimum_height_at(width));
}

void HeightForWidthPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At another width the texts wrap into another number of lines.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace lichtsieb
