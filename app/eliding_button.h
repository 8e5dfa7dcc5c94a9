#pragma once

#include <QPushButton>

namespace lichtsieb {

// A push button that shortens its caption with an ellipsis when a layout gives it less room than
// the caption needs (a long running-task caption at the window's smallest width), instead of
// cutting the text off at both ends.
class ElidingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The caption as it is drawn at the button's present size.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lichtsieb
