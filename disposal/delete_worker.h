#pragma once

#include "disposal/file_operation_result.h"
#include "disposal/scanned_state.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <utility>

namespace lichtsieb {

class MoveJournal;
class ProtocolWriter;

// Progress interval of a file operation in files.
inline constexpr int DELETE_BATCH_SIZE = 250;

// The file-operation modes, also written into the protocol. Any other mode is handled as trash.
inline const QString ACTION_MODE_TRASH = QStringLiteral("trash");
inline const QString ACTION_MODE_QUARANTINE = QStringLiteral("quarantine");
inline const QString ACTION_MODE_KEEP_MOVE = QStringLiteral("keep_move");

// Moves a list of files, one at a time in the given order, to the desktop's trash, into the
// quarantine tree or into the keep-target tree, and writes one protocol row per file. Runs once,
// on its own thread; a cancel request takes effect between two files. Before each move into a
// tree it records the move in a journal beside the protocol; before its first file it completes
// the protocols that killed runs left in that folder with their journals.
class DeleteWorker : public QObject {
    Q_OBJECT

public:
    DeleteWorker(const QStringList& paths, const QString& protocol_path,
                 const QString& action_mode = ACTION_MODE_TRASH, const QString& quarantine_root = QString(),
                 const QString& target_root = QString(), int batch_size = DELETE_BATCH_SIZE,
                 QObject* parent = nullptr);

    // The paths to handle, normalised. Not while run() works.
    QStringList paths() const;
    const QString& protocol_path() const { return protocol_path_; }
    const QString& action_mode() const { return action_mode_; }
    const QString& quarantine_root() const { return quarantine_root_; }
    const QString& target_root() const { return target_root_; }
    int batch_size() const { return batch_size_; }
    bool cancel_requested() const { return cancel_requested_.load(); }

    // Files with a guard are left alone, with an error row, when it no longer holds right before
    // their move. Not while run() works.
    void set_file_guards(FileGuards guards) { guards_ = std::move(guards); }

    // Callable from any thread while run works; the current file is still finished.
    void request_cancel();

public slots:
    // Emits exactly one of finished or failed.
    void run();

signals:
    // What completing the protocols of killed runs did.
    void log(const QString& line);
    void progress(int processed, int total, double megabytes);
    void finished(const lichtsieb::FileOperationResult& result);
    void failed(const QString& message);

private:
    struct Row;
    Row handle_file(const QString& path, ProtocolWriter& protocol, FileOperationResult& result,
                    qint64& byte_sum);
    void write_row(ProtocolWriter& protocol, Row& row);
    void record_intent(const QString& source, const QString& target, const Row& row, int file_index);
    void reconcile_earlier_runs();
    void run_unguarded();

    QString protocol_path_;
    QString action_mode_;
    QString quarantine_root_;
    QString target_root_;
    QStringList paths_; // as given until run() normalises them
    FileGuards guards_;
    int batch_size_;
    std::atomic<bool> cancel_requested_{false};
    // Target folders already cleared of stray temporary copies in this run.
    QSet<QString> cleared_folders_;
    // Why the protocol could not take a row; ends the run.
    QString protocol_error_;
    // The journal of a run that moves into a tree; absent in trash mode.
    MoveJournal* journal_ = nullptr;
    // Why the journal could not take a move; ends the run after that file's row.
    QString journal_error_;
};

} // namespace lichtsieb
