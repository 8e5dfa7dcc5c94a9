#include "review/worker_runner.h"

#include "platform/exception_text.h"

#include <exception>

namespace lichtsieb {

WorkerRunner::WorkerRunner(QObject* parent)
    : QObject(parent) {}

WorkerRunner::~WorkerRunner() {
    QThread* thread = thread_.data();
    if (!thread)
        return;
    // No thread may be destroyed while it runs, and no queued end may reach a half-destroyed owner.
    disconnect(thread, nullptr, this, nullptr);
    request_cancel();
    thread->quit();
    thread->wait();
    // The thread has ended: its worker may now go from here.
    delete worker_.data();
    delete thread;
}

void WorkerRunner::launch(QObject* worker, QThread* thread, std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, this, &WorkerRunner::on_thread_finished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void WorkerRunner::request_cancel() {
    if (worker_ && cancel_)
        cancel_();
}

void WorkerRunner::retire() {
    // Called once per terminal signal; a worker emits one, but the handle goes on the first.
    if (QObject* worker = worker_.data()) {
        worker_ = nullptr;
        cancel_ = nullptr;
        worker->deleteLater();
    }
    if (thread_)
        thread_->quit();
}

void WorkerRunner::on_thread_finished() {
    worker_ = nullptr;
    cancel_ = nullptr;
    thread_ = nullptr;
    emit thread_finished();
}

TaskWorker::TaskWorker(std::function<void()> work)
    : work_(std::move(work)) {}

void TaskWorker::run() {
    try {
        work_();
    } catch (...) {
        emit failed(exception_text(std::current_exception()));
        return;
    }
    emit done();
}

} // namespace lichtsieb
