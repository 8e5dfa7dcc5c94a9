/*
 * Lists the partitions of a quarantine folder and restores or finally deletes a chosen number of
 * files from the selected one. Both actions take the same path through confirm_portion,
 * open_protocol and run_portion, and differ in the step applied to each file and in their texts. A
 * portion runs on the GUI thread and lets events through between files, so portion_running_ keeps
 * a second portion from starting and the dialog from closing. Each file gets its row in the
 * protocol right after its step; the first row that cannot be written ends the portion. Afterwards
 * the table is filled again with the same partition selected.
 */
#include "app/quarantine_manager_dialog.h"

#include "app/quarantine_prompts.h"
#include "catalogue/paths.h"
#include "disposal/portion_protocol.h"
#include "disposal/portion_texts.h"
#include "disposal/protocol_files.h"
#include "platform/desktop_services.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "platform/open_failure_texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace lichtsieb {

namespace {

// The order must match the header labels in setup_ui, and the number of columns the 4 given to the
// table in the constructor.
constexpr int PARTITION_COLUMN = 0;
constexpr int COUNT_COLUMN = 1;
constexpr int SIZE_COLUMN = 2;
constexpr int FOLDER_COLUMN = 3;
// Only a suggestion: a partition with fewer files offers all of them.
constexpr int DEFAULT_PORTION = 500;
// A portion lets the event loop run after every this many files (and after the last).
constexpr int EVENTS_INTERVAL = 25;

const QString FOLDER_MISSING_TITLE = QStringLiteral("Ordner nicht gefunden");
const QString FOLDER_MISSING_TEXT = QStringLiteral("Der ausgewählte Partition-Ordner existiert nicht.");

// A status that cannot be read counts as no folder.
bool is_existing_folder(const QString& path) {
    const std::optional<FileStatus> status = read_file_status(path);
    return status && status->is_directory;
}

// The table takes ownership of the item through setItem.
QTableWidgetItem* cell(const QString& text) {
    return new QTableWidgetItem(text);
}

// A name or path cell: shown in the displayable form, the exact text kept for reaching the folder.
QTableWidgetItem* path_cell(const QString& path) {
    auto* item = new QTableWidgetItem(displayable_path(path));
    item->setData(Qt::UserRole, path);
    return item;
}

// Counts and sizes carry no exact text of their own, so for them the shown text is returned.
QString exact_text(const QTableWidgetItem* item) {
    const QVariant exact = item->data(Qt::UserRole);
    return exact.isValid() ? exact.toString() : item->text();
}

} // namespace

// The widgets must exist before setup_ui arranges them and connect_signals wires them. The first
// scan comes last, because it fills the table and sets the buttons.
QuarantineManagerDialog::QuarantineManagerDialog(const QString& quarantine_root, QWidget* parent)
    : QDialog(parent)
    , quarantine_root_(normalize_path(quarantine_root)) {
    setWindowTitle(QStringLiteral("Quarantäne-Manager"));
    resize(920, 620);
    info_label_ = new QLabel(QStringLiteral("Quarantäneordner: ") + displayable_path(quarantine_root_), this);
    summary_table_ = new QTableWidget(0, 4, this);
    status_label_ = new QLabel(QStringLiteral("Bereit"), this);
    refresh_button_ = new QPushButton(QStringLiteral("Aktualisieren"), this);
    open_partition_button_ = new QPushButton(QStringLiteral("Partition öffnen"), this);
    restore_button_ = new QPushButton(QStringLiteral("Portion wiederherstellen"), this);
    delete_button_ = new QPushButton(QStringLiteral("Portion endgültig löschen"), this);
    close_button_ = new QPushButton(QStringLiteral("Schließen"), this);
    setup_ui();
    connect_signals();
    refresh_summary();
}

// Only the pointer is kept, so the prompts must live as long as the dialog may ask something. Null
// brings back the standard ones.
void QuarantineManagerDialog::set_prompts(QuarantinePrompts* prompts) {
    prompts_ = prompts;
}

QuarantinePrompts& QuarantineManagerDialog::prompts() const {
    return prompts_ ? *prompts_ : standard_quarantine_prompts();
}

