#include "app/yielding_tail_pane.h"

#include <QEvent>
#include <QLayout>

namespace lichtsieb {

void YieldingTailPane::set_tail(QWidget* tail) {
    tail_ = tail;
    updateGeometry();
}

int YieldingTailPane::tail_room() const {
    if (!tail_ || !layout())
        return 0;
    // The tail's own minimum and the gap above it, the same whether it is shown or not.
    const int set_minimum = tail_->minimumHeight();
    return (set_minimum > 0 ? set_minimum : tail_->minimumSizeHint().height()) + layout()->spacing();
}

QSize YieldingTailPane::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    if (tail_ && !tail_->isHidden())
        hint.setHeight(hint.height() - tail_room());
    return hint;
}

bool YieldingTailPane::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The room above the tail changes with the pane's height and with its widgets' minimums
    // (a text that wraps into another line).
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        place_tail();
    return handled;
}

void YieldingTailPane::place_tail() {
    if (!tail_)
        return;
    const bool fits = height() >= minimumSizeHint().height() + tail_room();
    if (tail_->isHidden() == fits)
        tail_->setHidden(!fits);
}

} // namespace lichtsieb
