#include "app/page_scroll_area.h"

namespace lichtsieb {

bool PageScrollArea::focusNextPrevChild(bool next) {
    const QWidget* focused = focusWidget();
    if (focused && !focused->isEnabled())
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

} // namespace lichtsieb
