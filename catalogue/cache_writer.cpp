#include "catalogue/cache_writer.h"

#include "catalogue/catalogue_error.h"
#include "catalogue/scan_cache.h"
#include "platform/exception_text.h"

#include <optional>

namespace lichtsieb {

CacheWriter::CacheWriter(CacheConnection& connection)
    : connection_(connection) {
    done_ = thread_.submit([this] { return run(); });
}

CacheWriter::~CacheWriter() {
    finish();
}

void CacheWriter::write(QString path, CacheRow row, qint64 mtime_ns) {
    if (gathering_.empty())
        gathering_.reserve(std::size_t(CACHE_COMMIT_INTERVAL));
    gathering_.push_back({std::move(path), std::move(row), mtime_ns});
    if (int(gathering_.size()) >= CACHE_COMMIT_INTERVAL)
        hand_over();
}

void CacheWriter::hand_over() {
    if (gathering_.empty())
        return;
    std::unique_lock lock(queue_mutex_);
    // Each handed-over portion is a commit's worth, the last one perhaps less.
    queue_changed_.wait(lock, [&] { return int(queue_.size()) * CACHE_COMMIT_INTERVAL < CACHE_WRITE_BACKLOG; });
    queue_.push_back(std::exchange(gathering_, {}));
    lock.unlock();
    queue_changed_.notify_all();
}

std::vector<CacheWriter::Failure> CacheWriter::take_failures() {
    const std::lock_guard lock(queue_mutex_);
    has_failures_.store(false, std::memory_order_release);
    return std::exchange(failures_, {});
}

int CacheWriter::finish() {
    if (!finished_) {
        finished_ = true;
        hand_over();
        {
            const std::lock_guard lock(queue_mutex_);
            closing_ = true;
        }
        queue_changed_.notify_all();
        done_.get();
    }
    const std::lock_guard lock(connection_mutex_);
    return pending_writes_;
}

int CacheWriter::run() {
    for (;;) {
        std::unique_lock lock(queue_mutex_);
        queue_changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty())
            return 0;
        // Taken out only once made, so that the backlog counts the writes being made too.
        const Writes& next = queue_.front();
        lock.unlock();
        for (const Write& write : next)
            make(write);
        lock.lock();
        queue_.pop_front();
        lock.unlock();
        queue_changed_.notify_all();
    }
}

// As the scan writes one file at a time: a failed write leaves the count of pending writes as it
// was, a failed commit leaves it full, so that the next write commits again.
void CacheWriter::make(const Write& write) {
    std::optional<QString> failure;
    {
        const std::lock_guard lock(connection_mutex_);
        try {
            upsert_cache_row(connection_, write.row, write.mtime_ns);
            ++pending_writes_;
            if (pending_writes_ >= CACHE_COMMIT_INTERVAL) {
                connection_.commit();
                pending_writes_ = 0;
            }
        } catch (const CatalogueError& error) {
            failure = error.message();
        } catch (...) {
            failure = exception_text(std::current_exception());
        }
    }
    if (failure) {
        const std::lock_guard lock(queue_mutex_);
        failures_.push_back({write.path, *failure});
        has_failures_.store(true, std::memory_order_release);
    }
}

} // namespace lichtsieb
