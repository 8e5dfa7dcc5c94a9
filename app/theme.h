#pragma once

#include <QList>
#include <QString>

namespace lichtsieb {

// One rule of the window style sheet.
struct StyleRule {
    QString selector;
    QString declarations;
};

// The one look of every push button that cannot be pressed, accent and warning buttons included.
QString disabled_button_declarations();
// The frame that shows which button has the keyboard.
QString focus_frame_declarations();

// The window's rules in order. Order matters: where two equally particular selectors set the same
// property the later wins, so a disabled accent or warn button takes the muted look after its colours.
const QList<StyleRule>& window_style_rules();

// The rules joined into the sheet the window sets on itself.
QString window_style_sheet();

} // namespace lichtsieb
