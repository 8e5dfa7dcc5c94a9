#pragma once

#include <QWidget>

namespace lichtsieb {

// A pane of a splitter or a scroll area whose layout holds wrapped texts. A splitter and a scroll
// area ask a pane only for its minimum size, which a layout gives without its wrapped lines; this
// pane's minimum height is what its layout takes at the pane's present width, so the texts get
// their lines without pressing the widgets below them under their minimum.
class HeightForWidthPane : public QWidget {
public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace lichtsieb
