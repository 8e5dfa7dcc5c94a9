#pragma once

#include "catalogue/scan_cache.h"
#include "catalogue/work_pool.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace lichtsieb {

// The most writes handed to a CacheWriter and not yet committed, besides the ones it gathers
// for its next hand-over: the scan waits beyond it, so that a crash loses a bounded number of
// rows.
inline constexpr int CACHE_WRITE_BACKLOG = 2 * CACHE_COMMIT_INTERVAL;

// Writes a scan's analysed records into its cache on a thread of its own, in the order handed
// over, and commits every CACHE_COMMIT_INTERVAL writes, so that the scan's own thread goes on
// reporting files meanwhile. Writes go over a commit's worth at a time, so that the two threads
// wake each other once per commit, not once per file. The connection is used by nobody else
// while the writer lives except through with_connection().
class CacheWriter {
public:
    // A write or periodic commit that failed: the file it was for and the database's message.
    struct Failure {
        QString path;
        QString message;
    };

    explicit CacheWriter(CacheConnection& connection);
    // Waits for the writes handed over.
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    // Gathers a record's write; hands the gathered ones over once they fill a commit, and waits
    // while CACHE_WRITE_BACKLOG writes are handed over and not yet committed.
    void write(QString path, CacheRow row, qint64 mtime_ns);
    // Whether failures wait to be taken; cheap enough to ask after every file.
    bool has_failures() const { return has_failures_.load(std::memory_order_acquire); }
    // The failures so far, each once, in the order of their writes.
    std::vector<Failure> take_failures();
    // Waits until every write handed over is made and ends the thread. Returns the writes not
    // yet committed, whose transaction stays open for the caller to commit.
    int finish();

    // Runs `use` with the connection between two writes.
    template <typename Use>
    auto with_connection(Use use) {
        const std::lock_guard lock(connection_mutex_);
        return use(connection_);
    }

private:
    struct Write {
        QString path; // as listed, for the report of a failure
        CacheRow row;
        qint64 mtime_ns = 0;
    };

    using Writes = std::vector<Write>;

    void hand_over();
    int run();
    void make(const Write& write);

    CacheConnection& connection_;
    std::mutex connection_mutex_;
    int pending_writes_ = 0; // guarded by connection_mutex_

    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    Writes gathering_; // the scan's thread's only
    std::deque<Writes> queue_;
    bool closing_ = false;
    std::vector<Failure> failures_;
    std::atomic<bool> has_failures_{false};

    WorkPool thread_{1};
    PoolResult<int> done_;
    bool finished_ = false;
};

} // namespace lichtsieb
