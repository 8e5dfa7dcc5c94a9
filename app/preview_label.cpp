#include "app/preview_label.h"

#include "app/app_globals.h"

#include <QPixmap>
#include <QResizeEvent>

namespace lichtsieb {

void PreviewLabel::show_picture(const QImage& picture) {
    picture_ = picture;
    setText(QString());
    show_fitted();
}

void PreviewLabel::show_text(const QString& text) {
    picture_ = QImage();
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
    if (!pixmap().isNull() && pixmap().size() == target)
        return;
    setPixmap(QPixmap::fromImage(
        target == picture_.size() ? picture_
                                  : picture_.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace lichtsieb
