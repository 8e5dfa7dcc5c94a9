#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lichtsieb {

// The zoom and place the comparison's two views share. Each view scales its picture against its
// own fit, so that both show the same part of the scene even when one file is a smaller copy of
// the other; the centre is a point of the picture in parts of its width and height.
struct ComparisonZoom {
    double magnification = 1.0; // 1: the whole picture fits its view
    QPointF centre{0.5, 0.5};

    friend bool operator==(const ComparisonZoom&, const ComparisonZoom&) = default;
};

inline constexpr double MIN_MAGNIFICATION = 0.25;
inline constexpr double MAX_MAGNIFICATION = 64.0;
// One notch of a mouse wheel.
inline constexpr double WHEEL_ZOOM_STEP = 1.25;

// Screen pixels per picture pixel that fit the whole picture into the view; 1 for an empty size.
double fit_scale(QSizeF picture, QSizeF view);
// Screen pixels per picture pixel at `zoom`.
double view_scale(const ComparisonZoom& zoom, QSizeF picture, QSizeF view);
// Where the picture is drawn in view coordinates. A picture that does not fill the view in one
// direction stands in its middle there; one that does never leaves a gap at its edges.
QRectF picture_rect(const ComparisonZoom& zoom, QSizeF picture, QSizeF view);

// The whole picture, in the middle.
ComparisonZoom fitted_zoom();
// One picture pixel per screen pixel for `picture`, about the same centre.
ComparisonZoom actual_size_zoom(const ComparisonZoom& zoom, QSizeF picture, QSizeF view);
// Magnified by `factor`, the picture point under `anchor` (view coordinates) staying where it is.
ComparisonZoom zoomed_at(const ComparisonZoom& zoom, double factor, QPointF anchor, QSizeF picture,
                         QSizeF view);
// Moved along with a drag of `delta` view pixels.
ComparisonZoom panned(const ComparisonZoom& zoom, QPointF delta, QSizeF picture, QSizeF view);
// The centre as picture_rect() places it.
ComparisonZoom clamped(const ComparisonZoom& zoom, QSizeF picture, QSizeF view);

} // namespace lichtsieb
