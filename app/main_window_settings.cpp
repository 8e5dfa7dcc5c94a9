/*
 * Moves the settings between the window's fields and widgets and the stored settings, and lets the
 * user choose, open and clear the quarantine folder and the target folder for kept files. Both
 * folders go through the same functions, which take a TargetFolder, bind a reference to the
 * matching field and fetch the wording from target_texts. When a folder is set or cleared, the
 * field changes first, then the label, then the stored settings, and the button rules run last,
 * because each later step reads the field.
 */
#include "analysis/similarity_buckets.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/quarantine_manager_dialog.h"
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

// False for an empty path, a missing folder and a plain file alike. The disk is asked on each
// call, so an earlier answer may no longer hold.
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

// Returns a reference to one of two static objects, built on first use and kept until the program
// ends, so callers may hold on to it. The initialisers follow the field order of
// TargetFolderTexts; as each field is a QString, swapping two would still compile and show the
// wrong text.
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

PreparationState MainWindow::current_preparation() const {
    PreparationState state;
    state.similarity_threshold = similarity_threshold;
    state.delete_action_mode = delete_action_mode;
    state.auto_analyze_similar = auto_analyze_similar;
    state.quarantine_root = quarantine_root;
    state.keep_target_root = keep_target_root;
    // The folder lists have no field of their own: the list widgets hold them, so what the widgets
    // contain at this moment is what gets saved.
    state.scan_folders = list_widget_items(folder_list);
    state.exclude_folders = list_widget_items(exclude_list);
    return state;
}

void MainWindow::load_app_settings() {
    const LoadedSettings loaded = settings.load(current_preparation());
    for (const QString& line : settings_load_log_lines(loaded, settings.file_name()))
        append_log(line);
    const PreparationState& state = loaded.state;
    similarity_threshold = state.similarity_threshold;
    delete_action_mode = state.delete_action_mode;
    auto_analyze_similar = state.auto_analyze_similar;
    quarantine_root = state.quarantine_root;
    keep_target_root = state.keep_target_root;
    // Both roots must be assigned before this check, since it compares them. A refused target
    // folder is cleared only in memory here; the stored value stays until the next save overwrites
    // it.
    if (const std::optional<QString> refusal = stored_keep_target_refusal(quarantine_root, keep_target_root)) {
        keep_target_root.clear();
        append_log(*refusal);
    }
    refill_list(folder_list, state.scan_folders);
    refill_list(exclude_list, state.exclude_folders);

    // The labels and summaries are refreshed only now, so that they show the loaded values and not
    // a target folder that was just refused.
    update_quarantine_label();
    update_keep_target_label();
    refresh_settings_summary();
    refresh_help_content();
    update_analysis_focus_buttons();

    // Without stored geometry the window keeps the size and position it already has.
    if (!loaded.geometry.isEmpty())
        restoreGeometry(loaded.geometry);
}

void MainWindow::save_app_settings() {
    const bool written = settings.save(current_preparation(), saveGeometry());
    // settings_write_failed_ holds the outcome of the previous save, so a run of failures is
    // logged once. For example, the outcomes failed, failed, written, failed give two log lines,
    // at the first and the fourth save.
    if (!written && !settings_write_failed_)
        append_log(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden (%1).")
                       .arg(settings.file_name()));
    settings_write_failed_ = !written;
    refresh_settings_summary();
}

