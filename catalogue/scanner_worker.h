#pragma once

#include "catalogue/image_record.h"
#include "catalogue/scan_cache.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace lichtsieb {

struct FileStatus;

// Background task behind a scan: lists the image files under the scan folders and turns each
// into an ImageRecord, from the scan cache when unchanged. Runs once, on its own thread.
class ScannerWorker : public QObject {
    Q_OBJECT

public:
    // Turns one file into a record; throws CatalogueError when size or hash cannot be read.
    using RecordAnalyser = std::function<ImageRecord(const QString& path)>;

    ScannerWorker(const QStringList& folders, const std::optional<QStringList>& exclude_folders,
                  QObject* parent = nullptr);
    ~ScannerWorker() override;

    const QStringList& folders() const { return folders_; }
    const QStringList& exclude_folders() const { return exclude_folders_; }

    // Thread-safe; called from the GUI thread while run() goes on.
    void request_cancel();

    // Number of threads that analyse files; 1 analyses one file at a time on the worker's own
    // thread. Defaults to QThread::idealThreadCount(). Set before run().
    void set_analysis_threads(int threads);
    int analysis_threads() const { return analysis_threads_; }
    // Replaces the file analysis (tests count or fail files with it). The analyser must be
    // callable from several threads at once unless one analysis thread is set.
    void set_analyser(RecordAnalyser analyser);
    // Whether each record gets the dHashes of its other orientations. A cached row that lacks
    // them (written without the setting) then counts as changed and its file is analysed again.
    // Set before run().
    void set_orientations(bool orientations);
    bool orientations() const { return orientations_; }
    // How long cache statements wait for a database locked by another instance.
    void set_cache_busy_timeout(std::chrono::milliseconds timeout);

    // Counters of the last run, for the benchmark; read them after the run has ended.
    int cache_hits() const { return cache_hits_; }
    int cache_misses() const { return cache_misses_; }

public slots:
    void run();

signals:
    void log(const QString& text);
    // A file the scan passed over, with the reason; its log line follows at once. Count these, not
    // log lines, since the log's wording is the user's.
    void skipped(const QString& path, const QString& reason);
    void counted(int total);
    void progress(int current, int total);
    void finished(const lichtsieb::ImageRecordList& records);
    void canceled(const lichtsieb::ImageRecordList& records);
    void failed(const QString& trace);

private:
    struct RunState;

    bool stop() const { return stop_requested_.load(std::memory_order_acquire); }
    void run_listed(const QStringList& paths, RunState& state);
    // Takes the cache opened while listing, or opens it now; logs which.
    void open_cache(RunState& state);
    // Whether one scan folder lies inside another, so that some files are listed twice.
    bool folders_overlap() const;
    // Reads the scan cache's rows of the scan folders in bulk, when a cache is open.
    void preload_cache(RunState& state);
    // The cached record of an unchanged file, from the rows read in bulk or from the database.
    std::optional<ImageRecord> look_up(RunState& state, const QString& path, const FileStatus& status);
    // The hit, unless it lacks what this scan makes.
    std::optional<ImageRecord> usable_hit(std::optional<ImageRecord> hit) const;
    // The analyser of cache misses: the one set, or the file analysis with this scan's options.
    RecordAnalyser chosen_analyser(bool guarded) const;
    void analyse_serially(const QStringList& paths, RunState& state);
    void analyse_in_parallel(const QStringList& paths, RunState& state);
    // Keeps a freshly analysed record: appended, counted, written to the cache.
    // A row made ahead is written as it is.
    void keep_analysed(const QString& path, ImageRecord record, qint64 mtime_ns, RunState& state,
                       std::optional<CacheRow> row = std::nullopt);
    // Reports the writes that the cache writer could not make so far.
    void report_write_failures(RunState& state);
    // Waits for the cache writer's writes, reports their failures and takes the connection back.
    void settle_writes(RunState& state);
    void commit_pending(RunState& state);
    void emit_canceled(RunState& state);
    void emit_finished(RunState& state);
    void emit_cache_counts();
    void emit_skipped(const QString& path, const QString& message);

    QStringList folders_;
    QStringList exclude_folders_;
    std::atomic<bool> stop_requested_{false};
    int analysis_threads_;
    RecordAnalyser analyser_;
    bool orientations_ = false;
    std::chrono::milliseconds cache_busy_timeout_;
    int cache_hits_ = 0;
    int cache_misses_ = 0;
};

} // namespace lichtsieb
