/*
 * Disposes of files one by one and notes each in a protocol. run() turns exceptions into failed;
 * run_unguarded() completes earlier runs, opens the protocol and, for moves into a tree, the
 * journal, then loops over handle_file(). For such a move the order is intent in the journal,
 * move, row in the protocol, journal settled, so that a later run can add a row a killed run left
 * out. Trouble with a single file becomes an error row, while protocol and journal errors are kept
 * in members that the loop checks after each file and that end the run.
 */
#include "disposal/delete_worker.h"

#include "catalogue/paths.h"
#include "disposal/disposal_error.h"
#include "disposal/journal_reconciliation.h"
#include "disposal/mirror_layout.h"
#include "disposal/move_journal.h"
#include "disposal/protocol_writer.h"
#include "disposal/safe_move.h"
#include "platform/desktop_services.h"
#include "platform/exception_text.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "platform/native_names.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace lichtsieb {

namespace {

const QString MISSING_TEXT = QStringLiteral("Datei existiert nicht mehr");

// Shown to the user: a name byte that is no UTF-8 appears as U+FFFD.
QString error_entry(const QString& path, const QString& reason) {
    return displayable_path(path) + QStringLiteral(" -> ") + reason;
}

// An unset root has to stay empty, because handle_file() recognises it by isEmpty().
QString normalized_or_empty(const QString& path) {
    return path.isEmpty() ? QString() : normalize_path(path);
}

QStringList normalized_paths(const QStringList& paths) {
    QStringList normalized;
    normalized.reserve(paths.size());
    for (const QString& path : paths)
        normalized.append(normalize_path(path));
    return normalized;
}

// Throws unless the file is as scanned and, where copies that stay are listed, at least one of
// them is too. With two such copies, one edited and one untouched, the file may go; with both
// edited it is left alone.
void check_guard(const FileGuard& guard, const FileStatus& now) {
    if (!still_as_scanned(guard.scanned, now.size, now.identity, now.mtime_ns))
        throw DisposalError(QStringLiteral("Nicht verarbeitet: seit dem Scan verändert"));
    if (guard.copies_that_stay.isEmpty())
        return;
    for (const auto& [copy, scanned] : guard.copies_that_stay) {
        if (still_as_scanned_on_disk(copy, scanned))
            return;
    }
    throw DisposalError(
        QStringLiteral("Nicht verarbeitet: die behaltene Kopie ist seit dem Scan verändert oder entfernt"));
}

} // namespace

struct DeleteWorker::Row {
    QString status;
    QString source;
    QString target;
    qint64 size = 0;
    QString partition;
    QString message;
    // Set once write_row() has taken the row, so the loop in run_unguarded() does not write it
    // twice.
    bool written = false;
};

// The paths are stored as given. A batch size below 1 becomes 1, since the progress test divides
// by it.
DeleteWorker::DeleteWorker(const QStringList& paths, const QString& protocol_path, const QString& action_mode,
                           const QString& quarantine_root, const QString& target_root, int batch_size,
                           QObject* parent)
    : QObject(parent)
    , protocol_path_(protocol_path)
    , action_mode_(action_mode)
    , quarantine_root_(normalized_or_empty(quarantine_root))
    , target_root_(normalized_or_empty(target_root))
    , paths_(paths)
    , batch_size_(std::max(1, batch_size)) {
    qRegisterMetaType<FileOperationResult>();
}

QStringList DeleteWorker::paths() const {
    return normalized_paths(paths_);
}

void DeleteWorker::request_cancel() {
    cancel_requested_.store(true);
}

void DeleteWorker::run() {
    // Qt does not support exceptions leaving a slot, and the receiver waits for finished or
    // failed.
    try {
        run_unguarded();
    } catch (const std::exception& e) {
        emit failed(QStringLiteral("Unerwarteter Fehler im Dateivorgang: %1").arg(exception_text(e)));
    } catch (...) {
        emit failed(QStringLiteral("Unerwarteter Fehler im Dateivorgang"));
    }
}

