#include "app/page_scroll_area.h"

namespace lichtsieb {

bool PageScrollArea::focusNextPrevChild(bool next) {
    const QWidget* focused = focusWidget();
    if (focused && !focused->isEnabled())
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

QScrollArea* make_page_scroll_area(QWidget* content, const QString& name, QWidget* page) {
    auto* scroll = new PageScrollArea(page);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // A scroll area paints its viewport and content in the window colour; the tab page behind them
    // is what the other tabs show.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace lichtsieb
