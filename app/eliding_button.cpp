/*
 * Shortens the caption only while painting, so text() keeps the full caption.
 */
#include "app/eliding_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace lichtsieb {

QString ElidingButton::shown_text() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The room is what the style leaves inside border and padding, not the button's whole width.
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    return fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
}

void ElidingButton::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    if (shown == text()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only this local option gets the short caption.
    option.text = shown;
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace lichtsieb