void DeleteWorker::run_unguarded() {
    // Normalised here, on the worker's thread: the window creates the worker with a million paths.
    paths_ = normalized_paths(paths_);
    FileOperationResult result;
    result.total = int(paths_.size());
    result.protocol_path = protocol_path_;
    result.action_mode = action_mode_;
    result.quarantine_root = quarantine_root_;
    result.target_root = target_root_;
    qint64 byte_sum = 0;

    // Done before this run opens its own journal, which must not be taken for one left behind.
    reconcile_earlier_runs();

    ProtocolWriter protocol(protocol_path_);
    QString error;
    if (!protocol.open(&error)) {
        protocol.close(nullptr);
        emit failed(error);
        return;
    }
    // In trash mode it is not opened and journal_ stays null, yet abandon() and finish() are still
    // called on it, so both have to accept an unopened journal.
    MoveJournal journal(protocol_path_);
    if (action_mode_ == ACTION_MODE_QUARANTINE || action_mode_ == ACTION_MODE_KEEP_MOVE) {
        if (!journal.open(action_mode_, &error)) {
            protocol.close(nullptr);
            emit failed(error);
            return;
        }
        journal_ = &journal;
    }
    // The journal lives on this stack frame only.
    const auto forget_journal = qScopeGuard([this] { journal_ = nullptr; });

    // The first local time of a process reads the zone data; not in the instant after a move.
    ProtocolWriter::timestamp();

    for (const QString& path : std::as_const(paths_)) {
        if (cancel_requested_.load())
            break;
        Row row = handle_file(path, protocol, result, byte_sum);
        // Rows of completed moves are written inside handle_file(); what is left for here are
        // missing files and errors.
        if (!row.written)
            write_row(protocol, row);
        if (!protocol_error_.isEmpty()) {
            // The journal stays: the next run writes the missing row.
            protocol.close(nullptr);
            journal.abandon();
            emit failed(protocol_error_ +
                        QStringLiteral("\nZuletzt bearbeitet (Zeile fehlt im Protokoll): ") +
                        error_entry(row.source, row.status));
            return;
        }
        // Comes after the protocol check, because the journal entry is still needed while its row
        // is missing. An error already set by record_intent() is kept, not overwritten.
        if (journal_error_.isEmpty() && journal_ && !journal_->settle(&error))
            journal_error_ = error;
        if (!journal_error_.isEmpty()) {
            protocol.close(nullptr);
            journal.abandon();
            emit failed(journal_error_);
            return;
        }
        ++result.processed;
        // With a batch of 250 and 600 files this reports at 250, 500 and 600; a cancel brings a
        // report after the current file. Bytes are divided by 1048576, so 3145728 of them give
        // 3.0.
        if (result.processed % batch_size_ == 0 || result.processed == result.total ||
            cancel_requested_.load())
            emit progress(result.processed, result.total, double(byte_sum) / 1048576.0);
    }

    // Only a protocol that is on the disk whole may lose its journal.
    if (!protocol.sync(&error) || !protocol.close(&error)) {
        protocol.close(nullptr);
        journal.abandon();
        emit failed(error);
        return;
    }
    // Files and protocol are complete by now, so a journal that cannot be finished gets a log line
    // and the run still counts as finished.
    if (!journal.finish(&error))
        emit log(error);
    // Read again at the end: a request that arrives during the last file marks the run cancelled
    // even though processed equals total.
    result.cancelled = cancel_requested_.load();
    result.processed_bytes_mb = double(byte_sum) / 1048576.0;
    emit finished(result);
}

void DeleteWorker::reconcile_earlier_runs() {
    const QString folder = parent_path(normalize_path(protocol_path_));
    for (const ReconciledJournal& report : reconcile_journals_in(folder)) {
        for (const QString& note : report.notes)
            emit log(note);
        if (!report.error.isEmpty())
            emit log(QStringLiteral("Protokoll %1 eines unterbrochenen Vorgangs nicht ergänzt: %2")
                         .arg(displayable_path(report.protocol_path), report.error));
    }
}

// Failing to read the source costs this file alone. Failing to record also sets journal_error_,
// which ends the run once the file's error row is written. Either way the throw keeps the move
// from starting.
void DeleteWorker::record_intent(const QString& source, const QString& target, const Row& row,
                                 int file_index) {
    QString error;
    const std::optional<FileStatus> entry = read_entry_status(source, &error);
    if (!entry)
        throw DisposalError(QStringLiteral("Quelldatei nicht lesbar: %1").arg(error));
    MoveIntent intent;
    intent.file_index = file_index;
    intent.source = source;
    intent.target = target;
    intent.identity = entry->identity;
    intent.size = row.size;
    intent.mtime_ns = entry->mtime_ns;
    if (!journal_->record(intent, &error)) {
        journal_error_ = error;
        throw DisposalError(QStringLiteral("Nicht verschoben: %1").arg(error));
    }
}

