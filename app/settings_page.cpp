/*
 * Builds the settings tab and moves values between its controls, the committed state_ and the
 * store. The constructor creates the controls, arranges them in five numbered groups plus a
 * summary, and only then connects them. Slider, rotation box and target mode stay pending until
 * apply_settings_from_tab() copies them into state_, while a new search focus goes there at once.
 * In the other direction refresh_settings_controls() sets the controls from state_ with their
 * signals blocked. Both directions announce themselves through preparation_changed(), which can
 * fire several times for one action and also when no value differs.
 */
#include "app/settings_page.h"

#include "analysis/similarity_buckets.h"
#include "app/app_globals.h"
#include "app/enable_rules.h"
#include "app/height_for_width_pane.h"
#include "app/page_scroll_area.h"
#include "app/settings_summary.h"
#include "app/wrapping_check_box.h"
#include "app/wrapping_row_layout.h"
#include "catalogue/app_constants.h"
#include "review/dismissal_pairs.h"
#include "review/rotation_texts.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>

namespace lichtsieb {

namespace {

// Limits the path alone, not the whole label. With the 16 letters of "Quarantäneordner" and the
// two characters of ": " in front, the text can reach 16 + 2 + 78 = 96 characters.
constexpr int LABEL_PATH_LENGTH = 78;

const QString& title_label_style() {
    static const QString style = QStringLiteral("font-weight: 600; color: #18324A;");
    return style;
}

// The button is returned without a parent, as are those of info_button() and the labels of
// path_label(). The layout that takes it later hands it to the widget carrying that layout, so a
// new button has to be placed by setup_layout() or one of the builders it calls; otherwise no
// parent deletes it.
QPushButton* settings_button(const QString& text, const QString& name, int min_height) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setMinimumHeight(min_height);
    return button;
}

QToolButton* info_button(const QString& name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(QStringLiteral("?"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Half of 26 is the 13 px border radius in the style sheet, which makes the button a circle.
    // Change both numbers together.
    button->setFixedSize(26, 26);
    button->setStyleSheet(QStringLiteral(
        "QToolButton {border: 1px solid #B7C6D8; border-radius: 13px; background: #EEF4FB; color: #18324A; "
        "font-weight: 700;}QToolButton:hover {background: #DCEAF7;}"
        "QToolButton:focus {border: 2px solid #1D4ED8;}"));
    // Reached with Tab like every other control; pressed (Space or a click), it shows its text.
    button->setFocusPolicy(Qt::StrongFocus);
    // The tool tip is read at the moment of the click, so the text that
    // update_settings_find_mode_ui() swaps in later is the one shown. With the button as context
    // object the connection ends when the button is destroyed, and the captured pointer is not
    // used after that.
    QObject::connect(button, &QToolButton::clicked, button, [button] {
        QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), button->toolTip(), button);
    });
    return button;
}

// A label that shows a path: never read as rich text, whatever the folder is called. A long path
// wraps (after its slashes) instead of widening the page; the tool tip holds it whole.
QLabel* path_label(const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #4B5E72;"));
    return label;
}

QGroupBox* compact_group(const QString& title, const QString& name) {
    auto* group = new QGroupBox(title);
    group->setObjectName(name);
    // A dynamic property that a Qt style sheet can select on. It is set right at creation because
    // a style sheet does not pick up a later change until the widget is polished again.
    group->setProperty("compact", true);
    return group;
}

QLabel* styled_label(const QString& text, const QString& style) {
    auto* label = new QLabel(text);
    label->setStyleSheet(style);
    return label;
}

// The row has no parent widget yet. Its buttons get their parent when the caller passes the row to
// addLayout() of a layout that sits on a group box. The stretch at the end keeps the buttons at
// their natural width on the left.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    row->addStretch();
    return row;
}

} // namespace

// Every text goes through the label as given, so the label has to come from path_label() or be set
// to plain text as well; otherwise a folder name that looks like markup could be read as such. The
// empty case clears the tool tip too, or the label would go on showing the path that was set
// before.
void apply_path_label(QLabel* label, const QString& prefix, const QString& path) {
    if (path.isEmpty()) {
        label->setText(prefix + QStringLiteral(": nicht gesetzt"));
        label->setToolTip(QString());
        return;
    }
    label->setText(prefix + QStringLiteral(": ") + middle_ellipsize(path, LABEL_PATH_LENGTH));
    label->setToolTip(path);
}

