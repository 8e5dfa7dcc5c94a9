#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lichtsieb {

// Runs one worker object at a time on a thread of its own. The worker gets its inputs when it is
// made and reports through signals; the runner moves it to a new thread, starts its `run` there,
// and retires it on the runner's thread once one of its terminal signals has been handled: the
// handle on the worker is dropped first and the worker deleted afterwards, so that a late cancel
// never reaches a deleted worker. `thread_finished` follows when the thread has ended; the runner
// is idle again from then on. Destroying a runner whose worker still runs asks it to stop and waits.
//
// Signals the caller connects in `wire` are handled before the runner retires the worker: queued
// events of one sender reach the runner's thread in the order they were emitted.
class WorkerRunner : public QObject {
    Q_OBJECT

public:
    explicit WorkerRunner(QObject* parent = nullptr);
    ~WorkerRunner() override;

    // Takes `worker` (made without a parent) and runs it on a new thread named `thread_name`.
    // `wire` connects the worker's signals before the thread starts; the signals in `terminal`
    // (its `finished`, `failed`, ...) end the worker's work. A worker with request_cancel() can be
    // stopped through request_cancel() here. The runner must be idle.
    template <typename Worker, typename... Terminal>
    void start(Worker* worker, const QString& thread_name, const std::function<void(Worker&, QThread&)>& wire,
               Terminal... terminal);

    // Runs `prepare` with the arguments of `signal` on the worker's own thread as soon as the signal
    // is emitted, and `take` with its result on the runner's thread, before the worker is retired.
    // For work on a result that must not hold up the runner's thread.
    template <typename Worker, typename... Args, typename Prepare, typename Take>
    void hand_over(Worker* worker, void (Worker::*signal)(Args...), Prepare prepare, Take take);

    // Asks the running worker to stop; nothing once it has been retired or when it cannot stop.
    void request_cancel();

    // The running worker until its terminal signal has been handled, else null.
    template <typename Worker>
    Worker* worker() const {
        return qobject_cast<Worker*>(worker_.data());
    }
    // The worker's thread until it has ended, else null.
    QThread* thread() const { return thread_.data(); }
    // True from start() until the thread has ended.
    bool running() const { return !thread_.isNull(); }

signals:
    // The thread has ended; the runner is idle.
    void thread_finished();

private:
    void launch(QObject* worker, QThread* thread, std::function<void()> cancel);
    void retire();
    void on_thread_finished();

    QPointer<QObject> worker_;
    QPointer<QThread> thread_;
    std::function<void()> cancel_;
};

// A plain function as a worker: run() calls it on the worker's thread and then emits `done`.
// An exception leaving the function is caught and its text carried by `failed` instead.
class TaskWorker : public QObject {
    Q_OBJECT

public:
    explicit TaskWorker(std::function<void()> work);

public slots:
    void run();

signals:
    void done();
    void failed(const QString& trace);

private:
    std::function<void()> work_;
};

template <typename Worker, typename... Terminal>
void WorkerRunner::start(Worker* worker, const QString& thread_name,
                         const std::function<void(Worker&, QThread&)>& wire, Terminal... terminal) {
    static_assert(sizeof...(Terminal) > 0, "a worker needs a signal that ends its work");
    auto* thread = new QThread(this);
    thread->setObjectName(thread_name);
    worker_ = worker;
    thread_ = thread;
    if (wire)
        wire(*worker, *thread);
    connect(thread, &QThread::started, worker, &Worker::run);
    (connect(worker, terminal, this, &WorkerRunner::retire, Qt::QueuedConnection), ...);
    std::function<void()> cancel;
    if constexpr (requires { worker->request_cancel(); })
        cancel = [worker] { worker->request_cancel(); };
    launch(worker, thread, std::move(cancel));
}

template <typename Worker, typename... Args, typename Prepare, typename Take>
void WorkerRunner::hand_over(Worker* worker, void (Worker::*signal)(Args...), Prepare prepare, Take take) {
    using Result = std::invoke_result_t<Prepare&, const std::decay_t<Args>&...>;
    connect(
        worker, signal, worker,
        [this, prepare = std::move(prepare), take = std::move(take)](const std::decay_t<Args>&... args) {
            auto result = std::make_shared<Result>(prepare(args...));
            QMetaObject::invokeMethod(
                this, [take, result] { take(std::move(*result)); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace lichtsieb
