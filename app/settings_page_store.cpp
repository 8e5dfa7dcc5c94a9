/*
 * Loads, saves and resets the settings, and manages the two target folders, quarantine and the one
 * for kept files. Both targets share one set of methods that take a TargetFolder and pick the
 * matching path, texts and widgets from it. state_ is the shared centre: the methods change it,
 * save it, and then signal the change. Loading and resetting both pass through apply_preparation,
 * which pushes a whole state into the widgets without saving it.
 */
#include "app/settings_page.h"

#include "analysis/similarity_buckets.h"
#include "app/shell_open.h"
#include "catalogue/paths.h"
#include "platform/desktop_services.h"
#include "review/target_folders.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace lichtsieb {

namespace {

// An empty path, a missing one and a path to a plain file all give false.
bool is_existing_dir(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void refill_list(QListWidget* list, const QStringList& folders) {
    list->clear();
    list->addItems(folders);
}

// The texts and widgets that differ between the two target folders.
struct TargetFolderTexts {
    QString label_prefix;
    QString label_tool_tip;
    QString chooser_title;
    QString chosen_log;  // "%1" is the path
    QString cleared_log; // "%1" is the old path
    QString missing_title;
    QString missing_text;
};

// The texts are built once, on first use, and live until the program ends, so callers may keep the
// reference.
const TargetFolderTexts& target_texts(TargetFolder folder) {
    static const TargetFolderTexts quarantine{
        QStringLiteral("Quarantäneordner: "),
        QStringLiteral(
            "Hierhin werden markierte Dateien verschoben, wenn du als Zielmodus Quarantäne verwendest."),
        QStringLiteral("Quarantäneordner auswählen"),
        QStringLiteral("Quarantäneordner gesetzt: %1"),
        QStringLiteral("Quarantäneordner entfernt: %1"),
        QStringLiteral("Quarantäne nicht verfügbar"),
        QStringLiteral("Es ist noch kein gültiger Quarantäneordner gesetzt."),
    };
    static const TargetFolderTexts keep_target{
        QStringLiteral("Zielordner für Behaltene: "),
        QStringLiteral("Optionaler Sammelordner für die spätere Aktion 'Behaltene Dateien verschieben'."),
        QStringLiteral("Zielordner für behaltene Dateien auswählen"),
        QStringLiteral("Zielordner für behaltene Dateien gesetzt: %1"),
        QStringLiteral("Zielordner für behaltene Dateien entfernt: %1"),
        QStringLiteral("Kein Zielordner"),
        QStringLiteral("Es wurde noch kein gültiger Zielordner gesetzt."),
    };
    return folder == TargetFolder::quarantine ? quarantine : keep_target;
}

} // namespace

// Returns a reference into state_, so writing through it changes the current settings at once;
// they reach the store only with the next save_app_settings.
QString& SettingsPage::target_root(TargetFolder folder) {
    return folder == TargetFolder::quarantine ? state_.quarantine_root : state_.keep_target_root;
}

void SettingsPage::apply_preparation(const PreparationState& state) {
    state_ = state;
    refill_list(folder_list, state.scan_folders);
    refill_list(exclude_list, state.exclude_folders);
    refill_list(protected_list, state.protected_folders);
    // Reads the lists back from the widgets, so state_ ends up with the normalised paths rather
    // than the texts that were passed in.
    take_folder_lists();
    update_quarantine_label();
    update_keep_target_label();
    refresh_settings_summary();
    emit preparation_changed();
}

void SettingsPage::load_app_settings() {
    // The current state goes in as the fallback for values that the store cannot supply.
    const LoadedSettings loaded = settings_.load(state_);
    for (const QString& line : settings_load_log_lines(loaded, settings_.file_name()))
        emit log_line(line);
    PreparationState state = loaded.state;
    // A refused target is dropped from the local copy before it is applied, so the page never
    // takes it on. The stored value stays until the next save, as nothing is written here.
    if (const std::optional<QString> refusal =
            stored_keep_target_refusal(state.quarantine_root, state.keep_target_root)) {
        state.keep_target_root.clear();
        emit log_line(*refusal);
    }
    apply_preparation(state);

    if (!loaded.geometry.isEmpty() && geometry_widget_)
        geometry_widget_->restoreGeometry(loaded.geometry);
}

// Writes state_ together with the window geometry, which is empty when no geometry widget is set.
// The summary is refreshed even if the write fails, since the settings still hold for this
// session.
void SettingsPage::save_app_settings() {
    const bool written =
        settings_.save(state_, geometry_widget_ ? geometry_widget_->saveGeometry() : QByteArray());
    // Only the first of a run of failures is logged, and a success rearms the message: fail, fail,
    // success, fail gives two lines, for the first and the last attempt.
    if (!written && !settings_write_failed_)
        emit log_line(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden (%1).")
                          .arg(settings_.file_name()));
    settings_write_failed_ = !written;
    refresh_settings_summary();
}

void SettingsPage::on_delete_mode_changed() {
    save_app_settings();
    update_quarantine_label();
    emit preparation_changed();
    emit targets_changed();
}

void SettingsPage::update_quarantine_label() {
    update_target_label(TargetFolder::quarantine);
}

void SettingsPage::update_keep_target_label() {
    update_target_label(TargetFolder::keep_target);
}

// Shows the path even when the folder does not exist at the moment; only the open button depends
// on that. It has to run after each change of the root, as the label and the button do not follow
// state_ by themselves.
void SettingsPage::update_target_label(TargetFolder folder) {
    const bool quarantine = folder == TargetFolder::quarantine;
    const TargetFolderTexts& texts = target_texts(folder);
    const QString& root = target_root(folder);
    QLabel* label = quarantine ? settings_quarantine_label : settings_keep_target_label;
    label->setText(texts.label_prefix + (root.isEmpty() ? QStringLiteral("nicht gesetzt") : root));
    label->setToolTip(texts.label_tool_tip);
    (quarantine ? settings_open_quarantine_button : settings_open_keep_target_button)
        ->setEnabled(is_existing_dir(root));
    update_clear_buttons();
}

void SettingsPage::choose_quarantine_folder() {
    choose_target_folder(TargetFolder::quarantine);
}

void SettingsPage::choose_keep_target_folder() {
    choose_target_folder(TargetFolder::keep_target);
}

void SettingsPage::choose_target_folder(TargetFolder folder) {
    const bool quarantine = folder == TargetFolder::quarantine;
    QString& root = target_root(folder);
    const QString& other_root = quarantine ? state_.keep_target_root : state_.quarantine_root;
    const TargetFolderTexts& texts = target_texts(folder);

    const QString chosen = directory_chooser_
                               ? directory_chooser_(window(), texts.chooser_title, root)
                               : QFileDialog::getExistingDirectory(window(), texts.chooser_title, root);
    if (chosen.isEmpty())
        return;
    const QString path = normalize_path(chosen);
    // The other target is checked first and the protected folders only if that passes, so the user
    // sees one reason at most. A refusal returns before anything has changed.
    std::optional<QString> conflict = target_folder_conflict(folder, path, other_root);
    if (!conflict)
        conflict = target_folder_protected_conflict(folder, path, state_.protected_folders);
    if (conflict) {
        QMessageBox::warning(window(), QStringLiteral("Ordner nicht geeignet"), *conflict);
        return;
    }
    // root refers into state_, so this is the actual change. It must come before the label update
    // and the save, which both read state_.
    root = path;
    update_target_label(folder);
    emit log_line(texts.chosen_log.arg(path));
    save_app_settings();
    emit preparation_changed();
    emit targets_changed();
    // This only warns: the folder is already set and saved by now, and it stays so after the box
    // is closed.
    if (const std::optional<QString> warning =
            target_folder_in_scan_warning(folder, path, state_.scan_folders))
        QMessageBox::warning(window(), QStringLiteral("Ordner liegt im Scan-Bereich"), *warning);
}

void SettingsPage::open_quarantine_folder() {
    open_target_folder(TargetFolder::quarantine);
}

void SettingsPage::open_keep_target_folder() {
    open_target_folder(TargetFolder::keep_target);
}

void SettingsPage::open_target_folder(TargetFolder folder) {
    const QString& root = target_root(folder);
    // Checked again on opening, because the folder may have gone since the button was last
    // enabled.
    if (!is_existing_dir(root)) {
        const TargetFolderTexts& texts = target_texts(folder);
        QMessageBox::information(window(), texts.missing_title, texts.missing_text);
        return;
    }
    open_or_say_why(window(), root, true);
}

void SettingsPage::clear_quarantine_folder() {
    clear_target_folder(TargetFolder::quarantine);
}

void SettingsPage::clear_keep_target_folder() {
    clear_target_folder(TargetFolder::keep_target);
}

void SettingsPage::clear_target_folder(TargetFolder folder) {
    QString& root = target_root(folder);
    if (root.isEmpty())
        return;
    // root is a reference into state_, so the old path is copied before clearing; otherwise the
    // log line would show an empty path.
    const QString old_path = root;
    root.clear();
    update_target_label(folder);
    emit log_line(target_texts(folder).cleared_log.arg(old_path));
    save_app_settings();
    emit preparation_changed();
    emit targets_changed();
}

// Asks first, with No as the default button. After a Yes the store is emptied and then written
// again by on_delete_mode_changed, so it ends up with the default state and the present window
// geometry.
void SettingsPage::reset_saved_settings() {
    const QMessageBox::StandardButton answer = QMessageBox::question(
        window(), QStringLiteral("Gespeicherte Einstellungen zurücksetzen"),
        QStringLiteral(
            "Sollen alle gespeicherten Einstellungen zurückgesetzt werden? Die aktuelle Oberfläche "
            "wird sofort auf Standardwerte gesetzt."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    settings_.clear();

    // Both flags must be read before apply_preparation replaces state_; they decide further down
    // which extra signals are due.
    const bool rotations_were_on = state_.include_rotations;
    const bool had_protected_folders = !state_.protected_folders.isEmpty();
    apply_preparation(PreparationState());
    {
        // The blockers keep the widget changes from setting off their handlers one by one on a
        // half-reset page. They end with this block, and the calls after it pass on the threshold
        // and the mode explicitly.
        const QSignalBlocker block_find(settings_find_combo);
        const QSignalBlocker block_slider(settings_similarity_slider);
        const QSignalBlocker block_mode(settings_delete_mode_combo);
        settings_find_combo->setCurrentIndex(0);
        settings_similarity_slider->setValue(DEFAULT_SIMILAR_HASH_THRESHOLD);
        settings_delete_mode_combo->setCurrentIndex(0);
    }
    set_similarity_threshold(DEFAULT_SIMILAR_HASH_THRESHOLD);
    emit similarity_threshold_committed(DEFAULT_SIMILAR_HASH_THRESHOLD);
    on_delete_mode_changed();
    update_quarantine_label();
    update_keep_target_label();
    refresh_settings_controls();
    // Sent only if the value really changes, so listeners are not told to switch off something
    // that was already off.
    if (rotations_were_on)
        emit include_rotations_committed(false);
    if (had_protected_folders)
        emit protected_folders_changed();
    emit targets_changed();
    emit log_line(
        QStringLiteral("Gespeicherte Einstellungen wurden zurückgesetzt und die Oberfläche wurde auf "
                       "Standardwerte gesetzt."));
}

} // namespace lichtsieb