// The order of the three calls matters: setup_layout() places the controls that create_widgets()
// made, and connecting last means that filling the combos and the slider triggers no slot. Nothing
// is loaded from the store here; state_ keeps its default values until load_app_settings() or
// apply_preparation() is called.
SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
    , settings_(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)) {
    setObjectName(QStringLiteral("settings_page"));
    create_widgets();
    setup_layout();
    connect_signals();
}

void SettingsPage::set_directory_chooser(DirectoryChooser chooser) {
    directory_chooser_ = std::move(chooser);
}

void SettingsPage::set_geometry_widget(QWidget* widget) {
    // The widget is not owned. The QPointer member turns null when the widget is destroyed, so no
    // dangling address remains.
    geometry_widget_ = widget;
}

void SettingsPage::set_work_state(const WorkState& state) {
    // The state is kept, not just used once, because refresh_settings_controls() decides the clear
    // buttons anew and must not enable them while a file operation is still running.
    work_ = state;
    update_clear_buttons();
}

// A plain switch without a counter: each call overrides the one before, whichever task made it.
// The scan folder pair is delegated so that the similarity analysis can switch those two buttons
// alone.
void SettingsPage::set_folder_buttons_enabled(bool enabled) {
    set_scan_folder_buttons_enabled(enabled);
    add_exclude_button->setEnabled(enabled);
    remove_exclude_button->setEnabled(enabled);
    // What is protected decides the ticks a running scan or file operation works from.
    add_protected_button->setEnabled(enabled);
    remove_protected_button->setEnabled(enabled);
}

void SettingsPage::set_scan_folder_buttons_enabled(bool enabled) {
    add_folder_button->setEnabled(enabled);
    remove_folder_button->setEnabled(enabled);
}

void SettingsPage::update_clear_buttons() {
    // Only whether a path is set counts here, not whether the folder exists. A target folder that
    // has vanished from the disk can therefore still be deselected, although its open button is
    // disabled.
    const ClearButtonStates clear = decide_clear_buttons(
        !state_.quarantine_root.isEmpty(), !state_.keep_target_root.isEmpty(), work_.delete_running);
    settings_clear_quarantine_button->setEnabled(clear.clear_quarantine);
    settings_clear_keep_target_button->setEnabled(clear.clear_keep_target);
}

