/*
 * Works out where a picture lies in a view, as pure functions over a zoom that suits pictures of
 * any size. Magnification is relative to the fitted size, and the centre is the point of the
 * picture, in parts of its width and height, at the middle of the view. Scale comes first, then
 * the centre is clamped to it, because the allowed range depends on the drawn size.
 */
#include "app/comparison_zoom.h"

#include <algorithm>

namespace lichtsieb {

namespace {

// Also true for a default QSizeF, whose sides are -1; the views pass one when they have no
// picture.
bool empty(QSizeF size) {
    return size.width() <= 0 || size.height() <= 0;
}

// The centre along one direction: the middle when the drawn picture is not longer than the view,
// else no nearer to an edge than half the view.
double clamp_centre(double centre, double drawn, double view) {
    if (drawn <= view)
        return 0.5;
    // Drawn 1000 long in a view of 400, the margin is 0.2 and the centre stays between 0.2 and
    // 0.8, so no gap opens at an edge.
    const double margin = view / (2 * drawn);
    return std::clamp(centre, margin, 1 - margin);
}

// The centre is passed on unclamped; callers clamp it once the new scale is known.
ComparisonZoom with_magnification(const ComparisonZoom& zoom, double magnification) {
    return {std::clamp(magnification, MIN_MAGNIFICATION, MAX_MAGNIFICATION), zoom.centre};
}

} // namespace

double fit_scale(QSizeF picture, QSizeF view) {
    // A scale of 1 keeps the division in actual_size_zoom() defined.
    if (empty(picture) || empty(view))
        return 1.0;
    return std::min(view.width() / picture.width(), view.height() / picture.height());
}

double view_scale(const ComparisonZoom& zoom, QSizeF picture, QSizeF view) {
    return fit_scale(picture, view) * zoom.magnification;
}

ComparisonZoom clamped(const ComparisonZoom& zoom, QSizeF picture, QSizeF view) {
    const double scale = view_scale(zoom, picture, view);
    return {zoom.magnification,
            {clamp_centre(zoom.centre.x(), picture.width() * scale, view.width()),
             clamp_centre(zoom.centre.y(), picture.height() * scale, view.height())}};
}

QRectF picture_rect(const ComparisonZoom& zoom, QSizeF picture, QSizeF view) {
    const ComparisonZoom placed = clamped(zoom, picture, view);
    const double scale = view_scale(zoom, picture, view);
    const QSizeF drawn = picture * scale;
    const QPointF top_left(view.width() / 2 - placed.centre.x() * drawn.width(),
                           view.height() / 2 - placed.centre.y() * drawn.height());
    return {top_left, drawn};
}

ComparisonZoom fitted_zoom() {
    return {};
}

ComparisonZoom actual_size_zoom(const ComparisonZoom& zoom, QSizeF picture, QSizeF view) {
    return clamped(with_magnification(zoom, 1.0 / fit_scale(picture, view)), picture, view);
}

ComparisonZoom zoomed_at(const ComparisonZoom& zoom, double factor, QPointF anchor, QSizeF picture,
                         QSizeF view) {
    if (empty(picture) || empty(view))
        return with_magnification(zoom, zoom.magnification * factor);
    const QRectF before = picture_rect(zoom, picture, view);
    // The anchor's point of the picture, in parts of its size.
    const QPointF point((anchor.x() - before.left()) / before.width(),
                        (anchor.y() - before.top()) / before.height());
    ComparisonZoom after = with_magnification(zoom, zoom.magnification * factor);
    const QSizeF drawn = picture * view_scale(after, picture, view);
    // Solves for the centre that leaves the anchor's point under the pointer. In a view 400 wide,
    // a fitted picture of 400 doubled at x = 100 has point 0.25 and drawn width 800, so the centre
    // is 0.25 + 100 / 800 = 0.375.
    after.centre = QPointF(point.x() - (anchor.x() - view.width() / 2) / drawn.width(),
                           point.y() - (anchor.y() - view.height() / 2) / drawn.height());
    return clamped(after, picture, view);
}

ComparisonZoom panned(const ComparisonZoom& zoom, QPointF delta, QSizeF picture, QSizeF view) {
    if (empty(picture) || empty(view))
        return zoom;
    // Starts from the centre as drawn: a stored centre beyond this picture's range would swallow
    // the first part of the drag.
    const ComparisonZoom from = clamped(zoom, picture, view);
    const QSizeF drawn = picture * view_scale(zoom, picture, view);
    // The picture follows the pointer: its centre moves the other way.
    return clamped(
        {zoom.magnification,
         {from.centre.x() - delta.x() / drawn.width(), from.centre.y() - delta.y() / drawn.height()}},
        picture, view);
}

} // namespace lichtsieb
