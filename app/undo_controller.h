#pragma once

#include "disposal/undo_worker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;

namespace lichtsieb {

class WorkerRunner;

// The log lines and the box text after an undo, in the voice of the runs' reports.
QStringList undo_report_log_lines(const UndoResult& result);
QString undo_report_box_text(const UndoResult& result);

// Takes back one run from its protocol on a thread of its own. The window owns it, so that a run
// outlives the dialog it was started from and a close can wait for it.
class UndoController : public QObject {
    Q_OBJECT

public:
    explicit UndoController(QObject* parent = nullptr);

    // False while an undo runs; then nothing starts.
    bool start(const QString& protocol_path, const UndoTreeRoots& roots);
    void cancel();
    bool running() const;
    bool cancel_requested() const { return cancel_requested_; }
    // Runs on the GUI thread right after an undo's worker and its thread are created, before they
    // are wired and started. Tests use it to hold an undo at a known row; the program sets none.
    void set_worker_created_hook(std::function<void(UndoWorker&, QThread&)> hook) {
        worker_created_hook_ = std::move(hook);
    }

signals:
    void progress(int processed, int total, double megabytes);
    void log_line(const QString& line);
    void finished(const lichtsieb::UndoResult& result);
    void failed(const QString& message);
    // Started, cancel asked or its thread ended.
    void state_changed();

private:
    WorkerRunner* runner_ = nullptr;
    bool cancel_requested_ = false;
    std::function<void(UndoWorker&, QThread&)> worker_created_hook_;
};

} // namespace lichtsieb