// Expects delete_action_mode to hold the new value already, because saving, the caption and the
// button rules all work from it. Any value other than "quarantine" gives the caption for the
// recycle bin.
void MainWindow::on_delete_mode_changed() {
    save_app_settings();
    delete_selected_button->setText(delete_action_mode == QLatin1String("quarantine")
                                        ? QStringLiteral("Markierte Dateien in Quarantäne verschieben")
                                        : QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    update_quarantine_label();
    update_action_buttons();
    update_mode_buttons();
}

void MainWindow::update_quarantine_label() {
    const TargetFolderTexts& texts = target_texts(TargetFolder::quarantine);
    settings_quarantine_label->setText(
        texts.label_prefix + (quarantine_root.isEmpty() ? QStringLiteral("nicht gesetzt") : quarantine_root));
    settings_quarantine_label->setToolTip(texts.label_tool_tip);
    // Opening needs a folder that exists, whereas clearing needs only a stored path, so a folder
    // that has vanished can still be removed from the settings. Both states are computed only when
    // this function runs, so it must run again after delete_task_running changes.
    settings_open_quarantine_button->setEnabled(is_existing_dir(quarantine_root));
    settings_clear_quarantine_button->setEnabled(!quarantine_root.isEmpty() && !delete_task_running);
}

void MainWindow::update_keep_target_label() {
    const TargetFolderTexts& texts = target_texts(TargetFolder::keep_target);
    settings_keep_target_label->setText(texts.label_prefix + (keep_target_root.isEmpty()
                                                                  ? QStringLiteral("nicht gesetzt")
                                                                  : keep_target_root));
    settings_keep_target_label->setToolTip(texts.label_tool_tip);
    settings_open_keep_target_button->setEnabled(is_existing_dir(keep_target_root));
    settings_clear_keep_target_button->setEnabled(!keep_target_root.isEmpty() && !delete_task_running);
}

void MainWindow::choose_quarantine_folder() {
    choose_target_folder(TargetFolder::quarantine);
}

void MainWindow::choose_keep_target_folder() {
    choose_target_folder(TargetFolder::keep_target);
}

void MainWindow::choose_target_folder(TargetFolder folder) {
    const bool quarantine = folder == TargetFolder::quarantine;
    // A reference to the field itself: assigning to it further down changes the window's setting.
    QString& root = quarantine ? quarantine_root : keep_target_root;
    const QString& other_root = quarantine ? keep_target_root : quarantine_root;
    const TargetFolderTexts& texts = target_texts(folder);

    // When directory_chooser is set it replaces Qt's dialog and gets the same parent, title and
    // starting folder.
    const QString chosen = directory_chooser
                               ? directory_chooser(this, texts.chooser_title, root)
                               : QFileDialog::getExistingDirectory(this, texts.chooser_title, root);
    // An empty result means the dialog was cancelled, and the current folder stays as it is.
    if (chosen.isEmpty())
        return;
    // Normalised before the conflict check, so the path that is checked is the very one that is
    // stored, logged and compared with the scan folders.
    const QString path = normalize_path(chosen);
    // A conflict ends the choice before anything is assigned, so the previous folder stays in
    // force.
    if (const std::optional<QString> conflict = target_folder_conflict(folder, path, other_root)) {
        QMessageBox::warning(this, QStringLiteral("Ordner nicht geeignet"), *conflict);
        return;
    }
    root = path;
    if (quarantine)
        update_quarantine_label();
    else
        update_keep_target_label();
    append_log(texts.chosen_log.arg(path));
    save_app_settings();
    update_action_buttons();
    update_mode_buttons();
    // Unlike a conflict, lying within the scan area does not undo the choice: the folder is
    // already stored, and the user is only told.
    if (const std::optional<QString> warning =
            target_folder_in_scan_warning(folder, path, list_widget_items(folder_list)))
        QMessageBox::warning(this, QStringLiteral("Ordner liegt im Scan-Bereich"), *warning);
}

void MainWindow::open_quarantine_folder() {
    open_target_folder(TargetFolder::quarantine);
}

void MainWindow::open_keep_target_folder() {
    open_target_folder(TargetFolder::keep_target);
}

void MainWindow::open_target_folder(TargetFolder folder) {
    const QString& root = folder == TargetFolder::quarantine ? quarantine_root : keep_target_root;
    // Checked again on the click, because the folder may have disappeared since the button was
    // enabled.
    if (!is_existing_dir(root)) {
        const TargetFolderTexts& texts = target_texts(folder);
        QMessageBox::information(this, texts.missing_title, texts.missing_text);
        return;
    }
    open_or_say_why(root, true);
}

void MainWindow::open_quarantine_manager() {
    if (!is_existing_dir(quarantine_root)) {
        QMessageBox::information(this, QStringLiteral("Quarantäne nicht verfügbar"),
                                 QStringLiteral("Bitte zuerst einen gültigen Quarantäneordner auswählen."));
        return;
    }
    QuarantineManagerDialog dialog(quarantine_root, this);
    // Blocks until the manager is closed, so the dialog can live on the stack.
    dialog.exec();
}

void MainWindow::clear_quarantine_folder() {
    clear_target_folder(TargetFolder::quarantine);
}

void MainWindow::clear_keep_target_folder() {
    clear_target_folder(TargetFolder::keep_target);
}

void MainWindow::clear_target_folder(TargetFolder folder) {
    const bool quarantine = folder == TargetFolder::quarantine;
    QString& root = quarantine ? quarantine_root : keep_target_root;
    if (root.isEmpty())
        return;
    // Copied before clearing: root refers to the field itself, and the log line needs the path it
    // held.
    const QString old_path = root;
    root.clear();
    if (quarantine)
        update_quarantine_label();
    else
        update_keep_target_label();
    append_log(target_texts(folder).cleared_log.arg(old_path));
    save_app_settings();
    update_action_buttons();
    update_mode_buttons();
}

void MainWindow::reset_saved_settings() {
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Gespeicherte Einstellungen zurücksetzen"),
        QStringLiteral(
            "Sollen alle gespeicherten Einstellungen zurückgesetzt werden? Die aktuelle Oberfläche "
            "wird sofort auf Standardwerte gesetzt."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, and closing the question without choosing Yes also leaves
    // everything untouched.
    if (answer != QMessageBox::Yes)
        return;

    // The store does not stay empty: on_delete_mode_changed further down saves, which writes the
    // defaults back. The fields and folder lists must therefore be reset before that call.
    settings.clear();

    similarity_threshold = DEFAULT_SIMILAR_HASH_THRESHOLD;
    delete_action_mode = QStringLiteral("trash");
    auto_analyze_similar = false;
    quarantine_root.clear();
    keep_target_root.clear();
    folder_list->clear();
    exclude_list->clear();
    {
        // The blockers keep the widgets' change signals from running handlers while only some of
        // the controls have been reset. They end with this block, so the handlers that are needed
        // are called by hand after it.
        const QSignalBlocker block_find(settings_find_combo);
        const QSignalBlocker block_slider(settings_similarity_slider);
        const QSignalBlocker block_mode(settings_delete_mode_combo);
        settings_find_combo->setCurrentIndex(0);
        settings_similarity_slider->setValue(DEFAULT_SIMILAR_HASH_THRESHOLD);
        // Set by position, so the first entry has to be the recycle bin mode to match the "trash"
        // assigned above.
        settings_delete_mode_combo->setCurrentIndex(0);
    }
    on_similarity_threshold_changed(DEFAULT_SIMILAR_HASH_THRESHOLD);
    on_delete_mode_changed();
    update_quarantine_label();
    update_keep_target_label();
    refresh_settings_controls();
    update_action_buttons();
    update_mode_buttons();
    append_log(QStringLiteral("Gespeicherte Einstellungen wurden zurückgesetzt und die Oberfläche wurde auf "
                              "Standardwerte gesetzt."));
}

} // namespace lichtsieb
