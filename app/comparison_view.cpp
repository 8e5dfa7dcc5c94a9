/*
 * Paints one picture, or a text in its place, and turns wheel and drag into zoom wishes. A wish is
 * worked out from the current zoom and emitted; the view itself changes only when set_zoom() comes
 * back with the answer. Picture size always means the full first level, while painting may draw
 * from a smaller one.
 */
#include "app/comparison_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace lichtsieb {

namespace {

// Angle of one wheel notch, in eighths of a degree.
constexpr double WHEEL_NOTCH = 120.0;

} // namespace

ComparisonView::ComparisonView(QWidget* parent)
    : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent() has to fill the whole area before it
    // draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ComparisonView::show_picture(const PictureLevels& levels) {
    levels_ = levels;
    text_.clear();
    update_cursor();
    update();
}

void ComparisonView::show_text(const QString& text) {
    levels_.clear();
    text_ = text;
    update_cursor();
    update();
}

QSizeF ComparisonView::picture_size() const {
    return levels_.isEmpty() ? QSizeF() : QSizeF(levels_.front().size());
}

void ComparisonView::set_zoom(const ComparisonZoom& zoom) {
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    update_cursor();
    update();
}

QRectF ComparisonView::drawn_rect() const {
    if (levels_.isEmpty())
        return {};
    return picture_rect(zoom_, picture_size(), QSizeF(size()));
}

int ComparisonView::zoom_percent() const {
    return int(std::lround(view_scale(zoom_, picture_size(), QSizeF(size())) * 100));
}

QSize ComparisonView::sizeHint() const {
    return {560, 420};
}

QSize ComparisonView::minimumSizeHint() const {
    return {200, 150};
}

const QImage& ComparisonView::level_for(const QRectF& drawn) const {
    qsizetype level = 0;
    // With levels 4000, 2000, 1000 and 500 wide and a drawn width of 900, this stops at 1000;
    // drawn at 5000 it stays with the full picture. The list must not be empty.
    while (level + 1 < levels_.size() && levels_[level + 1].width() >= drawn.width())
        ++level;
    return levels_[level];
}

void ComparisonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF1, 0xF4, 0xF8));
    if (levels_.isEmpty()) {
        painter.setPen(QColor(0x51, 0x64, 0x75));
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, text_);
        return;
    }
    const QRectF drawn = drawn_rect();
    const QImage& level = level_for(drawn);
    // Smooth while scaling down; enlarged, each pixel of the file shows as a square, as it is.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, drawn.width() < level.width());
    painter.drawImage(drawn, level);
    const QString percent = QStringLiteral("%1 %").arg(zoom_percent());
    const QRect badge = painter.fontMetrics().boundingRect(percent).adjusted(-6, -3, 6, 3);
    // Moving the box by its own right and bottom edge puts that corner 8 pixels inside the view,
    // however long the text is.
    const QRect placed = badge.translated(width() - badge.right() - 8, height() - badge.bottom() - 8);
    painter.fillRect(placed, QColor(0x18, 0x32, 0x4A, 200));
    painter.setPen(Qt::white);
    painter.drawText(placed, Qt::AlignCenter, percent);
}

void ComparisonView::wheelEvent(QWheelEvent* event) {
    if (levels_.isEmpty() || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // A full notch of 120 gives one step, 60 its square root, and -120 the inverse, so turning
    // back undoes the zoom unless a limit was met.
    const double factor = std::pow(WHEEL_ZOOM_STEP, event->angleDelta().y() / WHEEL_NOTCH);
    emit zoom_requested(zoomed_at(zoom_, factor, event->position(), picture_size(), QSizeF(size())));
    event->accept();
}

void ComparisonView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || levels_.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_from_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void ComparisonView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_from_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const QPointF delta = at - *drag_from_;
    // Each move asks only for the way since the last one, since the zoom already holds the earlier
    // part: from 100 over 110 to 125 the wishes are 10 and 15.
    drag_from_ = at;
    emit zoom_requested(panned(zoom_, delta, picture_size(), QSizeF(size())));
}

void ComparisonView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before update_cursor(), which would otherwise keep the closed hand.
    if (event->button() == Qt::LeftButton)
        drag_from_.reset();
    update_cursor();
    QWidget::mouseReleaseEvent(event);
}

void ComparisonView::update_cursor() {
    if (drag_from_)
        return;
    const QRectF drawn = drawn_rect();
    // Half a pixel of tolerance keeps rounding in a fitted picture from showing the open hand.
    const bool movable = drawn.width() > width() + 0.5 || drawn.height() > height() + 0.5;
    setCursor(movable ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

} // namespace lichtsieb
