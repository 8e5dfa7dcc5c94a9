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

// A frameless scroll area around a tab's content that lets the tab page show through; a tab whose
// content needs more room than the window gives scrolls instead of squeezing its widgets.
QScrollArea* make_page_scroll_area(QWidget* content, const QString& name, QWidget* page);

} // namespace lichtsieb