void DeleteWorker::write_row(ProtocolWriter& protocol, Row& row) {
    const QStringList fields = {
        ProtocolWriter::timestamp(), action_mode_,  row.status, row.source, row.target,
        QString::number(row.size),   row.partition, row.message};
    // Set before the attempt, because a row that failed must not be tried again; the loop sees
    // protocol_error_ and stops.
    row.written = true;
    QString error;
    if (!protocol.write_row(fields, &error))
        protocol_error_ = error;
}

// A DisposalError ends here as an error row, while other exceptions go on to run() and end the
// whole run.
DeleteWorker::Row DeleteWorker::handle_file(const QString& path, ProtocolWriter& protocol,
                                            FileOperationResult& result, qint64& byte_sum) {
    Row row;
    row.source = path;
    row.partition = get_partition_label(path);

    if (!entry_exists(path)) {
        result.errors.append(error_entry(path, MISSING_TEXT));
        row.status = QStringLiteral("missing");
        row.message = MISSING_TEXT;
        return row;
    }

    try {
        QString status_error;
        const std::optional<FileStatus> status = read_file_status(path, &status_error);
        if (!status)
            throw DisposalError(QStringLiteral("Dateigröße nicht lesbar: %1").arg(status_error));
        // Stored before the checks, so an error row for a changed file still shows its size.
        row.size = status->size;
        // A folder that took an image's place is not what the user ticked.
        if (status->is_directory)
            throw DisposalError(QStringLiteral("Keine Datei, sondern ein Ordner"));
        // The question before the run can stay open for minutes while an editor saves a file.
        if (const auto guard = guards_.constFind(path); guard != guards_.cend())
            check_guard(*guard, *status);

        if (action_mode_ == ACTION_MODE_QUARANTINE || action_mode_ == ACTION_MODE_KEEP_MOVE) {
            const bool quarantine = action_mode_ == ACTION_MODE_QUARANTINE;
            const QString& root = quarantine ? quarantine_root_ : target_root_;
            if (root.isEmpty())
                throw DisposalError(quarantine
                                        ? QStringLiteral("Kein Quarantäneordner gesetzt")
                                        : QStringLiteral("Kein Zielordner für behaltene Dateien gesetzt"));
            // First choice of name; an error row keeps it, and a completed move replaces it with
            // the name used.
            row.target =
                quarantine ? build_quarantine_target_path(path, root) : build_keep_target_path(path, root);
            // A killed run's copies would otherwise stay in the tree for ever, unseen.
            const QString folder = QFileInfo(row.target).path();
            if (!cleared_folders_.contains(folder)) {
                remove_stray_move_temporaries(folder);
                cleared_folders_.insert(folder);
            }
            // The row goes out in the instant the move completes, so that a killed run leaves as
            // few moved files without their row as the protocol allows.
            const FileMover move_and_record = [&](const QString& from, const QString& to) {
                // Once more right before the move: a link put into the tree since the target was
                // built would lead the file out of it.
                QString way_error;
                if (!host_mirror_file_system().make_path_beneath(root, QFileInfo(to).path(), &way_error))
                    return MoveResult{MoveOutcome::Failed, way_error};
                // The processed count is still that of the files before this one, so it serves as
                // a zero-based index: 2 for the third path. The intent names the target of this
                // attempt, which may differ from the first choice.
                record_intent(from, to, row, result.processed);
                return move_file_no_replace(from, to, [&] {
                    // A row that cannot be written sets protocol_error_ and does not throw, so a
                    // file that has moved still reaches the result lists.
                    row.status = quarantine ? QStringLiteral("moved") : QStringLiteral("moved_keep");
                    row.target = to;
                    write_row(protocol, row);
                });
            };
            row.target = move_into_free_name(
                path, mirror_target_path(path, root, host_path_flavour(), current_working_directory()),
                row.target, move_and_record);
            result.moved_targets.append({path, row.target});
            // A kept file lives on in the target tree, so it appears in moved_targets but not in
            // deleted_paths.
            if (quarantine)
                result.deleted_paths.append(path);
        } else {
            QString trash_error;
            if (!desktop_services().move_to_trash(path, &trash_error))
                throw DisposalError(trash_error.isEmpty()
                                        ? QStringLiteral("Der Papierkorb hat die Datei abgelehnt")
                                        : trash_error);
            row.status = QStringLiteral("deleted");
            write_row(protocol, row);
            result.deleted_paths.append(path);
        }
        // Reached after a success alone, so failed files add nothing to the megabytes.
        byte_sum += row.size;
    } catch (const DisposalError& e) {
        result.errors.append(error_entry(path, e.message()));
        row.status = QStringLiteral("error");
        row.message = e.message();
    }
    return row;
}

} // namespace lichtsieb
