#include "app/preview_label.h"

#include "app/app_globals.h"

#include <QPixmap>
#include <QResizeEvent>

namespace lichtsieb {

void PreviewLabel::show_picture(const QImage& picture) {
    picture_ = picture;
    // A new picture of the same size as the last one must still replace it.
    fitted_size_ = QSize();
    setText(QString());
    show_fitted();
}

void PreviewLabel::show_text(const QString& text) {
    picture_ = QImage();
    fitted_size_ = QSize();
    setPixmap(QPixmap());
    setText(text);
}

QSize PreviewLabel::sizeHint() const {
    return minimumSize();
}

QSize PreviewLabel::minimumSizeHint() const {
    return minimumSize();
}

void PreviewLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    show_fitted();
}

void PreviewLabel::show_fitted() {
    if (picture_.isNull())
        return;
    const QSize room = contentsRect()
                           .size()
                           .boundedTo(QSize(DETAIL_PREVIEW_SIZE, DETAIL_PREVIEW_SIZE))
                           .expandedTo(QSize(1, 1));
    const QSize target = picture_.size().scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Resizes come often; the picture is scaled again only when its fitted size changes.
    if (target == fitted_size_)
        return;
    fitted_size_ = target;
    setPixmap(QPixmap::fromImage(
        target == picture_.size() ? picture_
                                  : picture_.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace lichtsieb
