#pragma once

#include <QCheckBox>

namespace lichtsieb {

// A check box whose text wraps at word boundaries, as the tab's notes do, instead of holding its
// group at the width of the whole text. Its text, check state and clicks are a QCheckBox's; the
// whole box, text included, toggles it.
class WrappingCheckBox : public QCheckBox {
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // The box's size around text laid out in lines of at most `text_width` pixels.
    QSize size_for_text_width(int text_width) const;
    // What the indicator and its spacing take beside the text.
    int indicator_width() const;
};

} // namespace lichtsieb
