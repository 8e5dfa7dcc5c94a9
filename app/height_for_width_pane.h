#pragma once

#include <QWidget>

namespace lichtsieb {

// A pane of a splitter or a scroll area whose layout holds wrapped texts. A splitter asks a pane only
// for its minimum size, which a layout gives without its wrapped lines; a scroll area asks for the
// height at a width, which a layout gives as its preferred height. This pane answers both with what
// its layout needs at least at that width, so the texts get their lines without pressing the widgets
// below them under their minimum, and the scroll area scrolls only when that minimum does not fit.
class HeightForWidthPane : public QWidget {
public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The lowest the layout can be at this outer width; 0 without a layout that wraps.
    int minimum_height_at(int width) const;
};

} // namespace lichtsieb
