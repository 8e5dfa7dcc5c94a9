#pragma once

#include <QList>
#include <QString>

namespace lichtsieb {

// One rule of the window style sheet.
struct StyleRule {
    QString selector;
    QString declarations;
};

// The window's rules in order. Order matters: where two equally particular selectors set the same
// property the later wins, which keeps a disabled accent or warn button in its colours.
const QList<StyleRule>& window_style_rules();

// The rules joined into the sheet the window sets on itself.
QString window_style_sheet();

} // namespace lichtsieb
