#pragma once

#include <QScrollArea>

namespace lichtsieb {

// The scroll area around a tab's content. It brings the focus into view when the keyboard moves
// it, and leaves the page where it is when the focus moves on because its widget was disabled: a
// clicked button that disables itself (a scan or a file operation starting) would otherwise make
// the page jump to whatever widget takes the focus next.
class PageScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override;
};

} // namespace lichtsieb
