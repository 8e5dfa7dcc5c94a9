#pragma once

#include <QImage>
#include <QLabel>

namespace lichtsieb {

// The preview of the selected file. The picture is kept as it was read (at most the preview size
// square) and shown as large as the frame allows, so that it never spills over its frame and the
// line below it when the panel gets smaller, and grows back when the panel does. Its size never
// pushes the panel: the label asks for its minimum only.
class PreviewLabel : public QLabel {
public:
    using QLabel::QLabel;

    void show_picture(const QImage& picture);
    // No picture, and this text instead.
    void show_text(const QString& text);
    const QImage& picture() const { return picture_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_fitted();

    QImage picture_;
    // The size `picture_` was last fitted to; invalid until it is shown.
    QSize fitted_size_;
};

} // namespace lichtsieb
