#pragma once

#include <QPointer>
#include <QWidget>

namespace lichtsieb {

// A pane with a vertical box layout whose last widget gives way when the pane is too low for it:
// the tail is hidden rather than squeezed under its minimum, and comes back when the pane has room
// for it again. The pane's minimum height is therefore that of the widgets above the tail.
class YieldingTailPane : public QWidget {
public:
    using QWidget::QWidget;

    // `tail` stands last in the pane's layout.
    void set_tail(QWidget* tail);

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    int tail_room() const;
    // Shows or hides the tail for the pane's present height.
    void place_tail();

    QPointer<QWidget> tail_;
};

} // namespace lichtsieb
