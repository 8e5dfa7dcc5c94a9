#include "app/app_globals.h"
#include "app/main_window.h"

#include <QPushButton>

namespace lichtsieb {

void MainWindow::save_app_settings() {
    settings.beginGroup(QStringLiteral("ui"));
    settings.setValue(QStringLiteral("settings_version"), SETTINGS_VERSION);
    settings.setValue(QStringLiteral("similarity_threshold"), similarity_threshold);
    settings.setValue(QStringLiteral("delete_action_mode"), delete_action_mode);
    settings.setValue(QStringLiteral("auto_analyze_similar"), auto_analyze_similar);
    settings.setValue(QStringLiteral("quarantine_root"), quarantine_root);
    settings.setValue(QStringLiteral("keep_target_root"), keep_target_root);
    settings.setValue(QStringLiteral("scan_folders"), list_widget_items(folder_list));
    settings.setValue(QStringLiteral("exclude_folders"), list_widget_items(exclude_list));
    settings.setValue(QStringLiteral("preferred_keep_roots"), QStringList());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.endGroup();
    settings.sync();
}

void MainWindow::on_delete_mode_changed() {
    save_app_settings();
    delete_selected_button->setText(delete_action_mode == QLatin1String("quarantine")
                                        ? QStringLiteral("Markierte Dateien in Quarantäne verschieben")
                                        : QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    update_action_buttons();
    update_mode_buttons();
}

} // namespace lichtsieb
