/*
 * Keeps the "Kein Duplikat" marks in step between their store, the scan controller, the counter on
 * the settings page and the dialogs. dismissed_marks_ is the source: a change goes there first,
 * and the pairs and the count are handed on only once it has succeeded. Marks are added from the
 * analysis page or from a button put into the comparison dialog. They are removed in the dismissed
 * pairs dialog, whose callback writes at once, while the controller gets the new pairs after that
 * dialog has closed.
 */
#include "app/main_window.h"

#include "app/analysis_page.h"
#include "app/comparison_dialog.h"
#include "app/dismissed_pairs_dialog.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "review/dismissal_pairs.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace lichtsieb {

void MainWindow::load_dismissed_marks() {
    if (const std::optional<QString> failure = dismissed_marks_.load())
        append_log(QStringLiteral("Die Markierungen „Kein Duplikat“ konnten nicht gelesen werden: %1")
                       .arg(*failure));
    // Runs after a failed load as well, so the controller and the counter agree on whatever the
    // store holds then.
    scan_controller_->set_dismissed_pairs(dismissed_marks_.pairs());
    settings_page_->set_dismissed_count(dismissed_marks_.pairs().size());
}

void MainWindow::connect_dismissed_marks() {
    connect(analysis_page_, &AnalysisPage::dismissal_requested, this, &MainWindow::dismiss_pairs);
    connect(analysis_page_, &AnalysisPage::comparison_opened, this, &MainWindow::offer_dismissal_in);
    connect(settings_page_, &SettingsPage::dismissed_pairs_requested, this,
            &MainWindow::open_dismissed_pairs_dialog);
}

void MainWindow::dismiss_pairs(const QList<ContentPair>& pairs, const QString& log_text) {
    qsizetype added = 0;
    if (const std::optional<QString> failure = dismissed_marks_.add(pairs, added)) {
        append_log(QStringLiteral("Markierung „Kein Duplikat“ nicht gespeichert: %1").arg(*failure));
        QMessageBox::warning(
            this, QStringLiteral("Markierung nicht gespeichert"),
            QStringLiteral("Die Markierung „Kein Duplikat“ konnte nicht im Scan-Cache gespeichert "
                           "werden. Es wurde nichts markiert.\n\n%1")
                .arg(*failure));
        return;
    }
    append_log(log_text);
    settings_page_->set_dismissed_count(dismissed_marks_.pairs().size());
    // The similar view is shown: its groups come back without the marked pairs.
    scan_controller_->set_dismissed_pairs(dismissed_marks_.pairs(),
                                          analysis_page_->current_mode() == ViewMode::similar);
}

void MainWindow::open_dismissed_pairs_dialog() {
    // The callback captures this flag by reference, which works because exec() blocks here until
    // the dialog closes.
    bool removed_any = false;
    DismissedPairsDialog dialog(
        dismissed_marks_.pairs().pairs(), paths_by_content(scan_controller_->records()),
        [this, &removed_any](const QList<ContentPair>& pairs) -> std::optional<QString> {
            std::optional<QString> failure = dismissed_marks_.remove(pairs);
            if (!failure) {
                removed_any = true;
                append_log(
                    QStringLiteral("Markierung „Kein Duplikat“ entfernt: %1 Paare.").arg(pairs.size()));
                settings_page_->set_dismissed_count(dismissed_marks_.pairs().size());
            }
            // An empty optional tells the dialog that the removal worked; otherwise it gets the
            // failure text, and neither flag nor counter has changed.
            return failure;
        },
        this);
    dialog.exec();
    if (!removed_any)
        return;
    scan_controller_->set_dismissed_pairs(dismissed_marks_.pairs());
    // A removed mark gives links back, which only a new analysis finds.
    if (scan_controller_->similar_ready()) {
        drop_similar_view();
        append_log(QStringLiteral("Markierungen geändert. Ähnliche Bilder müssen neu analysiert werden."));
    }
}

void MainWindow::offer_dismissal_in(ComparisonDialog* dialog) {
    QPushButton* button = dialog->add_action_button(QStringLiteral("Kein Duplikat"),
                                                    QStringLiteral("comparison_dismiss_button"));
    button->setToolTip(dismiss_button_tool_tip());
    // The click handler's context is the window, which can outlive the dialog. QPointer turns null
    // when the dialog is destroyed, so the handler checks it before use.
    QPointer<ComparisonDialog> shown = dialog;
    const auto refresh = [this, button] {
        button->setEnabled(analysis_page_->current_mode() == ViewMode::similar && work_state().idle());
    };
    refresh();
    // With the button as context, the connection ends when the button is destroyed, so refresh
    // cannot run with a dangling pointer.
    connect(dialog, &ComparisonDialog::shown_row_changed, button, refresh);
    connect(button, &QPushButton::clicked, this, [this, shown] {
        if (shown)
            analysis_page_->dismiss_member_of_row(shown->shown_row());
    });
}

} // namespace lichtsieb
