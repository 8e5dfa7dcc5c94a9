#pragma once

#include "disposal/undo_row.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <ctime>

namespace lichtsieb {

class MoveJournal;
class ProtocolWriter;

// The action mode the rows of an undo protocol carry.
inline const QString ACTION_MODE_UNDO = QStringLiteral("undo");
inline const QString UNDO_PROTOCOL_PREFIX = QStringLiteral("undo_protocol");

// What one undo did, handed from UndoWorker to its caller as a whole.
struct UndoResult {
    QString protocol_path;      // the protocol undone
    QString undo_protocol_path; // the undo's own protocol; empty in a dry run
    bool dry_run = false;
    bool cancelled = false;
    int total = 0;     // rows of the protocol undone
    int processed = 0; // rows handled
    QMap<UndoOutcome, int> counts;
    // One text per row that could not go back (missing, conflict, error): "{place} -> {reason}".
    QStringList problems;
    double restored_mb = 0.0;

    int count(UndoOutcome outcome) const { return counts.value(outcome, 0); }
    // Every file the run moved is back (or was already).
    bool complete() const {
        return count(UndoOutcome::Missing) == 0 && count(UndoOutcome::Conflict) == 0 &&
               count(UndoOutcome::Failed) == 0 && !cancelled;
    }
};

// Takes back a whole run from its protocol, one row at a time in the protocol's order, on its
// own thread; a cancel request takes effect between two rows. It first completes what killed
// runs and undos left with their journals (in the undo protocol's folder and beside the protocol
// undone), then writes its own protocol undo_protocol_<time stamp>.csv into `protocol_folder`, in
// the dialect and columns of the runs' protocols. A move to another volume is recorded in a journal
// beside it before it starts, so that a kill leaves the next undo enough to finish it (a rename
// needs none: it leaves the file at one place or the other). In a dry run
// it changes nothing and writes nothing: each step says what would happen.
class UndoWorker : public QObject {
    Q_OBJECT

public:
    UndoWorker(QString protocol_path, QString protocol_folder, UndoTreeRoots roots, bool dry_run = false,
               QObject* parent = nullptr);

    const QString& protocol_path() const { return protocol_path_; }
    bool dry_run() const { return dry_run_; }

    // Callable from any thread while run works; the current row is still finished.
    void request_cancel();

public slots:
    // Emits exactly one of finished or failed.
    void run();

signals:
    void log(const QString& line);
    // After every row, on the worker's thread unless connected queued.
    void step_done(const lichtsieb::UndoStep& step);
    void progress(int processed, int total, double megabytes);
    void finished(const lichtsieb::UndoResult& result);
    void failed(const QString& message);

private:
    void run_unguarded();
    void reconcile_earlier_runs();
    MoveResult move_back(const UndoStep& step, const UndoWay& way, int row_index);
    MoveResult take_back(const UndoStep& step, const UndoWay& way);
    bool write_row(const UndoStep& step);
    QString row_timestamp();

    QString protocol_path_;
    QString protocol_folder_;
    UndoTreeRoots roots_;
    bool dry_run_;
    std::atomic<bool> cancel_requested_{false};
    ProtocolWriter* protocol_ = nullptr; // while run() works, outside a dry run
    MoveJournal* journal_ = nullptr;
    bool row_written_ = false;
    std::time_t timestamp_second_ = 0;
    QString timestamp_;
    // Why the protocol or the journal could not take a row or a move; ends the run.
    QString run_error_;
};

} // namespace lichtsieb

Q_DECLARE_METATYPE(lichtsieb::UndoResult)