void QuarantineManagerDialog::setup_ui() {
    // A label decides by itself whether its text is rich text; folder names must show as written.
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setWordWrap(true);
    status_label_->setTextFormat(Qt::PlainText);

    summary_table_->setHorizontalHeaderLabels({QStringLiteral("Partition"), QStringLiteral("Dateien"),
                                               QStringLiteral("Größe (GB)"), QStringLiteral("Ordner")});
    QHeaderView* header = summary_table_->horizontalHeader();
    header->setSectionResizeMode(PARTITION_COLUMN, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(COUNT_COLUMN, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(SIZE_COLUMN, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(FOLDER_COLUMN, QHeaderView::Stretch);
    // Whole rows and one at a time: get_selected_partition_info takes the first selected row as
    // the only one.
    summary_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells are read back as data when a portion starts, so they must not be edited.
    summary_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_table_->verticalHeader()->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_button_);
    buttons->addWidget(open_partition_button_);
    buttons->addWidget(restore_button_);
    buttons->addWidget(delete_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info_label_);
    layout->addWidget(summary_table_, 1);
    layout->addWidget(status_label_);
    layout->addLayout(buttons);
}

void QuarantineManagerDialog::connect_signals() {
    connect(refresh_button_, &QPushButton::clicked, this, &QuarantineManagerDialog::refresh_summary);
    connect(open_partition_button_, &QPushButton::clicked, this,
            &QuarantineManagerDialog::open_selected_partition);
    connect(restore_button_, &QPushButton::clicked, this, &QuarantineManagerDialog::restore_batch);
    connect(delete_button_, &QPushButton::clicked, this, &QuarantineManagerDialog::delete_batch);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);
    // Selecting a row or clearing the selection switches the partition buttons without any call
    // from the code that does it.
    connect(summary_table_, &QTableWidget::itemSelectionChanged, this,
            &QuarantineManagerDialog::update_buttons);
}

// Without a preferred partition the first row is selected, so a manual refresh does not keep the
// selection.
void QuarantineManagerDialog::refresh_summary() {
    summary_ = scan_quarantine_summary(quarantine_root_);
    show_summary(summary_, QString());
}

// Fills the table anew and selects the preferred partition. If that one is no longer listed, for
// example after its last file has gone, the first row is selected instead.
void QuarantineManagerDialog::show_summary(const QList<PartitionSummary>& summary,
                                           const QString& preferred_partition) {
    summary_table_->clearSelection();
    // Going through zero rows discards the old items. The new rows are empty until their cells are
    // set, which is why reading the selection has to allow for missing items.
    summary_table_->setRowCount(0);
    summary_table_->setRowCount(int(summary.size()));
    qint64 total_files = 0;
    qint64 total_bytes = 0;
    int selected_row = 0;
    for (int row = 0; row < summary.size(); ++row) {
        const PartitionSummary& entry = summary[row];
        summary_table_->setItem(row, PARTITION_COLUMN, path_cell(entry.partition));
        summary_table_->setItem(row, COUNT_COLUMN, cell(QString::number(entry.file_count)));
        summary_table_->setItem(row, SIZE_COLUMN, cell(format_size_gb(entry.size_bytes)));
        summary_table_->setItem(row, FOLDER_COLUMN, path_cell(entry.path));
        total_files += entry.file_count;
        total_bytes += entry.size_bytes;
        if (!preferred_partition.isEmpty() && entry.partition == preferred_partition)
            selected_row = row;
    }
    if (!summary.isEmpty())
        summary_table_->selectRow(selected_row);
    status_label_->setText(
        QStringLiteral("Quarantäne enthält %1 Datei(en) in %2 Partition(en), Gesamtgröße %3 GB")
            .arg(total_files)
            .arg(summary.size())
            .arg(format_size_gb(total_bytes)));
    // Needed even though selection changes also lead here: with an empty summary no row is
    // selected, and the buttons must still be set.
    update_buttons();
}

// The partition buttons need a selected row and no running portion; refreshing and closing only
// need the latter. portion_running_ must therefore be up to date before this is called.
void QuarantineManagerDialog::update_buttons() {
    const bool selected = !portion_running_ && get_selected_partition_info().has_value();
    open_partition_button_->setEnabled(selected);
    restore_button_->setEnabled(selected);
    delete_button_->setEnabled(selected);
    refresh_button_->setEnabled(!portion_running_);
    close_button_->setEnabled(!portion_running_);
}

// Builds the selection back from the table's cells. Empty when no row is selected or one of the
// cells it needs is missing.
std::optional<SelectedPartition> QuarantineManagerDialog::get_selected_partition_info() const {
    const QModelIndexList rows = summary_table_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    const QTableWidgetItem* partition = summary_table_->item(row, PARTITION_COLUMN);
    const QTableWidgetItem* count = summary_table_->item(row, COUNT_COLUMN);
    const QTableWidgetItem* folder = summary_table_->item(row, FOLDER_COLUMN);
    if (!partition || !count || !folder)
        return std::nullopt;
    bool ok = false;
    // The cell was written with QString::number, so it parses without separators; a text that does
    // not parse counts as 0 files.
    const qint64 file_count = count->text().toLongLong(&ok);
    // Partition and folder come from the stored exact text, since the displayable form need not
    // lead to the same folder.
    return SelectedPartition{exact_text(partition), ok ? file_count : 0, normalize_path(exact_text(folder))};
}

void QuarantineManagerDialog::open_selected_partition() {
    const std::optional<SelectedPartition> selected = get_selected_partition_info();
    if (!selected)
        return;
    // The folder may have gone since the table was filled; the refresh then brings the list up to
    // date.
    if (!is_existing_folder(selected->path)) {
        prompts().information(this, FOLDER_MISSING_TITLE, FOLDER_MISSING_TEXT);
        refresh_summary();
        return;
    }
    if (!desktop_services().open_path(selected->path)) {
        const OpenFailureTexts texts = open_failure_texts(selected->path, true);
        prompts().information(this, texts.title, texts.text);
    }
}

// Collects the files of the selected partition and asks how many to take. Every way out without a
// choice returns empty, after a message except where the user cancels the number.
std::optional<BatchChoice> QuarantineManagerDialog::choose_batch_files(const QString& action_name) {
    const std::optional<SelectedPartition> selected = get_selected_partition_info();
    if (!selected) {
        prompts().information(this, QStringLiteral("Keine Partition gewählt"),
                              QStringLiteral("Bitte zuerst eine Partition in der Quarantäne auswählen."));
        return std::nullopt;
    }
    if (!is_existing_folder(selected->path)) {
        prompts().information(this, FOLDER_MISSING_TITLE, FOLDER_MISSING_TEXT);
        refresh_summary();
        return std::nullopt;
    }
    // Listed afresh from the disk: the count in the table may be out of date by now.
    QStringList files;
    for (const QString& file : iter_files_recursive(selected->path))
        files.append(file);
    if (files.isEmpty()) {
        prompts().information(this, QStringLiteral("Keine Dateien"),
                              QStringLiteral("In der ausgewählten Partition liegen keine Dateien mehr."));
        refresh_summary();
        return std::nullopt;
    }
    // The number prompt works with int, so a longer list is offered only up to INT_MAX.
    const int available = int(std::min<qsizetype>(files.size(), INT_MAX));
    // With 1200 files the prompt suggests 500 and allows 1 to 1200; with 120 it suggests 120.
    const IntegerRequest request{
        action_name,
        QStringLiteral("Wie viele Dateien aus Partition %1 sollen verarbeitet werden?")
            .arg(displayable_path(selected->partition)),
        std::min(DEFAULT_PORTION, available),
        1,
        available,
        1};
    // No value means that the user cancelled. An answer outside the range is still clamped below:
    // 0 becomes 1.
    const std::optional<int> count = prompts().get_integer(this, request);
    if (!count)
        return std::nullopt;
    // Only the chosen number is put in order; the order is that of the whole sorted list.
    return BatchChoice{first_in_path_order(files, std::clamp(*count, 1, available)), *selected};
}

// The part shared by both actions before any file is touched. `question` needs %1 for the number
// and %2 for the partition.
std::optional<BatchChoice> QuarantineManagerDialog::confirm_portion(const QString& action_name,
                                                                    const QString& title,
                                                                    const QString& question) {
    // Clicks are handled while a portion runs, so this refuses a second one even if a button got
    // through.
    if (portion_running_)
        return std::nullopt;
    std::optional<BatchChoice> choice = choose_batch_files(action_name);
    if (!choice || choice->files.isEmpty())
        return std::nullopt;
    // The number is filled in first and the name last, so a percent sign in a partition name stays
    // as written.
    if (!prompts().question(
            this, title,
            portion_question_text(
                question.arg(choice->files.size()).arg(displayable_path(choice->partition.partition)),
                choice->files)))
        return std::nullopt;
    return choice;
}

void QuarantineManagerDialog::delete_batch() {
    const std::optional<BatchChoice> choice = confirm_portion(
        QStringLiteral("Portion endgültig löschen"), QStringLiteral("Endgültig löschen"),
        QStringLiteral("Sollen %1 Datei(en) aus der Quarantäne-Partition %2 endgültig gelöscht werden?"));
    if (!choice)
        return;
    // Opened after the confirmation, so a cancelled request leaves no protocol, and before the
    // first file, so no file is deleted without one.
    PortionProtocol protocol(PORTION_MODE_DELETE);
    if (!open_protocol(protocol))
        return;
    const PortionCounts counts =
        run_portion(*choice, delete_quarantine_file, protocol,
                    QStringLiteral("Endgültiges Löschen: %1 von %2 Dateien verarbeitet"));
    // The portion has ended by now. The text also gets the protocol's error and the number of
    // files left untouched, so a portion that stopped early says so.
    prompts().information(
        this, QStringLiteral("Löschvorgang abgeschlossen"),
        portion_outcome_text(QStringLiteral("%1 Datei(en) endgültig gelöscht, %2 Fehler, %3 GB verarbeitet.")
                                 .arg(counts.done)
                                 .arg(counts.failed)
                                 .arg(format_size_gb(counts.bytes)),
                             protocol.path(), counts.protocol_error, counts.untouched));
}

// Same course as delete_batch with the restoring step; the outcome gives no size.
void QuarantineManagerDialog::restore_batch() {
    const std::optional<BatchChoice> choice = confirm_portion(
        QStringLiteral("Portion wiederherstellen"), QStringLiteral("Wiederherstellen"),
        QStringLiteral("Sollen %1 Datei(en) aus der Quarantäne-Partition %2 wiederhergestellt werden?"));
    if (!choice)
        return;
    PortionProtocol protocol(PORTION_MODE_RESTORE);
    if (!open_protocol(protocol))
        return;
    const PortionCounts counts =
        run_portion(*choice, restore_quarantine_file, protocol,
                    QStringLiteral("Wiederherstellen: %1 von %2 Dateien verarbeitet"));
    prompts().information(
        this, QStringLiteral("Wiederherstellung abgeschlossen"),
        portion_outcome_text(
            QStringLiteral("%1 Datei(en) wiederhergestellt, %2 Fehler.").arg(counts.done).arg(counts.failed),
            protocol.path(), counts.protocol_error, counts.untouched));
}

// False means that the user has been told and that the portion must not run.
bool QuarantineManagerDialog::open_protocol(PortionProtocol& protocol) {
    QString error;
    if (protocol.open(protocol_folder(), QDateTime::currentDateTime(), &error))
        return true;
    // After a failed open the protocol is still closed, but an error from that is dropped so that
    // the box gives the reason the opening failed.
    QString ignored;
    protocol.close(&ignored);
    prompts().information(this, QStringLiteral("Kein Protokoll"),
                          error + QStringLiteral("\n\nOhne Protokoll wird die Portion nicht verarbeitet."));
    return false;
}

// Runs `step` on one file after the other and writes its row before going on to the next. The
// counts cover the files handled so far, also when the portion ends early; `protocol` must be open
// and is closed here.
QuarantineManagerDialog::PortionCounts QuarantineManagerDialog::run_portion(const BatchChoice& choice,
                                                                            const FileStep& step,
                                                                            PortionProtocol& protocol,
                                                                            const QString& status_text) {
    // The events processed between files include clicks and close requests; until the portion
    // ends nothing may start a second one or hide this one.
    struct RunningGuard {
        QuarantineManagerDialog* dialog;
        explicit RunningGuard(QuarantineManagerDialog* d)
            : dialog(d) {
            // The flag goes up before the controls go down, so an event in between already finds
            // the portion running.
            dialog->portion_running_ = true;
            dialog->set_controls_enabled(false);
        }
        ~RunningGuard() {
            // The flag has to fall first: set_controls_enabled(true) leads to update_buttons,
            // which reads it and would otherwise leave the buttons disabled. As a destructor this
            // also runs when the loop is left early.
            dialog->portion_running_ = false;
            dialog->set_controls_enabled(true);
        }
    };

    PortionCounts counts;
    {
        RunningGuard guard(this);
        const qsizetype total = choice.files.size();
        // Counts from 1, so `number` is also how many files have been handled once the step
        // returns.
        for (qsizetype number = 1; number <= total; ++number) {
            const QString& file = choice.files[number - 1];
            const PortionFileResult result = step(file, choice.partition.path, quarantine_root_);
            // Added for every result, failed ones included, so the size shown is that of the files
            // processed and not only of those that succeeded.
            counts.bytes += result.size_bytes;
            if (result.step == PortionStep::Done)
                ++counts.done;
            else if (result.step == PortionStep::Failed)
                ++counts.failed;
            QString error;
            if (!protocol.write(file, result, choice.partition.partition, &error)) {
                // Files without a row are what the protocol is there to prevent: the rest stays.
                counts.protocol_error = error +
                                        QStringLiteral("\nZuletzt bearbeitet (Zeile fehlt im Protokoll): ") +
                                        displayable_path(file);
                // The current file has been through its step already and is not among the
                // untouched: if the row of file 4 of 10 fails, 6 remain.
                counts.untouched = total - number;
                // Set here because the break skips the regular update below.
                status_label_->setText(status_text.arg(number).arg(total));
                break;
            }
            // With 60 files the status changes after 25, 50 and 60.
            if (number % EVENTS_INTERVAL == 0 || number == total) {
                status_label_->setText(status_text.arg(number).arg(total));
                // Repaints the window and delivers waiting clicks and close requests, which the
                // running flag then turns away.
                QCoreApplication::processEvents();
            }
        }
    }
    QString error;
    // The close comes first in the condition, so it happens in any case. An error from writing a
    // row is kept in preference to one from closing, since it names the file concerned.
    if (!protocol.close(&error) && counts.protocol_error.isEmpty())
        counts.protocol_error = error;
    // Comes after the guard's block has ended: show_summary updates the buttons, and with the flag
    // still set they would stay disabled.
    summary_ = rescan_quarantine_summary(quarantine_root_, summary_, choice.partition.partition);
    // Keeps the partition selected, so the next portion can follow without choosing it again.
    show_summary(summary_, choice.partition.partition);
    return counts;
}

// Disabling covers the table and every button. Enabling leaves the buttons to update_buttons,
// because those for a partition also need a selected row.
void QuarantineManagerDialog::set_controls_enabled(bool enabled) {
    summary_table_->setEnabled(enabled);
    if (!enabled) {
        for (QPushButton* button :
             {refresh_button_, open_partition_button_, restore_button_, delete_button_, close_button_})
            button->setEnabled(false);
    } else {
        update_buttons();
    }
}

// Escape ends a dialog through this method, past the disabled close button, so the running portion
// is checked here as well.
void QuarantineManagerDialog::reject() {
    if (portion_running_)
        return;
    QDialog::reject();
}

// Closing the window arrives here. Ignoring the event keeps the dialog open, so run_portion never
// goes on behind a window that has been closed.
void QuarantineManagerDialog::closeEvent(QCloseEvent* event) {
    if (portion_running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace lichtsieb
