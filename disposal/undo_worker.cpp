/*
 * Carries an undo from start to end: it completes journals left behind, reads the protocol, then
 * hands each row to RowUndoer and records what came of it. For a file to be moved, RowUndoer calls
 * the mover, which leads to move_back; that writes the row itself as part of the move, while the
 * loop writes the rows that did not get one there. row_written_ tells the two cases apart, and a
 * non-empty run_error_ ends the run after the current row. protocol_ and journal_ point at locals
 * of run_unguarded and are null in a dry run.
 */
#include "disposal/undo_worker.h"

#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "disposal/journal_reconciliation.h"
#include "disposal/move_journal.h"
#include "disposal/protocol_files.h"
#include "disposal/protocol_writer.h"
#include "disposal/undo_texts.h"
#include "platform/desktop_services.h"
#include "platform/exception_text.h"
#include "platform/file_status.h"
#include "platform/native_names.h"

#include <QScopeGuard>

#include <ctime>
#include <exception>

namespace lichtsieb {

UndoWorker::UndoWorker(QString protocol_path, QString protocol_folder, UndoTreeRoots roots, bool dry_run,
                       QObject* parent)
    : QObject(parent)
    , protocol_path_(std::move(protocol_path))
    , protocol_folder_(std::move(protocol_folder))
    , roots_(std::move(roots))
    , dry_run_(dry_run) {
    // Qt has to know both types before a queued connection can carry them from the worker's thread
    // to another.
    qRegisterMetaType<UndoStep>();
    qRegisterMetaType<UndoResult>();
}

void UndoWorker::request_cancel() {
    cancel_requested_.store(true);
}

void UndoWorker::run() {
    // An exception must not escape from a slot into Qt's event loop, so whatever is thrown becomes
    // the failed signal.
    try {
        run_unguarded();
    } catch (...) {
        emit failed(QStringLiteral("Unerwarteter Fehler beim Rückgängigmachen: %1")
                        .arg(exception_text(std::current_exception())));
    }
}

void UndoWorker::reconcile_earlier_runs() {
    QList<ReconciledJournal> reports = reconcile_journals_in(protocol_folder_);
    // The run undone may have been made in another working folder.
    const QString own_journal = journal_path_for(protocol_path_);
    // The folder scan above already covers a journal beside the protocol when both lie in one
    // folder. With the folder /a and the protocol /b/x.csv, the journal in /b is handled here.
    if (parent_path(normalize_path(protocol_path_)) != normalize_path(protocol_folder_) &&
        entry_exists(own_journal))
        reports.append(reconcile_journal(own_journal));
    for (const ReconciledJournal& report : std::as_const(reports)) {
        for (const QString& note : report.notes)
            emit log(note);
        if (!report.error.isEmpty())
            emit log(QStringLiteral("Protokoll %1 eines unterbrochenen Vorgangs nicht ergänzt: %2")
                         .arg(displayable_path(report.protocol_path), report.error));
    }
}

QString UndoWorker::row_timestamp() {
    // Local time is worked out afresh for every call, a look at the time zone file each; a row
    // a second needs it once.
    const std::time_t now = std::time(nullptr);
    if (now != timestamp_second_) {
        timestamp_second_ = now;
        timestamp_ = ProtocolWriter::timestamp();
    }
    return timestamp_;
}

bool UndoWorker::write_row(const UndoStep& step) {
    // Set before the attempt, so that the loop does not try a refused row a second time.
    row_written_ = true;
    QString error;
    const QStringList fields = {row_timestamp(), ACTION_MODE_UNDO, undo_status(step.outcome),
                                step.from, step.to, QString::number(step.size), step.partition, step.message};
    if (protocol_->write_row(fields, &error))
        return true;
    // The first reason is kept; callers append to it what became of the file.
    if (run_error_.isEmpty())
        run_error_ = error;
    return false;
}

// Reverses a rename whose row the protocol refused. Either way run_error_ is extended, which makes
// the loop end the run.
MoveResult UndoWorker::take_back(const UndoStep& step, const UndoWay& way) {
    UndoStep back = step;
    // Paths and way must be turned round together, since rename_back goes from the way's `from`
    // side to its `to` side.
    std::swap(back.from, back.to);
    const MoveResult undone = rename_back(back, UndoWay{way.to_root, way.to_components, way.from_root, way.from_components});
    // The reverse rename failed as well, so the file stays at its old place and Moved is the true
    // result.
    if (!undone.moved()) {
        run_error_ += QStringLiteral(". %1 liegt wieder an ihrem alten Platz, ohne Zeile im Protokoll (%2); nichts "
                                     "weiter wurde zurückgelegt.")
                          .arg(displayable_path(step.to), undone.error);
        return MoveResult{MoveOutcome::Moved, {}};
    }
    run_error_ += QStringLiteral(". %1 bleibt unter %2; nichts weiter wurde zurückgelegt.")
                      .arg(displayable_path(step.to), displayable_path(step.from));
    return MoveResult{MoveOutcome::Failed, QStringLiteral("Nicht zurückgelegt: das Protokoll nimmt keine Zeile an")};
}

// Tries a rename first; only when that fails because the places lie on different volumes does it
// go on to a copy with a journal record.
MoveResult UndoWorker::move_back(const UndoStep& step, const UndoWay& way, int row_index) {
    // The row is written before undo returns its step, so the outcome it will have is filled in on
    // a copy.
    UndoStep restored = step;
    restored.outcome = UndoOutcome::Restored;
    bool cross_volume = false;
    const MoveResult renamed = rename_back(step, way, &cross_volume);
    if (renamed.moved()) {
        // No file may stand at its old place without its row: the next undo could not tell.
        if (!write_row(restored))
            return take_back(step, way);
        return renamed;
    }
    // A conflict, or a failure on the same volume, is final: a copy is no way round it.
    if (renamed.outcome != MoveOutcome::Failed || !cross_volume)
        return renamed;
    // A copy can be cut off half way: the journal tells the next undo what was under way.
    QString error;
    const std::optional<FileStatus> entry = read_entry_status(step.from, &error);
    if (!entry)
        return MoveResult{MoveOutcome::Failed, QStringLiteral("Datei nicht lesbar: %1").arg(error)};
    // Describes the file as it stands before the copy. row_index counts the rows already finished,
    // so the first row of the protocol has 0.
    MoveIntent intent;
    intent.file_index = row_index;
    intent.source = step.from;
    intent.target = step.to;
    intent.identity = entry->identity;
    intent.size = step.size;
    intent.mtime_ns = entry->mtime_ns;
    // Made at the first such move: a kill while it is made would leave an empty journal, which
    // no later run takes for one of its own.
    if ((!journal_->is_open() && !journal_->open(ACTION_MODE_UNDO, &error)) || !journal_->record(intent, &error)) {
        // Without a journal record the copy does not begin. The loop still tries to write a row
        // for this failure, then stops.
        run_error_ = error;
        return MoveResult{MoveOutcome::Failed, QStringLiteral("Nicht verschoben: %1").arg(error)};
    }
    // The journal, on the disk before the copy began, gives the next undo the row that the full
    // disk refuses here.
    return copy_move_no_replace(step.from, step.to, [&] {
        // The file is already back here, so a refused row changes only run_error_, not the result
        // of the copy.
        if (!write_row(restored))
            run_error_ += QStringLiteral(". %1 ist zurück; das nächste Rückgängigmachen trägt ihre Zeile nach, "
                                         "nichts weiter wurde zurückgelegt.")
                              .arg(displayable_path(step.to));
    });
}

void UndoWorker::run_unguarded() {
    UndoResult result;
    result.protocol_path = protocol_path_;
    result.dry_run = dry_run_;
    // Must come before the protocol is read: completing a journal can add rows to that very
    // protocol.
    if (!dry_run_)
        reconcile_earlier_runs();

    QString error;
    const std::optional<QList<ProtocolRow>> rows = read_protocol(protocol_path_, &error);
    if (!rows) {
        emit failed(error);
        return;
    }
    if (holds_an_undo(*rows)) {
        emit failed(undo_of_undo_refusal());
        return;
    }
    result.total = int(rows->size());

    std::optional<ProtocolWriter> protocol;
    std::optional<MoveJournal> journal;
    if (!dry_run_) {
        const ProtocolReservation reservation =
            reserve_protocol_file(protocol_folder_, UNDO_PROTOCOL_PREFIX, QDateTime::currentDateTime());
        if (reservation.names_exhausted) {
            emit failed(QStringLiteral("Im Ordner %1 ist für diese Sekunde kein Name für das Protokoll mehr frei.")
                            .arg(displayable_path(protocol_folder_)));
            return;
        }
        result.undo_protocol_path = reservation.path;
        protocol.emplace(reservation.path);
        journal.emplace(reservation.path);
        if (!protocol->open(&error)) {
            protocol->close(nullptr);
            emit failed(error);
            return;
        }
        protocol_ = &*protocol;
        journal_ = &*journal;
    }
    // Declared after the protocol and the journal, so it runs before they are destroyed and the
    // members do not outlive what they point at, on an early return or an exception too.
    const auto forget = qScopeGuard([this] {
        protocol_ = nullptr;
        journal_ = nullptr;
    });

    // Left empty in a dry run, which is how RowUndoer knows to change nothing. The lambda holds
    // `result` by reference, so each call sees the current count.
    UndoMover mover;
    if (!dry_run_)
        mover = [&](const UndoStep& step, const UndoWay& way) { return move_back(step, way, result.processed); };
    RowUndoer undoer(run_window(*rows), roots_, home_trash_folder(), mover);
    qint64 restored_bytes = 0;
    for (const ProtocolRow& row : *rows) {
        if (cancel_requested_.load())
            break;
        row_written_ = false;
        const UndoStep step = undoer.undo(row);
        if (!dry_run_) {
            // A row already written during the move is skipped here, so that it does not appear
            // twice.
            if (!row_written_ && !write_row(step))
                run_error_ += QStringLiteral("; nichts weiter wurde zurückgelegt.");
            // Settled only after the row is written, because until then the journal is the only
            // record of the move. It stays closed until a first move between volumes.
            if (run_error_.isEmpty() && journal_->is_open() && !journal_->settle(&error))
                run_error_ = error;
            if (!run_error_.isEmpty()) {
                protocol->close(nullptr);
                // Abandoned, not finished: the next undo is to add a missing row from it.
                journal->abandon();
                emit failed(run_error_);
                return;
            }
        }
        ++result.processed;
        ++result.counts[step.outcome];
        if (step.outcome == UndoOutcome::Restored)
            restored_bytes += step.size;
        if (step.outcome == UndoOutcome::Missing || step.outcome == UndoOutcome::Conflict ||
            step.outcome == UndoOutcome::Failed)
            result.problems.append(displayable_path(step.to) + QStringLiteral(" -> ") + step.message);
        emit step_done(step);
        // Besides full batches, the last row and a cancel are reported, so the display does not
        // stop at an older count. Megabytes are units of 1048576 bytes: 5242880 bytes give 5.0.
        if (result.processed % DELETE_BATCH_SIZE == 0 || result.processed == result.total ||
            cancel_requested_.load())
            emit progress(result.processed, result.total, double(restored_bytes) / 1048576.0);
    }
    // Reached after a cancel too, since the loop is then left by break.
    undoer.finish();
    if (!dry_run_) {
        // The protocol has to be on the disk before the journal is finished, or a crash between
        // the two could lose a row with no record of it.
        if (!protocol->sync(&error) || !protocol->close(&error)) {
            protocol->close(nullptr);
            journal->abandon();
            emit failed(error);
            return;
        }
        // The protocol is complete by now, so trouble with the journal is only logged and the undo
        // still counts as finished.
        if (!journal->finish(&error))
            emit log(error);
    }
    result.cancelled = cancel_requested_.load();
    result.restored_mb = double(restored_bytes) / 1048576.0;
    emit finished(result);
}

} // namespace lichtsieb
