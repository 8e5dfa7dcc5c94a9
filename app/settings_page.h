#pragma once

#include "app/work_state.h"
#include "review/settings_store.h"
#include "review/target_folders.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSplitter;
class QTextEdit;
class QToolButton;

namespace lichtsieb {

// The settings tab: what to search for, what to do with the finds, the folders to scan and to
// leave out. It holds the committed preparation of a run and keeps it in the settings store; the
// window learns of every change through preparation_changed() and reads the state through
// preparation(). The implementation is split by concern: settings_page.cpp (widgets, layout and the
// tab's own controls), settings_page_store.cpp (loading, saving, resetting, the target mode and the
// two target folders), settings_page_folders.cpp (the scan, exclusion and protected lists).
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // The committed preparation; the combo, slider and selector may hold pending values.
    const PreparationState& preparation() const { return state_; }

    // The chooser for one existing folder (parent, title, start folder; empty when cancelled).
    // The toolkit's own by default; tests answer it themselves.
    using DirectoryChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
    void set_directory_chooser(DirectoryChooser chooser);

    // The widget whose geometry is stored with the settings and restored when they are loaded.
    void set_geometry_widget(QWidget* widget);

    // What runs at the moment: the two clear buttons follow it.
    void set_work_state(const WorkState& state);

    // The start and end of each task switch the buttons of both folder lists, the similarity
    // analysis only those of the scan folders.
    void set_folder_buttons_enabled(bool enabled);
    void set_scan_folder_buttons_enabled(bool enabled);

    // Makes `state` the committed preparation and shows it, without saving; loading does so with
    // what the store holds.
    void apply_preparation(const PreparationState& state);

    // Sets the search focus from outside the tab (the analysis tab's focus buttons) and saves.
    void set_auto_analyze_similar(bool similar);

    // How many pairs are marked "Kein Duplikat"; their line in group 1 says it.
    void set_dismissed_count(qsizetype count);

    // Commits a new threshold and saves; the caller runs what the threshold change means for the results.
    void set_similarity_threshold(int threshold);

signals:
    // Any change of the committed preparation.
    void preparation_changed();
    // The target mode or a target folder was committed: what the processing allows may have changed.
    void targets_changed();
    // The tab committed a threshold: applied when it changed, and at a reset whatever it was before.
    void similarity_threshold_committed(int threshold);
    // The tab committed whether turned and mirrored copies count: applied when it changed, and at
    // a reset when it was on.
    void include_rotations_committed(bool include_rotations);
    // The protected folders changed: what each group keeps and what is preset may have changed.
    void protected_folders_changed();
    // The list of the pairs marked "Kein Duplikat" was asked for.
    void dismissed_pairs_requested();
    // "Scan mit diesen Einstellungen starten", after the tab's settings were applied.
    void analysis_requested();
    void log_line(const QString& text);

public slots:
    void load_app_settings();
    void save_app_settings();
    void reset_saved_settings();
    void on_delete_mode_changed();
    void update_quarantine_label();
    void update_keep_target_label();
    void choose_quarantine_folder();
    void open_quarantine_folder();
    void clear_quarantine_folder();
    void choose_keep_target_folder();
    void open_keep_target_folder();
    void clear_keep_target_folder();

    void select_folders();
    void add_folder_paths(const QStringList& folders);
    void add_exclusion_folder();
    void add_exclusion_paths(const QStringList& folders);
    void remove_selected_folder();
    void remove_selected_exclusion();
    void add_protected_folder();
    // Adds the folders that are no target folder and lie in none; each refused one is named in a box.
    void add_protected_paths(const QStringList& folders);
    void remove_selected_protected();

    void update_settings_find_mode_ui();
    void on_settings_similarity_changed(int value);
    void refresh_settings_summary();
    void refresh_settings_controls();
    void apply_settings_from_tab();
    void start_analysis_from_settings();

private:
    void create_widgets();
    void create_folder_widgets();
    void setup_layout();
    QWidget* build_settings_find_group();
    QWidget* build_settings_action_group();
    QWidget* build_settings_summary_group();
    QGroupBox* build_folder_group(const QString& title, const QString& hint, QListWidget* list,
                                  QPushButton* add_button, QPushButton* remove_button);
    void connect_signals();

    // The check box with its "?" button, as one row.
    QHBoxLayout* build_rotations_row();
    // The one rule for the two "Auswahl löschen" buttons: a folder is set and no file operation runs.
    void update_clear_buttons();
    // The folder lists' entries into the state, after the lists changed.
    void take_folder_lists();
    // The same, saved and announced.
    void commit_folder_lists();
    // The label and the open button of one target folder, as its path is now.
    void update_target_label(TargetFolder folder);
    void choose_target_folder(TargetFolder folder);
    void open_target_folder(TargetFolder folder);
    void clear_target_folder(TargetFolder folder);
    QString& target_root(TargetFolder folder);

    PreparationState state_;
    WorkState work_;
    SettingsStore settings_;
    // A failed write is logged once until a write succeeds again.
    bool settings_write_failed_ = false;
    DirectoryChooser directory_chooser_;
    QPointer<QWidget> geometry_widget_;

    QComboBox* settings_find_combo = nullptr;
    QToolButton* settings_find_info_button = nullptr;
    QLabel* settings_find_mode_note = nullptr;
    QWidget* settings_similarity_container = nullptr;
    QCheckBox* settings_rotations_check = nullptr;
    QToolButton* settings_rotations_info_button = nullptr;
    QSlider* settings_similarity_slider = nullptr;
    QLabel* settings_similarity_value_label = nullptr;
    QToolButton* settings_action_info_button = nullptr;
    QComboBox* settings_delete_mode_combo = nullptr;
    QLabel* settings_quarantine_label = nullptr;
    QLabel* settings_keep_target_label = nullptr;
    QPushButton* settings_choose_quarantine_button = nullptr;
    QPushButton* settings_open_quarantine_button = nullptr;
    QPushButton* settings_clear_quarantine_button = nullptr;
    QPushButton* settings_choose_keep_target_button = nullptr;
    QPushButton* settings_open_keep_target_button = nullptr;
    QPushButton* settings_clear_keep_target_button = nullptr;
    QTextEdit* settings_summary = nullptr;
    QPushButton* apply_settings_button = nullptr;
    QPushButton* reset_app_settings_button = nullptr;
    QPushButton* settings_go_analysis_button = nullptr;
    QSplitter* settings_splitter = nullptr;
    QListWidget* folder_list = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_folder_button = nullptr;
    QListWidget* exclude_list = nullptr;
    QPushButton* add_exclude_button = nullptr;
    QPushButton* remove_exclude_button = nullptr;
    QLabel* settings_dismissed_label = nullptr;
    QPushButton* settings_dismissed_button = nullptr;
    QListWidget* protected_list = nullptr;
    QPushButton* add_protected_button = nullptr;
    QPushButton* remove_protected_button = nullptr;
};

// Sets a path label: "prefix: path" shortened in the middle to 78 characters with the full path as
// tool tip, or "prefix: nicht gesetzt" without a tool tip.
void apply_path_label(QLabel* label, const QString& prefix, const QString& path);

// Normalised texts of all items of a list widget, in list order.
QStringList list_widget_items(const QListWidget* list);

// Makes a folder dialog the toolkit's own, folders only, with several folders selectable at once.
void configure_multi_directory_dialog(QFileDialog& dialog);

// The multi-selection folder dialog; normalised paths in the dialog's order, empty when cancelled.
QStringList select_multiple_directories(QWidget* parent, const QString& title);

} // namespace lichtsieb
