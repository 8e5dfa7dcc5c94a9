#include "review/worker_runner.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace lichtsieb;

namespace {

constexpr int WAIT_MS = 10000;

// What a worker saw of its life, kept beyond it.
struct Trace {
    std::atomic<int> cancels{0};
    std::atomic<bool> ran_off_gui{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyed_off_gui{false};
    QThread* gui = QThread::currentThread();
};

// Emits `finished` with a number and then waits at `after_end` until the test lets it return;
// or, with run_until_cancelled, spins until it is asked to stop.
class GateWorker : public QObject {
    Q_OBJECT

public:
    GateWorker(std::shared_ptr<Trace> trace, QSemaphore* after_end, bool run_until_cancelled = false)
        : trace_(std::move(trace)),
          after_end_(after_end),
          run_until_cancelled_(run_until_cancelled) {}
    ~GateWorker() override {
        trace_->destroyed_off_gui = QThread::currentThread() != trace_->gui;
        trace_->destroyed = true;
    }

    void request_cancel() {
        ++trace_->cancels;
        stop_ = true;
    }

public slots:
    void run() {
        trace_->ran_off_gui = QThread::currentThread() != trace_->gui;
        while (run_until_cancelled_ && !stop_)
            QThread::usleep(200);
        emit finished(42);
        if (after_end_)
            after_end_->acquire();
    }

signals:
    void finished(int value);
    void failed(const QString& trace);

private:
    std::shared_ptr<Trace> trace_;
    QSemaphore* after_end_;
    bool run_until_cancelled_;
    std::atomic<bool> stop_{false};
};

} // namespace

class TestWorkerRunner : public QObject {
    Q_OBJECT

private slots:
    // The caller's handler of the terminal signal still sees the worker; then the handle is gone,
    // the thread ends, the worker is deleted on its own thread and the runner is idle.
    void retires_after_the_end_was_handled() {
        auto trace = std::make_shared<Trace>();
        WorkerRunner runner;
        auto* worker = new GateWorker(trace, nullptr);
        int value = 0;
        bool worker_seen_in_handler = false;
        bool ended_before_thread = false;
        runner.start<GateWorker>(
            worker, QStringLiteral("gate_thread"),
            [&](GateWorker& w, QThread& thread) {
                QCOMPARE(thread.objectName(), QStringLiteral("gate_thread"));
                QCOMPARE(thread.parent(), &runner);
                connect(&w, &GateWorker::finished, &runner, [&](int v) {
                    value = v;
                    worker_seen_in_handler = runner.worker<GateWorker>() == &w;
                    ended_before_thread = runner.running();
                });
            },
            &GateWorker::finished, &GateWorker::failed);
        QVERIFY(runner.running());
        QCOMPARE(runner.worker<GateWorker>(), worker);
        QSignalSpy ended(&runner, &WorkerRunner::thread_finished);
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(value, 42);
        QVERIFY(worker_seen_in_handler);
        QVERIFY(ended_before_thread);
        QVERIFY(trace->ran_off_gui);
        QVERIFY(!runner.running());
        QVERIFY(runner.thread() == nullptr);
        QVERIFY(runner.worker<GateWorker>() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(trace->destroyed, WAIT_MS);
        QVERIFY(trace->destroyed_off_gui);
    }

    // Between the handled end and the end of the thread a cancel click finds no worker; the
    // worker still returning from run() is never touched.
    void late_cancel_does_not_reach_the_worker() {
        auto trace = std::make_shared<Trace>();
        QSemaphore after_end;
        WorkerRunner runner;
        runner.start<GateWorker>(new GateWorker(trace, &after_end), QStringLiteral("gate_thread"), {},
                                 &GateWorker::finished, &GateWorker::failed);
        QTRY_VERIFY_WITH_TIMEOUT(runner.worker<GateWorker>() == nullptr, WAIT_MS);
        QVERIFY(runner.running());
        runner.request_cancel();
        QCOMPARE(trace->cancels.load(), 0);
        QVERIFY(!trace->destroyed);
        after_end.release();
        QSignalSpy ended(&runner, &WorkerRunner::thread_finished);
        QVERIFY(ended.wait(WAIT_MS));
        runner.request_cancel();
        QCOMPARE(trace->cancels.load(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(trace->destroyed, WAIT_MS);
    }

    void cancel_reaches_a_running_worker() {
        auto trace = std::make_shared<Trace>();
        WorkerRunner runner;
        runner.start<GateWorker>(new GateWorker(trace, nullptr, true), QStringLiteral("gate_thread"), {},
                                 &GateWorker::finished, &GateWorker::failed);
        runner.request_cancel();
        QCOMPARE(trace->cancels.load(), 1);
        QSignalSpy ended(&runner, &WorkerRunner::thread_finished);
        QVERIFY(ended.wait(WAIT_MS));
    }

    // A runner that goes while its worker runs stops the worker, waits for the thread and deletes
    // both; nothing is left running.
    void destructor_stops_and_waits() {
        auto trace = std::make_shared<Trace>();
        QPointer<QThread> thread;
        {
            WorkerRunner runner;
            runner.start<GateWorker>(new GateWorker(trace, nullptr, true), QStringLiteral("gate_thread"), {},
                                     &GateWorker::finished, &GateWorker::failed);
            thread = runner.thread();
            QVERIFY(thread->isRunning());
        }
        QCOMPARE(trace->cancels.load(), 1);
        QVERIFY(trace->destroyed);
        QVERIFY(thread.isNull());
    }

    // The hand-over works on the worker's thread and hands its result to the runner's thread
    // before the worker is retired.
    void hand_over_prepares_off_the_gui_thread() {
        auto trace = std::make_shared<Trace>();
        WorkerRunner runner;
        std::atomic<bool> prepared_off_gui{false};
        int taken = 0;
        bool taken_on_gui = false;
        bool worker_still_held = false;
        runner.start<GateWorker>(
            new GateWorker(trace, nullptr), QStringLiteral("gate_thread"),
            [&](GateWorker& w, QThread&) {
                runner.hand_over(
                    &w, &GateWorker::finished,
                    [&](int v) {
                        prepared_off_gui = QThread::currentThread() != trace->gui;
                        return v * 2;
                    },
                    [&](int doubled) {
                        taken = doubled;
                        taken_on_gui = QThread::currentThread() == trace->gui;
                        worker_still_held = runner.worker<GateWorker>() != nullptr;
                    });
            },
            &GateWorker::finished, &GateWorker::failed);
        QSignalSpy ended(&runner, &WorkerRunner::thread_finished);
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(taken, 84);
        QVERIFY(prepared_off_gui);
        QVERIFY(taken_on_gui);
        QVERIFY(worker_still_held);
    }

    // A function as the worker: done after it ran off the GUI thread, or failed with the text of
    // what it threw; the same runner runs one after the other.
    void task_worker_reports_done_or_failure() {
        WorkerRunner runner;
        QThread* gui = QThread::currentThread();
        std::atomic<bool> ran_off_gui{false};
        QSignalSpy ended(&runner, &WorkerRunner::thread_finished);
        auto* task = new TaskWorker([&] { ran_off_gui = QThread::currentThread() != gui; });
        QSignalSpy done(task, &TaskWorker::done);
        runner.start<TaskWorker>(task, QStringLiteral("task_thread"), {}, &TaskWorker::done, &TaskWorker::failed);
        QVERIFY(ended.wait(WAIT_MS));
        QCOMPARE(done.count(), 1);
        QVERIFY(ran_off_gui);

        QString failure;
        runner.start<TaskWorker>(
            new TaskWorker([] { throw std::runtime_error("Platte voll"); }), QStringLiteral("task_thread"),
            [&](TaskWorker& w, QThread&) {
                connect(&w, &TaskWorker::failed, &runner, [&](const QString& text) { failure = text; });
            },
            &TaskWorker::done, &TaskWorker::failed);
        QVERIFY(ended.wait(WAIT_MS));
        QVERIFY2(failure.contains(QStringLiteral("Platte voll")), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestWorkerRunner)
#include "tst_worker_runner.moc"