void SettingsPage::create_widgets() {
    settings_find_combo = new QComboBox(this);
    settings_find_combo->setObjectName(QStringLiteral("settings_find_combo"));
    // The order is part of the logic: index 0 means exact and index 1 similar, and the code below
    // compares currentIndex() with 1 in several places. Adding the items to the empty combo
    // selects index 0, so the tab starts with the exact search.
    settings_find_combo->addItems({QStringLiteral("Exakte Dubletten"), QStringLiteral("Ähnliche Bilder")});
    settings_find_info_button = info_button(QStringLiteral("settings_find_info_button"));

    settings_similarity_slider = new QSlider(Qt::Horizontal, this);
    settings_similarity_slider->setObjectName(QStringLiteral("settings_similarity_slider"));
    // The range comes before the value, because a slider clamps what it is given to its current
    // range; against the default range of 0 to 99 a larger threshold would be cut.
    settings_similarity_slider->setRange(SIMILAR_HASH_MIN, SIMILAR_HASH_MAX);
    settings_similarity_slider->setValue(state_.similarity_threshold);
    settings_similarity_value_label = new QLabel(QString::number(state_.similarity_threshold), this);
    settings_similarity_value_label->setObjectName(QStringLiteral("settings_similarity_value_label"));

    settings_rotations_check = new WrappingCheckBox(rotations_check_box_text(), this);
    settings_rotations_check->setObjectName(QStringLiteral("settings_rotations_check"));
    settings_rotations_check->setChecked(state_.include_rotations);
    settings_rotations_info_button = info_button(QStringLiteral("settings_rotations_info_button"));
    settings_rotations_info_button->setToolTip(rotations_tool_tip());

    // Starts with the text for zero pairs; set_dismissed_count() replaces it once the real number
    // is known.
    settings_dismissed_label = new QLabel(dismissed_count_text(0), this);
    settings_dismissed_label->setObjectName(QStringLiteral("settings_dismissed_label"));
    settings_dismissed_label->setToolTip(QStringLiteral(
        "Bilder, die du in der Analyse mit „Kein Duplikat“ als verschieden markiert hast, zeigt Lichtsieb "
        "nicht mehr zusammen als ähnlich an."));
    settings_dismissed_button =
        settings_button(QStringLiteral("Anzeigen …"), QStringLiteral("settings_dismissed_button"), 30);
    settings_action_info_button = info_button(QStringLiteral("settings_action_info_button"));
    settings_action_info_button->setToolTip(QStringLiteral(
        "Quarantäneordner = Ziel für Dateien, die du aus der Analyse heraus in die Quarantäne "
        "verschieben lässt.\n\nZielordner für Behaltene = separates Sammelziel für Dateien, die "
        "du später bewusst mit der Aktion 'Behaltene Dateien verschieben' verschieben willst.\n\n"
        "Beide Ordner sind echte Zielordner für spätere Aktionen."));
    settings_delete_mode_combo = new QComboBox(this);
    settings_delete_mode_combo->setObjectName(QStringLiteral("settings_delete_mode_combo"));
    // Index 0 stands for TargetMode::trash and index 1 for TargetMode::quarantine.
    // refresh_settings_controls() and apply_settings_from_tab() both rely on this order.
    settings_delete_mode_combo->addItems({QStringLiteral("Papierkorb"), QStringLiteral("Quarantäne")});

    settings_quarantine_label = path_label(QStringLiteral("settings_quarantine_label"));
    settings_keep_target_label = path_label(QStringLiteral("settings_keep_target_label"));
    settings_choose_quarantine_button = settings_button(
        QStringLiteral("Quarantäneordner wählen"), QStringLiteral("settings_choose_quarantine_button"), 34);
    settings_open_quarantine_button = settings_button(QStringLiteral("Quarantäne öffnen"),
                                                      QStringLiteral("settings_open_quarantine_button"), 34);
    settings_clear_quarantine_button = settings_button(
        QStringLiteral("Auswahl löschen"), QStringLiteral("settings_clear_quarantine_button"), 34);
    settings_choose_keep_target_button =
        settings_button(QStringLiteral("Zielordner für Behaltene wählen"),
                        QStringLiteral("settings_choose_keep_target_button"), 34);
    settings_open_keep_target_button = settings_button(
        QStringLiteral("Zielordner öffnen"), QStringLiteral("settings_open_keep_target_button"), 34);
    settings_clear_keep_target_button = settings_button(
        QStringLiteral("Auswahl löschen"), QStringLiteral("settings_clear_keep_target_button"), 34);

    settings_summary = new QTextEdit(this);
    settings_summary->setObjectName(QStringLiteral("settings_summary"));
    settings_summary->setReadOnly(true);
    settings_summary->setMinimumHeight(128);
    settings_summary->setStyleSheet(
        QStringLiteral("QTextEdit { background: #FBFCFE; border: 1px solid #D7E0E9; "
                       "border-radius: 10px; font-size: 12px; color: #243746; }"));

    apply_settings_button = settings_button(QStringLiteral("Einstellungen übernehmen"),
                                            QStringLiteral("apply_settings_button"), 34);
    reset_app_settings_button = settings_button(QStringLiteral("Gespeicherte Einstellungen zurücksetzen"),
                                                QStringLiteral("reset_app_settings_button"), 34);
    settings_go_analysis_button = settings_button(QStringLiteral("Scan mit diesen Einstellungen starten"),
                                                  QStringLiteral("settings_go_analysis_button"), 36);
    settings_go_analysis_button->setMinimumWidth(280);
    for (QPushButton* button : {apply_settings_button, settings_go_analysis_button})
        button->setProperty("accent", true);

    create_folder_widgets();
}

