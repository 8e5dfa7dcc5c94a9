#pragma once

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace lichtsieb {

namespace detail {

// One task handed to a pool, with its result. Whoever begins it first runs it: a pool thread,
// or the thread that wants the result and finds it not yet begun.
template <typename R>
class PoolTask {
public:
    explicit PoolTask(std::function<R()> task)
        : task_(std::move(task)) {}

    // Runs the task unless it was begun or dropped before.
    void run_if_waiting() {
        std::function<R()> task;
        {
            const std::lock_guard lock(mutex_);
            if (stage_ != Stage::waiting)
                return;
            stage_ = Stage::running;
            task = std::move(task_);
        }
        std::optional<R> value;
        std::exception_ptr failure;
        try {
            value.emplace(task());
        } catch (...) {
            failure = std::current_exception();
        }
        task = nullptr;
        {
            const std::lock_guard lock(mutex_);
            value_ = std::move(value);
            failure_ = failure;
            stage_ = Stage::done;
        }
        done_.notify_all();
    }

    R take() {
        run_if_waiting();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return stage_ == Stage::done; });
        if (failure_)
            std::rethrow_exception(failure_);
        return std::move(*value_);
    }

    // A task not begun yet is not begun any more; a running one is waited for, as it may use
    // what its owner is about to let go.
    void drop() {
        std::function<R()> task;
        std::unique_lock lock(mutex_);
        if (stage_ == Stage::waiting) {
            stage_ = Stage::done;
            task = std::move(task_);
        }
        done_.wait(lock, [&] { return stage_ == Stage::done; });
    }

private:
    enum class Stage { waiting, running, done };
    std::mutex mutex_;
    std::condition_variable done_;
    Stage stage_ = Stage::waiting;
    std::function<R()> task_;
    std::optional<R> value_;
    std::exception_ptr failure_;
};

} // namespace detail

// The result of a task started on a pool. get() never waits for a pool thread to come free: a
// task that no pool thread has begun yet runs on the caller's thread, so a full pool (or one
// whose task waits for another task of it) cannot stall. Letting go of a result drops a task not
// yet begun and waits for a running one.
template <typename R>
class PoolResult {
public:
    PoolResult() = default;
    explicit PoolResult(std::shared_ptr<detail::PoolTask<R>> task)
        : task_(std::move(task)) {}
    PoolResult(PoolResult&& other) noexcept = default;
    PoolResult& operator=(PoolResult&& other) noexcept {
        if (this != &other) {
            release();
            task_ = std::move(other.task_);
        }
        return *this;
    }
    PoolResult(const PoolResult&) = delete;
    PoolResult& operator=(const PoolResult&) = delete;
    ~PoolResult() { release(); }

    bool valid() const { return task_ != nullptr; }
    // The task's value, or what it threw; once.
    R get() {
        const std::shared_ptr<detail::PoolTask<R>> task = std::move(task_);
        return task->take();
    }

private:
    void release() noexcept {
        if (task_)
            task_->drop();
        task_.reset();
    }

    std::shared_ptr<detail::PoolTask<R>> task_;
};

// Threads for CPU-parallel work. Every part of the program that spreads work over the cores
// does it through a pool of this kind, so that sizing, waiting and failures work one way.
class WorkPool {
public:
    // At most `threads` threads (at least one), started as tasks come.
    explicit WorkPool(int threads);
    // Waits for every task started.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int thread_count() const { return pool_.maxThreadCount(); }

    // Runs `task` on a pool thread; tasks of higher priority are begun first. The task must
    // contain its own failures.
    void start(std::function<void()> task, int priority = 0);

    // Runs `task` on a pool thread and hands back its value (see PoolResult).
    template <typename Task>
    PoolResult<std::invoke_result_t<Task&>> submit(Task task, int priority = 0) {
        using R = std::invoke_result_t<Task&>;
        static_assert(!std::is_void_v<R>, "a submitted task gives a value");
        auto shared = std::make_shared<detail::PoolTask<R>>(std::function<R()>(std::move(task)));
        start([shared] { shared->run_if_waiting(); }, priority);
        return PoolResult<R>(shared);
    }

    // Waits until every task started so far has ended.
    void wait_for_done();

private:
    QThreadPool pool_;
};

// The process's pool for single tasks that run beside the caller's own work (an opening of the
// scan cache while the files are listed); sized for a few at a time whatever the core count.
WorkPool& side_pool();

// Runs `task` beside the caller, on the side pool.
template <typename Task>
PoolResult<std::invoke_result_t<Task&>> run_beside(Task task) {
    return side_pool().submit(std::move(task));
}

// Runs work(begin, end) over [0, count) in portions of `portion` items on up to `thread_count`
// threads (the calling one included) and returns when all are done. The first exception thrown
// by any portion is rethrown here, after every thread has stopped. The calling thread takes
// portions too, so the work ends even when no other thread could be had.
template <typename Work>
void parallel_for(std::int64_t count, std::int64_t portion, unsigned thread_count, const Work& work) {
    if (count <= 0)
        return;
    portion = std::max<std::int64_t>(1, portion);
    const std::int64_t portions = (count + portion - 1) / portion;
    if (thread_count <= 1 || portions == 1) {
        for (std::int64_t begin = 0; begin < count; begin += portion)
            work(begin, std::min(count, begin + portion));
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::int64_t index = next.fetch_add(1);
            if (index >= portions)
                return;
            const std::int64_t begin = index * portion;
            try {
                work(begin, std::min(count, begin + portion));
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    };
    {
        const int helpers = int(std::min<std::int64_t>(thread_count, portions)) - 1;
        WorkPool pool(helpers);
        for (int k = 0; k < helpers; ++k)
            pool.start(run);
        run();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lichtsieb
