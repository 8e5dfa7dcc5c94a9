#pragma once

#include "app/comparison_loader.h"
#include "app/comparison_zoom.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

namespace lichtsieb {

// One picture of the comparison at the zoom the two views share. It does not change the zoom
// itself: the wheel and a drag ask for a new one, and the dialog gives both views what it
// decides.
class ComparisonView : public QWidget {
    Q_OBJECT

public:
    explicit ComparisonView(QWidget* parent = nullptr);

    void show_picture(const PictureLevels& levels);
    // No picture, and this text in its place.
    void show_text(const QString& text);
    bool has_picture() const { return !levels_.isEmpty(); }
    QString text() const { return text_; }
    // Size of the full picture; empty without one.
    QSizeF picture_size() const;

    void set_zoom(const ComparisonZoom& zoom);
    const ComparisonZoom& zoom() const { return zoom_; }
    // Where the picture is drawn, in the view's coordinates; empty without a picture.
    QRectF drawn_rect() const;
    // Screen pixels per picture pixel in percent, rounded.
    int zoom_percent() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void zoom_requested(const ComparisonZoom& zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The level to draw from: the smallest that is not smaller than it is drawn.
    const QImage& level_for(const QRectF& drawn) const;
    void update_cursor();

    PictureLevels levels_;
    QString text_;
    ComparisonZoom zoom_;
    std::optional<QPoint> drag_from_;
};

} // namespace lichtsieb