void SettingsPage::create_folder_widgets() {
    folder_list = new QListWidget(this);
    folder_list->setObjectName(QStringLiteral("folder_list"));
    folder_list->setToolTip(QStringLiteral("Ordner, die gescannt werden."));
    add_folder_button =
        settings_button(QStringLiteral("Ordner wählen"), QStringLiteral("add_folder_button"), 34);
    remove_folder_button =
        settings_button(QStringLiteral("Entfernen"), QStringLiteral("remove_folder_button"), 34);
    exclude_list = new QListWidget(this);
    exclude_list->setObjectName(QStringLiteral("exclude_list"));
    exclude_list->setToolTip(QStringLiteral("Diese Ordner und ihre Unterordner werden übersprungen."));
    add_exclude_button =
        settings_button(QStringLiteral("Hinzufügen"), QStringLiteral("add_exclude_button"), 34);
    remove_exclude_button =
        settings_button(QStringLiteral("Entfernen"), QStringLiteral("remove_exclude_button"), 34);
    protected_list = new QListWidget(this);
    protected_list->setObjectName(QStringLiteral("protected_list"));
    protected_list->setToolTip(
        QStringLiteral("Dateien in diesen Ordnern werden immer behalten und nie zum Löschen markiert."));
    add_protected_button =
        settings_button(QStringLiteral("Hinzufügen"), QStringLiteral("add_protected_button"), 34);
    remove_protected_button =
        settings_button(QStringLiteral("Entfernen"), QStringLiteral("remove_protected_button"), 34);
    // The three lists behave alike. Single selection means that at most one entry is selected when
    // "Entfernen" is pressed, and eliding in the middle keeps the start of a long path and its
    // last folder readable. The height stays between 150 and 220 px, so that none of the lists
    // crowds out the groups above.
    for (QListWidget* list : {folder_list, exclude_list, protected_list}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setTextElideMode(Qt::ElideMiddle);
        list->setMinimumHeight(150);
        list->setMaximumHeight(220);
    }
    add_folder_button->setProperty("accent", true);
}

