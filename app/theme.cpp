/*
 * Builds the look of the window as text: an ordered list of selector and declaration pairs, joined
 * into one Qt style sheet. The disabled look and the button's focus frame come from functions of
 * their own, which the list calls while it is built. The list is made once, at the first request,
 * while the sheet is joined afresh on each call. The order of the list carries through to the
 * sheet, so moving a rule can change what the user sees.
 */
#include "app/theme.h"

namespace lichtsieb {

// Shared by the plain disabled rule and the one for accent and warn buttons, so a change here
// reaches both. The border is given by colour alone: its width, line style and radius still come
// from the general QPushButton rule.
QString disabled_button_declarations() {
    return QStringLiteral("background: #F3F5F8; color: #A2AFBC; border-color: #E0E7EF;");
}

// The sums match the QPushButton rule: a 1px border with 8px 14px padding takes 9px above and 15px
// beside the caption, and 2px with 7px 13px takes the same. Change one and the other must follow.
QString focus_frame_declarations() {
    // Two pixels of border with a pixel less padding: the caption does not move when focus comes.
    return QStringLiteral("border: 2px solid #1D4ED8; padding: 7px 13px;");
}

// The QWidget rule stands first because a type selector such as QPushButton ranks equal to it, and
// the later one wins. Attributes and states rank higher: QPushButton[accent='true']:disabled has
// two and beats QPushButton[accent='true'] with one, but ties with
// QPushButton[accent='true']:hover, so between those the order decides. QPushButton:focus ties
// with the accent and warn rules and comes after them, so its blue frame replaces their border
// colour.
const QList<StyleRule>& window_style_rules() {
    // The results table is a QTableView over a model; naming the view class also covers any
    // QTableWidget, which derives from it.
    static const QList<StyleRule> rules = {
        {QStringLiteral("QWidget"), QStringLiteral("background: #F7F5F0; color: #243746; font-size: 15px;")},
        {QStringLiteral("QMainWindow"), QStringLiteral("background: #F7F5F0;")},
        {QStringLiteral("QTabWidget::pane"),
         QStringLiteral("border: 1px solid #D8E0E8; background: #FBFCFE; border-radius: 14px;")},
        {QStringLiteral("QTabBar::tab"),
         QStringLiteral(
             "background: #E7EEF5; border: 1px solid #D5DEE8; padding: 8px 18px; margin-right: 4px; "
             "border-top-left-radius: 10px; border-top-right-radius: 10px; font-weight: 600; "
             "color: #35506A;")},
        {QStringLiteral("QTabBar::tab:selected"), QStringLiteral("background: #FBFCFE; color: #19324A;")},
        {QStringLiteral("QGroupBox"),
         QStringLiteral("border: 1px solid #D7E0E9; border-radius: 14px; margin-top: 18px; padding-top: 8px; "
                        "font-weight: 700; background: #FFFFFF;")},
        {QStringLiteral("QGroupBox[compact='true']"), QStringLiteral("margin-top: 15px;")},
        {QStringLiteral("QGroupBox::title"),
         QStringLiteral("subcontrol-origin: margin; subcontrol-position: top left; left: 20px; top: 1px; "
                        "padding: 0 10px; color: #19324A; background: #FFFFFF; border-radius: 7px; "
                        "font-size: 14px;")},
        {QStringLiteral("QHeaderView::section"),
         QStringLiteral("background: #EAF1F7; color: #1B354B; border: 1px solid #D4DEE8; padding: 4px 6px; "
                        "font-weight: 700; font-size: 13px;")},
        // The table's cells and header a size smaller than the window's text: more of each
        // column fits beside the preview.
        {QStringLiteral("QTableView"),
         QStringLiteral("background: #FFFFFF; alternate-background-color: #F8FBFD; gridline-color: #E1E8F0; "
                        "border: 1px solid #D7E0E9; border-radius: 10px; font-size: 13px;")},
        {QStringLiteral("QListWidget, QTextEdit, QPlainTextEdit"),
         QStringLiteral("background: #FFFFFF; border: 1px solid #D7E0E9; border-radius: 10px;")},
        {QStringLiteral("QPlainTextEdit"), QStringLiteral("font-size: 13px;")},
        {QStringLiteral("QPushButton"),
         QStringLiteral(
             "background: #F8FBFD; border: 1px solid #C7D6E4; border-radius: 10px; padding: 8px 14px; "
             "color: #1E3950;")},
        {QStringLiteral("QPushButton:hover"), QStringLiteral("background: #EEF5FA;")},
        {QStringLiteral("QPushButton:pressed"), QStringLiteral("background: #DFEBF5;")},
        {QStringLiteral("QPushButton:disabled"), disabled_button_declarations()},
        {QStringLiteral("QPushButton[accent='true']"),
         QStringLiteral("background: #2A6F97; color: white; border-color: #235E80; font-weight: 700;")},
        {QStringLiteral("QPushButton[accent='true']:hover"), QStringLiteral("background: #235E80;")},
        {QStringLiteral("QPushButton[warn='true']"),
         QStringLiteral("background: #C96A50; color: white; border-color: #B35C44; font-weight: 700;")},
        {QStringLiteral("QPushButton[warn='true']:hover"), QStringLiteral("background: #B35C44;")},
        // A button that cannot be pressed looks so whatever its kind: the same muted look for all.
        {QStringLiteral("QPushButton[accent='true']:disabled, QPushButton[warn='true']:disabled"),
         disabled_button_declarations()},
        // The keyboard's place is seen on every control.
        {QStringLiteral("QPushButton:focus"), focus_frame_declarations()},
        {QStringLiteral("QComboBox:focus, QListWidget:focus, QTableView:focus, QTextEdit:focus, "
                        "QPlainTextEdit:focus, QSlider:focus, QCheckBox:focus"),
         QStringLiteral("border: 2px solid #1D4ED8;")},
        {QStringLiteral("QListWidget, QPlainTextEdit, QTextEdit, QTableView, QScrollArea"),
         QStringLiteral("background: #FFFFFF; border: 1px solid #D7E0E9; border-radius: 10px;")},
        {QStringLiteral("QProgressBar"),
         QStringLiteral(
             "border: 1px solid #C8D4E0; border-radius: 9px; background: #FFFFFF; text-align: center; "
             "min-height: 24px;")},
        {QStringLiteral("QProgressBar::chunk"), QStringLiteral("background: #2A9D8F; border-radius: 9px;")},
        {QStringLiteral("QComboBox"),
         QStringLiteral(
             "background: #FFFFFF; border: 1px solid #C7D3DF; border-radius: 8px; padding: 5px 8px; "
             "min-height: 28px;")},
        {QStringLiteral("QSlider"), QStringLiteral("background: transparent;")},
        {QStringLiteral("QLabel"), QStringLiteral("color: #334B5C;")},
        {QStringLiteral("QSplitter::handle"), QStringLiteral("background: #D8E0E8;")},
        {QStringLiteral("QSplitter::handle:hover"), QStringLiteral("background: #B8C7D8;")},
    };
    // The list is a function-local static, so the reference stays good after the call and callers
    // need no copy.
    return rules;
}

QString window_style_sheet() {
    QString sheet;
    // Each rule becomes one line, for instance QMainWindow { background: #F7F5F0; }. The
    // declarations bring their own closing semicolons and a selector may be a comma list, so both
    // go in unchanged.
    for (const StyleRule& rule : window_style_rules())
        sheet += rule.selector + QStringLiteral(" { ") + rule.declarations + QStringLiteral(" }\n");
    return sheet;
}

} // namespace lichtsieb
