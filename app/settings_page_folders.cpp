/*
 * Edits the three folder lists of the settings page: scan folders, exclusions and protected
 * folders. The list widgets hold the working copy, and state_ is refilled from them after a
 * change. Adding goes through one shared append helper and removing takes out the current row;
 * both end in commit_folder_lists, but only if a list did change. Protected folders are first
 * checked against the two target folders and have a signal of their own.
 */
#include "app/settings_page.h"

#include "catalogue/paths.h"
#include "review/target_folders.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTreeView>

namespace lichtsieb {

namespace {

struct FolderListTexts {
    QString already_present; // "{}" is the path
    QString added;           // "{}" is the path
    QString several_added;   // "{}" is the count
};

// Appends every folder that the list does not hold yet; returns how many were appended.
int add_paths_to_list(QListWidget* list, const QStringList& folders, const FolderListTexts& texts,
                      const std::function<void(const QString&)>& log) {
    // Both sides of the comparison go through normalize_path, so two spellings that normalise to
    // the same path count as one folder.
    const QStringList present = list_widget_items(list);
    QSet<QString> known(present.begin(), present.end());
    int added = 0;
    for (const QString& folder : folders) {
        const QString path = normalize_path(folder);
        if (known.contains(path)) {
            log(texts.already_present.arg(path));
            continue;
        }
        list->addItem(path);
        log(texts.added.arg(path));
        // Catches repeats within one call: with A in the list, adding A, B, B logs A as present, B
        // as added and the second B as present, and returns 1.
        known.insert(path);
        ++added;
    }
    if (added > 1)
        log(texts.several_added.arg(added));
    return added;
}

// Takes the current item out of the list; its text, or nothing when no row is current.
std::optional<QString> take_current_item(QListWidget* list) {
    const int row = list->currentRow();
    if (row < 0)
        return std::nullopt;
    QListWidgetItem* item = list->takeItem(row);
    if (!item)
        return std::nullopt;
    // takeItem hands ownership to the caller, so the text is copied before the item is deleted
    // here.
    const QString text = item->text();
    delete item;
    return text;
}

} // namespace

// Returns the rows in display order, normalised on every read, so callers can compare or store
// them directly. Duplicates are kept.
QStringList list_widget_items(const QListWidget* list) {
    QStringList items;
    items.reserve(list->count());
    for (int row = 0; row < list->count(); ++row)
        items.append(normalize_path(list->item(row)->text()));
    return items;
}

void configure_multi_directory_dialog(QFileDialog& dialog) {
    // Only the toolkit's own dialog lets its views be switched to multi-selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    // Looked up only after the option above is set, because a native dialog has no child views to
    // switch. The tree views below need the same mode for the detailed display.
    const auto list_views = dialog.findChildren<QListView*>();
    for (QListView* view : list_views)
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const auto tree_views = dialog.findChildren<QTreeView*>();
    for (QTreeView* view : tree_views)
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Blocks until the dialog closes. Cancelling gives an empty list, which select_folders takes as
// nothing to do.
QStringList select_multiple_directories(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    configure_multi_directory_dialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList folders;
    const QStringList selected = dialog.selectedFiles();
    for (const QString& path : selected)
        folders.append(normalize_path(path));
    return folders;
}

void SettingsPage::select_folders() {
    const QStringList folders = select_multiple_directories(window(), QStringLiteral("Ordner auswählen"));
    if (!folders.isEmpty())
        add_folder_paths(folders);
}

void SettingsPage::add_folder_paths(const QStringList& folders) {
    const FolderListTexts texts{QStringLiteral("Ordner bereits vorhanden: %1"),
                                QStringLiteral("Ordner hinzugefügt: %1"),
                                QStringLiteral("%1 Ordner wurden zur Scanliste hinzugefügt.")};
    // When every folder is already listed, the log gets its lines but nothing is saved or
    // signalled.
    if (add_paths_to_list(folder_list, folders, texts, [this](const QString& line) { emit log_line(line); }) >
        0)
        commit_folder_lists();
}

void SettingsPage::add_exclusion_folder() {
    const QString folder =
        QFileDialog::getExistingDirectory(window(), QStringLiteral("Ausschlussordner auswählen"));
    if (!folder.isEmpty())
        add_exclusion_paths({folder});
}

void SettingsPage::add_exclusion_paths(const QStringList& folders) {
    const FolderListTexts texts{QStringLiteral("Ausschlussordner bereits vorhanden: %1"),
                                QStringLiteral("Ausschlussordner hinzugefügt: %1"),
                                QStringLiteral("%1 Ausschlussordner wurden hinzugefügt.")};
    if (add_paths_to_list(exclude_list, folders, texts,
                          [this](const QString& line) { emit log_line(line); }) > 0)
        commit_folder_lists();
}

void SettingsPage::remove_selected_folder() {
    const std::optional<QString> removed = take_current_item(folder_list);
    if (!removed)
        return;
    emit log_line(QStringLiteral("Ordner entfernt: %1").arg(*removed));
    commit_folder_lists();
}

void SettingsPage::remove_selected_exclusion() {
    const std::optional<QString> removed = take_current_item(exclude_list);
    if (!removed)
        return;
    emit log_line(QStringLiteral("Ausschlussordner entfernt: %1").arg(*removed));
    commit_folder_lists();
}

void SettingsPage::add_protected_folder() {
    const QString title = QStringLiteral("Geschützten Ordner auswählen");
    // A chooser set in directory_chooser_ replaces the toolkit's dialog; an empty result from
    // either means no choice.
    const QString folder = directory_chooser_ ? directory_chooser_(window(), title, QString())
                                              : QFileDialog::getExistingDirectory(window(), title);
    if (!folder.isEmpty())
        add_protected_paths({folder});
}

void SettingsPage::add_protected_paths(const QStringList& folders) {
    QStringList fitting;
    for (const QString& folder : folders) {
        const QString path = normalize_path(folder);
        // Each unsuitable folder gets its own warning and is skipped while the rest carry on: if
        // the second of three conflicts, one box appears and the other two go on to the list.
        // choose_target_folder makes the reverse check when a target folder is picked.
        if (const std::optional<QString> conflict =
                protected_folder_conflict(path, state_.quarantine_root, state_.keep_target_root)) {
            QMessageBox::warning(window(), QStringLiteral("Ordner nicht geeignet"), *conflict);
            continue;
        }
        fitting.append(path);
    }
    const FolderListTexts texts{QStringLiteral("Geschützter Ordner bereits vorhanden: %1"),
                                QStringLiteral("Geschützter Ordner hinzugefügt: %1"),
                                QStringLiteral("%1 geschützte Ordner wurden hinzugefügt.")};
    if (add_paths_to_list(protected_list, fitting, texts,
                          [this](const QString& line) { emit log_line(line); }) > 0) {
        // Commits first, so that state_ already holds the new list when protected_folders_changed
        // goes out.
        commit_folder_lists();
        emit protected_folders_changed();
    }
}

void SettingsPage::remove_selected_protected() {
    const std::optional<QString> removed = take_current_item(protected_list);
    if (!removed)
        return;
    emit log_line(QStringLiteral("Geschützter Ordner entfernt: %1").arg(*removed));
    commit_folder_lists();
    emit protected_folders_changed();
}

// Overwrites the three lists in state_ with what the widgets show. A folder put only into state_
// would be lost here, so changes must go through the widgets.
void SettingsPage::take_folder_lists() {
    state_.scan_folders = list_widget_items(folder_list);
    state_.exclude_folders = list_widget_items(exclude_list);
    state_.protected_folders = list_widget_items(protected_list);
}

void SettingsPage::commit_folder_lists() {
    // The lists are copied first because save_app_settings writes state_; the signal comes last,
    // once the state is up to date.
    take_folder_lists();
    save_app_settings();
    emit preparation_changed();
}

} // namespace lichtsieb