// Frames one list with its hint and its two buttons, and is used for groups 3 to 5. The layout
// moves the list and the buttons from their earlier parent, if they had one, into the new group.
QGroupBox* SettingsPage::build_folder_group(const QString& title, const QString& hint, QListWidget* list,
                                            QPushButton* add_button, QPushButton* remove_button) {
    // The group's object name is derived from the list's, for example "exclude_list" gives
    // "exclude_list_group". The list must therefore have its name already, and renaming a list
    // renames its group.
    QGroupBox* group = compact_group(title, list->objectName() + QStringLiteral("_group"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(12, 22, 12, 12);
    group_layout->setSpacing(8);
    auto* hint_label = new QLabel(hint, group);
    hint_label->setWordWrap(true);
    hint_label->setStyleSheet(QStringLiteral("color: #5E7186; font-size: 13px;"));
    group_layout->addWidget(hint_label);
    group_layout->addWidget(list, 1);
    // This local variable hides the helper function of the same name. The row deliberately differs
    // from the helper's: without a stretch at the end, the two buttons share the whole width of
    // the group.
    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(6);
    button_row->addWidget(add_button);
    button_row->addWidget(remove_button);
    group_layout->addLayout(button_row);
    return group;
}

// Arranges the page from top to bottom: the intro, the scrolling middle with inputs and summary,
// and the action row. The builders called on the way also create the few widgets that
// create_widgets() leaves out, namely the note on the search mode and the container around the
// slider.
void SettingsPage::setup_layout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    QGroupBox* intro = compact_group(QStringLiteral("Vorbereitung"), QStringLiteral("settings_intro_group"));
    auto* intro_layout = new QVBoxLayout(intro);
    intro_layout->setContentsMargins(14, 14, 14, 8);
    intro_layout->setSpacing(1);
    intro_layout->addWidget(
        styled_label(QStringLiteral("Einstellen → Analysieren → Prüfen → Verschieben / Löschen"),
                     QStringLiteral("font-size: 15px; font-weight: 700; color: #18324A;")));
    QLabel* intro_text =
        styled_label(QStringLiteral("Hier legst du Suche, Ziel und Scan-Ordner fest. Danach kannst "
                                    "du den Scan direkt starten."),
                     QStringLiteral("color: #5A6C7F; font-size: 12px;"));
    intro_text->setWordWrap(true);
    intro_layout->addWidget(intro_text);
    layout->addWidget(intro);

    settings_splitter = new QSplitter(Qt::Vertical, this);
    settings_splitter->setObjectName(QStringLiteral("settings_splitter"));
    settings_splitter->setHandleWidth(14);
    settings_splitter->setChildrenCollapsible(false);

    // The notes of group 1 wrap; the pane keeps their lines when the splitter asks for its minimum.
    auto* upper = new HeightForWidthPane;
    upper->setObjectName(QStringLiteral("settings_inputs"));
    auto* upper_layout = new QVBoxLayout(upper);
    upper_layout->setContentsMargins(0, 0, 0, 0);
    upper_layout->setSpacing(10);
    auto* top_row = new QHBoxLayout;
    top_row->setSpacing(10);
    top_row->addWidget(build_settings_find_group(), 1);
    top_row->addWidget(build_settings_action_group(), 2);
    upper_layout->addLayout(top_row);

    auto* sources_row = new QHBoxLayout;
    sources_row->setSpacing(12);
    sources_row->addWidget(build_folder_group(QStringLiteral("3. In welchem Ordner soll gesucht werden?"),
                                              QStringLiteral("Ein oder mehrere Startordner für die Analyse."),
                                              folder_list, add_folder_button, remove_folder_button),
                           1);
    sources_row->addWidget(
        build_folder_group(QStringLiteral("4. Gibt es Ordner, die ausgeschlossen werden sollen?"),
                           QStringLiteral("Diese Ordner und ihre Unterordner werden beim Scan übersprungen."),
                           exclude_list, add_exclude_button, remove_exclude_button),
        1);
    sources_row->addWidget(
        build_folder_group(QStringLiteral("5. Welche Ordner sind geschützt?"),
                           QStringLiteral("Dateien in diesen Ordnern werden mitgescannt, aber immer behalten "
                                          "und nie zum Löschen markiert."),
                           protected_list, add_protected_button, remove_protected_button),
        1);
    upper_layout->addLayout(sources_row, 1);

    settings_splitter->addWidget(upper);
    settings_splitter->addWidget(build_settings_summary_group());
    // Stretch factors and sizes do different jobs. The sizes give the first split, 630 to 140 or
    // 4.5 to 1, and are scaled to the height there is; the factors share out the height gained or
    // lost in later resizes, 5 to 1 in favour of the inputs.
    settings_splitter->setStretchFactor(0, 5);
    settings_splitter->setStretchFactor(1, 1);
    settings_splitter->setSizes({630, 140});
    // With the window's theme the inputs and the summary need more height than the initial window
    // leaves them; the middle of the tab scrolls rather than squeezing the folder lists and the
    // notes, while the intro and the action row stay in view.
    layout->addWidget(make_page_scroll_area(settings_splitter, QStringLiteral("settings_scroll_area"), this),
                      1);

    // The start button goes under the other two where the three do not fit in one line, so that
    // no caption is cut at the window's smallest width.
    auto* action_row = new WrappingRowLayout;
    action_row->setSpacing(8);
    // Apply and reset share one container so that the wrapping row sees them as a single item.
    // They stay side by side, and only the start button moves to a second line.
    auto* settings_buttons = new QWidget(this);
    settings_buttons->setObjectName(QStringLiteral("settings_buttons"));
    auto* settings_buttons_row = new QHBoxLayout(settings_buttons);
    settings_buttons_row->setContentsMargins(0, 0, 0, 0);
    settings_buttons_row->setSpacing(8);
    settings_buttons_row->addWidget(apply_settings_button);
    settings_buttons_row->addWidget(reset_app_settings_button);
    settings_buttons_row->addStretch();
    action_row->addWidget(settings_buttons, 1);
    action_row->addWidget(settings_go_analysis_button, 0, Qt::AlignRight);
    layout->addLayout(action_row);

    // Has to come last: it uses the note and the slider container, which exist only once
    // build_settings_find_group() has run, and it fills the summary. It also brings tool tip, note
    // and slider visibility in line with the combo's first entry.
    update_settings_find_mode_ui();
}

QWidget* SettingsPage::build_settings_find_group() {
    QGroupBox* group =
        compact_group(QStringLiteral("1. Was möchtest du finden?"), QStringLiteral("settings_find_group"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(14, 22, 14, 12);
    group_layout->setSpacing(8);

    auto* title_row = new QHBoxLayout;
    title_row->addWidget(styled_label(QStringLiteral("Suchfokus"), title_label_style()));
    title_row->addWidget(settings_find_info_button);
    title_row->addStretch();
    group_layout->addLayout(title_row);
    group_layout->addWidget(settings_find_combo);

    settings_find_mode_note = new QLabel(group);
    settings_find_mode_note->setObjectName(QStringLiteral("settings_find_mode_note"));
    settings_find_mode_note->setWordWrap(true);
    settings_find_mode_note->setStyleSheet(QStringLiteral(
        "background: #F5F9FC; border: 1px solid #D8E6F0; border-radius: 8px; color: #4B5E72; padding: 8px;"));
    group_layout->addWidget(settings_find_mode_note);

    // Heading, hint, slider and number sit in one container so that the search mode can show or
    // hide them with a single call. The rotation row and the dismissed pairs are added outside it
    // and stay visible in the exact search too.
    settings_similarity_container = new QWidget(group);
    settings_similarity_container->setObjectName(QStringLiteral("settings_similarity_container"));
    auto* similarity_layout = new QVBoxLayout(settings_similarity_container);
    similarity_layout->setContentsMargins(0, 2, 0, 0);
    similarity_layout->setSpacing(4);
    similarity_layout->addWidget(styled_label(QStringLiteral("Ähnlichkeit der Bilder"), title_label_style()));
    similarity_layout->addWidget(styled_label(QStringLiteral("Kleiner = strenger, größer = toleranter"),
                                              QStringLiteral("color: #5E7186; font-size: 12px;")));
    auto* slider_row = new QHBoxLayout;
    slider_row->addWidget(settings_similarity_slider, 1);
    slider_row->addWidget(settings_similarity_value_label);
    similarity_layout->addLayout(slider_row);
    group_layout->addWidget(settings_similarity_container);
    group_layout->addLayout(build_rotations_row());
    // The count above its button: side by side they would widen the group's narrowest form.
    group_layout->addWidget(settings_dismissed_label);
    auto* dismissed_row = new QHBoxLayout;
    dismissed_row->addWidget(settings_dismissed_button);
    dismissed_row->addStretch();
    group_layout->addLayout(dismissed_row);
    group_layout->addStretch();
    return group;
}

QHBoxLayout* SettingsPage::build_rotations_row() {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(settings_rotations_check);
    row->addWidget(settings_rotations_info_button);
    row->addStretch();
    return row;
}

QWidget* SettingsPage::build_settings_action_group() {
    QGroupBox* group = compact_group(QStringLiteral("2. Was soll mit den Funden passieren?"),
                                     QStringLiteral("settings_action_group"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(14, 22, 14, 12);
    group_layout->setSpacing(8);

    auto* title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(6);
    title_row->addStretch();
    title_row->addWidget(settings_action_info_button);
    group_layout->addLayout(title_row);

    auto* mode_row = new QHBoxLayout;
    mode_row->addWidget(new QLabel(QStringLiteral("Zielmodus"), group));
    mode_row->addWidget(settings_delete_mode_combo);
    mode_row->addStretch();
    group_layout->addLayout(mode_row);

    group_layout->addWidget(settings_quarantine_label);
    group_layout->addLayout(button_row({settings_choose_quarantine_button, settings_open_quarantine_button,
                                        settings_clear_quarantine_button}));
    group_layout->addSpacing(2);
    group_layout->addWidget(settings_keep_target_label);
    group_layout->addLayout(button_row({settings_choose_keep_target_button, settings_open_keep_target_button,
                                        settings_clear_keep_target_button}));
    group_layout->addStretch();
    return group;
}

QWidget* SettingsPage::build_settings_summary_group() {
    QGroupBox* group =
        compact_group(QStringLiteral("Aktuelle Vorbereitung"), QStringLiteral("settings_summary_group"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(10, 18, 10, 10);
    group_layout->setSpacing(4);
    group_layout->addWidget(settings_summary, 1);
    return group;
}

// The rotation box has no connection here: its tick is read only when the settings are applied.
void SettingsPage::connect_signals() {
    connect(add_folder_button, &QPushButton::clicked, this, &SettingsPage::select_folders);
    connect(remove_folder_button, &QPushButton::clicked, this, &SettingsPage::remove_selected_folder);
    connect(add_exclude_button, &QPushButton::clicked, this, &SettingsPage::add_exclusion_folder);
    connect(remove_exclude_button, &QPushButton::clicked, this, &SettingsPage::remove_selected_exclusion);
    connect(add_protected_button, &QPushButton::clicked, this, &SettingsPage::add_protected_folder);
    // Signal to signal: the page merely passes the request on and does nothing itself.
    connect(settings_dismissed_button, &QPushButton::clicked, this, &SettingsPage::dismissed_pairs_requested);
    connect(remove_protected_button, &QPushButton::clicked, this, &SettingsPage::remove_selected_protected);
    connect(reset_app_settings_button, &QPushButton::clicked, this, &SettingsPage::reset_saved_settings);
    connect(settings_similarity_slider, &QSlider::valueChanged, this,
            &SettingsPage::on_settings_similarity_changed);
    connect(settings_find_combo, &QComboBox::currentIndexChanged, this,
            [this](int) { update_settings_find_mode_ui(); });
    connect(apply_settings_button, &QPushButton::clicked, this, &SettingsPage::apply_settings_from_tab);
    // A new target mode stays pending; the handler only has to redraw the summary. Passing the
    // slider's present value leaves the number beside it as it was.
    connect(settings_delete_mode_combo, &QComboBox::currentIndexChanged, this,
            [this](int) { on_settings_similarity_changed(settings_similarity_slider->value()); });
    connect(settings_choose_quarantine_button, &QPushButton::clicked, this,
            &SettingsPage::choose_quarantine_folder);
    connect(settings_open_quarantine_button, &QPushButton::clicked, this,
            &SettingsPage::open_quarantine_folder);
    connect(settings_clear_quarantine_button, &QPushButton::clicked, this,
            &SettingsPage::clear_quarantine_folder);
    connect(settings_choose_keep_target_button, &QPushButton::clicked, this,
            &SettingsPage::choose_keep_target_folder);
    connect(settings_open_keep_target_button, &QPushButton::clicked, this,
            &SettingsPage::open_keep_target_folder);
    connect(settings_clear_keep_target_button, &QPushButton::clicked, this,
            &SettingsPage::clear_keep_target_folder);
    connect(settings_go_analysis_button, &QPushButton::clicked, this,
            &SettingsPage::start_analysis_from_settings);
}

// Takes the search focus from the combo and writes it into state_, not the other way round. A
// caller that starts from state_ must set the combo first, or the old selection overwrites the new
// value. preparation_changed() goes out even when the focus is the same, so a slot on it must not
// call this method or refresh_settings_controls() unconditionally, as that would recurse without
// end.
void SettingsPage::update_settings_find_mode_ui() {
    const bool similar = settings_find_combo->currentIndex() == 1;
    settings_similarity_container->setVisible(similar);
    const FindModeTexts texts = find_mode_texts(similar);
    settings_find_info_button->setToolTip(texts.tool_tip);
    settings_find_mode_note->setText(texts.note);
    // The search focus is committed at once; it reaches the store with the next save.
    state_.auto_analyze_similar = similar;
    refresh_settings_summary();
    emit preparation_changed();
}

// Updates the display only. The threshold in state_ changes when the settings are applied, so
// while the slider is dragged the number beside it moves and the summary keeps the committed
// threshold.
void SettingsPage::on_settings_similarity_changed(int value) {
    settings_similarity_value_label->setText(QString::number(value));
    refresh_settings_summary();
}

void SettingsPage::refresh_settings_summary() {
    // Works on a copy so that drawing the summary changes nothing in state_. Only the search focus
    // is taken from its control; everything else shown is the committed value.
    PreparationState shown = state_;
    shown.auto_analyze_similar = settings_find_combo->currentIndex() == 1;
    settings_summary->setHtml(settings_summary_html(shown));
}

// Makes every control show state_, which discards pending values of the slider, the rotation box
// and the target mode. apply_settings_from_tab() therefore commits first and calls this
// afterwards.
void SettingsPage::refresh_settings_controls() {
    {
        // With the signal blocked, the update below runs exactly once, and it also runs when the
        // index stays the same and the combo would have sent no signal. The block ends with the
        // braces. The combo must be set before that update, which reads the focus back from it.
        const QSignalBlocker block(settings_find_combo);
        settings_find_combo->setCurrentIndex(state_.auto_analyze_similar ? 1 : 0);
    }
    // This already emits preparation_changed() while slider, rotation box and target mode may
    // still show old values. state_ is complete by then, so slots should read preparation() and
    // not the controls.
    update_settings_find_mode_ui();
    {
        const QSignalBlocker block(settings_similarity_slider);
        settings_similarity_slider->setRange(SIMILAR_HASH_MIN, SIMILAR_HASH_MAX);
        settings_similarity_slider->setValue(state_.similarity_threshold);
    }
    // Set by hand, because the blocked slider does not reach on_settings_similarity_changed().
    settings_similarity_value_label->setText(QString::number(state_.similarity_threshold));
    settings_rotations_check->setChecked(state_.include_rotations);
    {
        const QSignalBlocker block(settings_delete_mode_combo);
        settings_delete_mode_combo->setCurrentIndex(
            state_.delete_action_mode == TargetMode::quarantine ? 1 : 0);
    }
    apply_path_label(settings_quarantine_label, QStringLiteral("Quarantäneordner"), state_.quarantine_root);
    apply_path_label(settings_keep_target_label, QStringLiteral("Zielordner für Behaltene"),
                     state_.keep_target_root);
    // Looks at the disk at this moment only. A folder that is created or removed later does not
    // change the button until it is next updated.
    settings_open_quarantine_button->setEnabled(!state_.quarantine_root.isEmpty() &&
                                                QFileInfo(state_.quarantine_root).isDir());
    settings_open_keep_target_button->setEnabled(!state_.keep_target_root.isEmpty() &&
                                                 QFileInfo(state_.keep_target_root).isDir());
    update_clear_buttons();
    refresh_settings_summary();
    emit preparation_changed();
}

// Commits the pending values, in the order target mode, search focus, threshold, rotations.
// Signals for threshold and rotations go out only if the value differs from state_, so pressing
// the button twice does not announce them again. Saving, refreshing and the log line happen every
// time. With a changed threshold preparation_changed() fires at least three times: once in
// set_similarity_threshold() and twice in refresh_settings_controls().
void SettingsPage::apply_settings_from_tab() {
    // All four controls are read before anything is committed. The steps below emit signals, and a
    // slot that refreshes the controls from state_ would otherwise wipe out pending values not yet
    // read.
    const int threshold = settings_similarity_slider->value();
    const TargetMode mode =
        settings_delete_mode_combo->currentIndex() == 1 ? TargetMode::quarantine : TargetMode::trash;
    const bool focus_similar = settings_find_combo->currentIndex() == 1;
    const bool include_rotations = settings_rotations_check->isChecked();
    if (mode != state_.delete_action_mode) {
        // The state is written before the call, because on_delete_mode_changed() takes no argument
        // and can learn the new mode only from state_.
        state_.delete_action_mode = mode;
        on_delete_mode_changed();
    }
    state_.auto_analyze_similar = focus_similar;
    if (threshold != state_.similarity_threshold) {
        // The new threshold is in state_ and handed to the store before the signal goes out. If
        // the rotation tick changed as well, slots on this signal still see its old value in
        // preparation(); the new one follows with its own signal.
        set_similarity_threshold(threshold);
        emit similarity_threshold_committed(threshold);
    }
    if (include_rotations != state_.include_rotations) {
        state_.include_rotations = include_rotations;
        emit include_rotations_committed(include_rotations);
    }
    // Needed even though set_similarity_threshold() saves too: that call is skipped when the
    // threshold is unchanged, and it comes before the rotation value is written.
    save_app_settings();
    refresh_settings_controls();
    emit log_line(QStringLiteral("Einstellungen aus dem Reiter übernommen."));
}

void SettingsPage::start_analysis_from_settings() {
    // The settings must be committed before the request, since the combo and the slider may hold
    // values that preparation() does not show yet.
    apply_settings_from_tab();
    emit analysis_requested();
}

// State and combo are set to the same value before update_settings_find_mode_ui() reads the combo
// back. The blocked signal keeps that update from running twice. Unlike a choice made in the combo
// itself, this one is saved immediately.
void SettingsPage::set_auto_analyze_similar(bool similar) {
    state_.auto_analyze_similar = similar;
    {
        const QSignalBlocker block(settings_find_combo);
        settings_find_combo->setCurrentIndex(similar ? 1 : 0);
    }
    update_settings_find_mode_ui();
    save_app_settings();
}

void SettingsPage::set_dismissed_count(qsizetype count) {
    settings_dismissed_label->setText(dismissed_count_text(count));
}

// Leaves the slider and its number untouched; in apply_settings_from_tab() the closing refresh
// brings them in line. The value is taken without a range check and must lie between
// SIMILAR_HASH_MIN and SIMILAR_HASH_MAX, as the slider can show no other.
// similarity_threshold_committed() is not emitted here, only by the tab's own paths.
void SettingsPage::set_similarity_threshold(int threshold) {
    state_.similarity_threshold = threshold;
    save_app_settings();
    emit preparation_changed();
}

} // namespace lichtsieb
