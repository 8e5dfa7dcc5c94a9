#include "catalogue/scanner_worker.h"

#include "catalogue/analysis_batch.h"
#include "catalogue/build_record.h"
#include "catalogue/cache_writer.h"
#include "catalogue/catalogue_error.h"
#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/image_file_listing.h"
#include "catalogue/paths.h"
#include "catalogue/scan_cache.h"
#include "catalogue/work_pool.h"
#include "platform/exception_text.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "platform/native_stderr.h"

#include <QHash>
#include <QThread>

#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <typeinfo>

namespace lichtsieb {

namespace {

// The message of the failure being handled; a catalogue error keeps its own text, whose paths may
// carry bytes that its UTF-8 form cannot.
QString current_failure_message() {
    try {
        throw;
    } catch (const CatalogueError& error) {
        return error.message();
    } catch (...) {
        return exception_text(std::current_exception());
    }
}

// The text of `failed`: where the run was, what went wrong and of which kind.
QString format_trace(const char* stage, const QString& type, const QString& message) {
    return QStringLiteral("Scan fehlgeschlagen (ScannerWorker::run, %1)\n%2: %3")
        .arg(QString::fromUtf8(stage), type, message);
}

// The status a file must have before it is read: anything but a regular file (a named pipe or
// a device behind an image name) could block the scan or never end.
FileStatus read_status_for_analysis(const QString& path) {
    QString error;
    std::optional<FileStatus> status = read_file_status(path, &error);
    if (!status)
        throw CatalogueError(error);
    if (!status->is_regular_file)
        throw CatalogueError(QStringLiteral("Keine reguläre Datei"));
    return *status;
}

// A file's status as read ahead of its turn, or why it could not be read.
struct StatusOutcome {
    std::optional<FileStatus> status;
    QString error;
    // Taken from the cache's rows read in bulk, when those cover the file.
    std::optional<ImageRecord> hit;
    bool looked_up = false;
};

StatusOutcome read_status_contained(const QString& path) {
    try {
        return {read_status_for_analysis(path), {}, std::nullopt, false};
    } catch (...) {
        return {std::nullopt, current_failure_message(), std::nullopt, false};
    }
}

AnalysisBatch::Outcome analyse_contained(const ScannerWorker::RecordAnalyser& analyser, const QString& path) {
    try {
        AnalysisBatch::Outcome outcome{analyser(path), {}, std::nullopt};
        outcome.row = cache_row_of(*outcome.record);
        return outcome;
    } catch (...) {
        return {std::nullopt, current_failure_message(), std::nullopt};
    }
}

} // namespace

struct ScannerWorker::RunState {
    // Opened while the files are listed; taken by open_cache, otherwise joined when the run ends.
    PoolResult<std::optional<EarlyCacheRead>> early_cache;
    std::optional<CacheConnection> cache;
    // The cache's rows below the scan folders, when they could be read in bulk.
    std::optional<CachedRows> cached_rows;
    // Writes to the cache while files are analysed on a pool; holds the connection meanwhile.
    std::optional<CacheWriter> writer;
    ImageRecordList records;
    int pending_writes = 0;
    int total = 0;
    const char* stage = "Dateiliste";
};

ScannerWorker::ScannerWorker(const QStringList& folders, const std::optional<QStringList>& exclude_folders,
                             QObject* parent)
    : QObject(parent)
    , analysis_threads_(QThread::idealThreadCount())
    , cache_busy_timeout_(CACHE_BUSY_TIMEOUT) {
    qRegisterMetaType<lichtsieb::ImageRecordList>("lichtsieb::ImageRecordList");
    folders_.reserve(folders.size());
    for (const QString& folder : folders)
        folders_.append(normalize_path(folder));
    if (exclude_folders) {
        exclude_folders_.reserve(exclude_folders->size());
        for (const QString& folder : *exclude_folders)
            exclude_folders_.append(normalize_path(folder));
    }
}

ScannerWorker::~ScannerWorker() = default;

void ScannerWorker::request_cancel() {
    stop_requested_.store(true, std::memory_order_release);
}

void ScannerWorker::set_analysis_threads(int threads) {
    analysis_threads_ = std::max(1, threads);
}

void ScannerWorker::set_analyser(RecordAnalyser analyser) {
    analyser_ = std::move(analyser);
}

void ScannerWorker::set_cache_busy_timeout(std::chrono::milliseconds timeout) {
    cache_busy_timeout_ = timeout;
}

void ScannerWorker::run() {
    cache_hits_ = 0;
    cache_misses_ = 0;
    RunState state;
    if (!stop()) {
        try {
            // Anything but a sound, existing cache (no cache yet, a damaged or failing one, rows
            // whose reading needs the count of files) is left to open_cache, which then opens,
            // replaces or reads as it always did and reports it in its order.
            state.early_cache = run_beside([folders = folders_, read_rows = !folders_overlap(),
                                            timeout = cache_busy_timeout_] {
                return open_existing_cache_and_read(folders, read_rows, timeout);
            });
        } catch (...) {
            // No thread to spare: the run opens the cache itself.
        }
    }
    try {
        QStringList paths;
        {
            ImageFileIterator listing = iter_image_files(folders_, exclude_folders_, stop_requested_);
            while (std::optional<QString> path = listing.next()) {
                paths.append(std::move(*path));
                if (stop())
                    break;
            }
        }
        if (stop()) {
            emit log(QStringLiteral("Scan-Abbruch angefordert. Dateiliste wird nicht weiter aufgebaut."));
            emit canceled({});
        } else {
            run_listed(paths, state);
        }
    } catch (const std::exception& error) {
        emit failed(format_trace(state.stage, exception_type_name(typeid(error)), current_failure_message()));
    } catch (...) {
        emit failed(format_trace(state.stage, QStringLiteral("unbekannt"), current_failure_message()));
    }
    // Last act of every run; uncommitted writes are discarded by the database.
    state.writer.reset();
    state.cache.reset();
}

void ScannerWorker::run_listed(const QStringList& paths, RunState& state) {
    state.total = int(paths.size());
    emit counted(state.total);
    emit log(QStringLiteral("%1 Bilddateien gefunden.").arg(state.total));

    state.records.reserve(paths.size());
    if (analysis_threads_ <= 1)
        analyse_serially(paths, state);
    else
        analyse_in_parallel(paths, state);
}

void ScannerWorker::open_cache(RunState& state) {
    state.stage = "Scan-Cache";
    std::optional<EarlyCacheRead> early = state.early_cache.valid() ? state.early_cache.get() : std::nullopt;
    if (early) {
        state.cache.emplace(std::move(early->connection));
        state.cached_rows = std::move(early->rows);
        emit log(QStringLiteral("Scan-Cache aktiv: %1").arg(state.cache->path()));
    } else {
        try {
            state.cache.emplace(open_cache_connection(cache_busy_timeout_));
            if (state.cache->damaged_backup())
                emit log(QStringLiteral("Scan-Cache war beschädigt und wurde neu angelegt: %1")
                             .arg(state.cache->path()));
            emit log(QStringLiteral("Scan-Cache aktiv: %1").arg(state.cache->path()));
            if (const QString marks = carried_marks_log_line(*state.cache); !marks.isEmpty())
                emit log(marks);
        } catch (const std::exception&) {
            state.cache.reset();
            emit log(
                QStringLiteral("Scan-Cache konnte nicht geöffnet werden. Es wird ohne Cache gearbeitet: %1")
                    .arg(current_failure_message()));
        }
    }
    state.stage = "Analyse";
}

bool ScannerWorker::folders_overlap() const {
    // By text on purpose: cache rows are keyed by the path text, so only a path listed twice under
    // one spelling needs the second lookup to see the first one's write. The same folder under two
    // spellings gives two rows and two keys.
    for (qsizetype i = 0; i < folders_.size(); ++i) {
        for (qsizetype j = 0; j < folders_.size(); ++j) {
            if (i != j && is_subpath(folders_[i], folders_[j]))
                return true;
        }
    }
    return false;
}

void ScannerWorker::preload_cache(RunState& state) {
    // Overlapping scan folders list some files twice, and the second lookup must see what the
    // first one's analysis wrote; those scans ask the database file by file.
    if (!state.cache || state.cached_rows || folders_overlap())
        return;
    try {
        state.cached_rows = read_cached_rows_below(*state.cache, folders_, state.total);
    } catch (const std::exception&) {
        // Nothing is lost: every lookup then asks the database itself, and a failure there is
        // reported for its file as before.
        state.cached_rows.reset();
    }
}

std::optional<ImageRecord> ScannerWorker::look_up(RunState& state, const QString& path,
                                                  const FileStatus& status) {
    if (state.cached_rows && state.cached_rows->covers(path))
        return usable_hit(state.cached_rows->take(path, status.size, status.mtime_ns));
    if (state.writer) {
        return usable_hit(state.writer->with_connection([&](CacheConnection& connection) {
            return get_cached_record(connection, path, status.size, status.mtime_ns);
        }));
    }
    return usable_hit(get_cached_record(*state.cache, path, status.size, status.mtime_ns));
}

std::optional<ImageRecord> ScannerWorker::usable_hit(std::optional<ImageRecord> hit) const {
    // A file without a dHash has no orientations to make either.
    if (hit && orientations_ && hit->dhash && !hit->orientation_dhashes)
        return std::nullopt;
    return hit;
}

ScannerWorker::RecordAnalyser ScannerWorker::chosen_analyser(bool guarded) const {
    if (analyser_)
        return analyser_;
    const RecordOptions options{orientations_};
    if (guarded)
        return [options](const QString& path) { return build_record(path, options); };
    return [options](const QString& path) { return build_record_unguarded(path, options); };
}

void ScannerWorker::set_orientations(bool orientations) {
    orientations_ = orientations;
}

void ScannerWorker::emit_skipped(const QString& path, const QString& message) {
    emit skipped(path, message);
    emit log(QStringLiteral("Übersprungen: %1 -> %2").arg(displayable_path(path), message));
}

void ScannerWorker::commit_pending(RunState& state) {
    if (state.cache && state.pending_writes > 0) {
        state.cache->commit();
        state.pending_writes = 0;
    }
}

void ScannerWorker::emit_canceled(RunState& state) {
    state.stage = "Abbruch";
    settle_writes(state);
    commit_pending(state);
    emit log(QStringLiteral("Scan vorzeitig abgebrochen. %1 Bilddatei(en) wurden bereits analysiert.")
                 .arg(state.records.size()));
    emit_cache_counts();
    emit canceled(state.records);
}

void ScannerWorker::emit_finished(RunState& state) {
    state.stage = "Abschluss";
    settle_writes(state);
    commit_pending(state);
    emit_cache_counts();
    emit finished(state.records);
}

void ScannerWorker::emit_cache_counts() {
    emit log(QStringLiteral("Scan-Cache: %1 unverändert aus Cache, %2 neu oder geändert analysiert.")
                 .arg(cache_hits_)
                 .arg(cache_misses_));
}

void ScannerWorker::keep_analysed(const QString& path, ImageRecord record, qint64 mtime_ns, RunState& state,
                                  std::optional<CacheRow> row) {
    state.records.append(std::move(record));
    ++cache_misses_;
    if (state.writer) {
        state.writer->write(path, row ? std::move(*row) : cache_row_of(state.records.back()), mtime_ns);
    } else if (state.cache) {
        upsert_cached_record(*state.cache, state.records.back(), mtime_ns);
        ++state.pending_writes;
        if (state.pending_writes >= CACHE_COMMIT_INTERVAL) {
            state.cache->commit();
            state.pending_writes = 0;
        }
    }
}

void ScannerWorker::report_write_failures(RunState& state) {
    if (!state.writer || !state.writer->has_failures())
        return;
    for (const CacheWriter::Failure& failure : state.writer->take_failures())
        emit_skipped(failure.path, failure.message);
}

void ScannerWorker::settle_writes(RunState& state) {
    if (!state.writer)
        return;
    state.pending_writes = state.writer->finish();
    report_write_failures(state);
    state.writer.reset();
}

void ScannerWorker::analyse_serially(const QStringList& paths, RunState& state) {
    const RecordAnalyser analyser = chosen_analyser(true);
    open_cache(state);
    preload_cache(state);
    for (int index = 1; index <= state.total; ++index) {
        if (stop()) {
            emit_canceled(state);
            return;
        }
        emit progress(index, state.total);
        const QString& path = paths[index - 1];
        try {
            const FileStatus status = read_status_for_analysis(path);
            if (state.cache) {
                if (std::optional<ImageRecord> hit = look_up(state, path, status)) {
                    hit->identity = status.identity;
                    hit->mtime_ns = status.mtime_ns;
                    state.records.append(std::move(*hit));
                    ++cache_hits_;
                    continue;
                }
            }
            ImageRecord record = analyser(path);
            record.identity = status.identity;
            record.mtime_ns = status.mtime_ns;
            keep_analysed(path, std::move(record), status.mtime_ns, state);
        } catch (...) {
            emit_skipped(path, current_failure_message());
        }
    }
    emit_finished(state);
}

namespace {

// One listed file between its look-ahead (status, cache lookup, analysis on the pool) and its
// turn to be reported.
// Reads the statuses of the listed files on the pool, a block of files per task, ahead of the
// files' turns: on a rescan the status call is most of the cost of a file, and the calls of
// different files do not wait for each other.
class StatusPrefetch {
public:
    // The cache's rows in bulk (or none), once they are read: the blocks' lookups wait for them,
    // their status calls do not.
    using RowsReady = std::shared_future<CachedRows*>;

    // The rows must outlive the prefetch and be used for nothing else meanwhile. Blocks are
    // small enough that a short list is still read on every thread.
    StatusPrefetch(const QStringList& paths, WorkPool& pool, std::shared_ptr<std::atomic<bool>> abandoned,
                   int threads, RowsReady rows)
        : paths_(paths)
        , rows_(std::move(rows))
        , pool_(pool)
        , abandoned_(std::move(abandoned))
        , block_(std::clamp(int(paths.size()) / (4 * std::max(1, threads)), 16, 512))
        , blocks_ahead_(2 * threads)
        , blocks_((int(paths.size()) + block_ - 1) / block_) {}

    // Starts the blocks up to `blocks_ahead` past the block of `index`.
    void start_ahead(int index) {
        const int last = std::min(int(blocks_.size()) - 1, index / block_ + blocks_ahead_);
        for (; next_block_ <= last; ++next_block_) {
            const int begin = next_block_ * block_;
            const int end = std::min(int(paths_.size()), begin + block_);
            // Ahead of analyses in the queue: a file's analysis waits for its status anyway.
            blocks_[next_block_] = pool_.submit([this, begin, end] { return read_block(begin, end); }, 1);
        }
    }

    // The status of the file at `index`; files are taken in listing order.
    StatusOutcome take(int index) {
        start_ahead(index);
        const int block = index / block_;
        if (block != current_block_) {
            current_ = blocks_[block].get();
            current_block_ = block;
        }
        const std::size_t offset = std::size_t(index % block_);
        // An abandoned block read nothing; its files are not reported any more.
        if (offset >= current_.size())
            return {std::nullopt, QStringLiteral("Abgebrochen"), std::nullopt, false};
        return std::move(current_[offset]);
    }

private:
    std::vector<StatusOutcome> read_block(int begin, int end) const {
        std::vector<StatusOutcome> statuses;
        if (abandoned_->load())
            return statuses;
        statuses.reserve(std::size_t(end - begin));
        for (int i = begin; i < end; ++i)
            statuses.push_back(read_status_contained(paths_[i]));
        CachedRows* rows = rows_.get();
        if (!rows)
            return statuses;
        for (int i = begin; i < end; ++i) {
            StatusOutcome& outcome = statuses[std::size_t(i - begin)];
            if (outcome.status && rows->covers(paths_[i])) {
                outcome.hit = rows->take(paths_[i], outcome.status->size, outcome.status->mtime_ns);
                outcome.looked_up = true;
            }
        }
        return statuses;
    }

    const QStringList& paths_;
    RowsReady rows_;
    WorkPool& pool_;
    std::shared_ptr<std::atomic<bool>> abandoned_;
    const int block_;
    const int blocks_ahead_;
    std::vector<PoolResult<std::vector<StatusOutcome>>> blocks_;
    int next_block_ = 0;
    int current_block_ = -1;
    std::vector<StatusOutcome> current_;
};

// Hands the bulk rows to the waiting blocks once, also when the run leaves early, so that no
// block waits for ever while the pool is drained.
class RowsHandOver {
public:
    StatusPrefetch::RowsReady future() { return promise_.get_future().share(); }
    void hand_over(CachedRows* rows) {
        if (!handed_) {
            handed_ = true;
            promise_.set_value(rows);
        }
    }
    ~RowsHandOver() { hand_over(nullptr); }

private:
    std::promise<CachedRows*> promise_;
    bool handed_ = false;
};

struct PendingFile {
    QString error; // status or lookup failure: reported as skipped
    std::optional<FileStatus> status;
    std::optional<ImageRecord> hit;
    std::shared_ptr<AnalysisBatch> batch; // set for a file that the pool analyses
    int offset = 0;                       // its place in the batch
};

} // namespace

// The same observable run as analyse_serially: status reads, cache lookups, reports, cache
// writes and commits stay on this thread and in listing order; only the analysis of cache
// misses runs ahead on the pool, in batches of files, within a bounded window of files.
void ScannerWorker::analyse_in_parallel(const QStringList& paths, RunState& state) {
    const RecordAnalyser analyser = chosen_analyser(false);
    const AnalysisBatch::Analyser contained = [&analyser](const QString& path) {
        return analyse_contained(analyser, path);
    };
    const int threads = analysis_threads_;
    // Batches handed to the pool and not yet reported: one running and one waiting per thread.
    const int max_in_flight = 2 * threads;
    const int max_ahead = std::max(64, max_in_flight * ANALYSIS_BATCH_FILES);

    // The guard spans the whole phase, since files are decoded on several threads at once.
    const suppress_native_stderr quiet_stderr;
    // Set when the results of files not yet reported are no longer wanted.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    WorkPool pool(threads);
    // Statuses are read on the pool while the cache rows are read here.
    RowsHandOver rows_ready;
    StatusPrefetch statuses(paths, pool, abandoned, threads, rows_ready.future());
    // Declared after everything the pool's tasks use: on any exit, queued tasks are skipped,
    // waiting blocks are released and running tasks finish before any of it goes away.
    struct Drain {
        std::shared_ptr<std::atomic<bool>> abandoned;
        RowsHandOver& rows_ready;
        WorkPool& pool;
        ~Drain() {
            abandoned->store(true);
            rows_ready.hand_over(nullptr);
            pool.wait_for_done();
        }
    } drain{abandoned, rows_ready, pool};
    // The first statuses are read while the cache is still being opened.
    statuses.start_ahead(0);
    open_cache(state);
    preload_cache(state);
    rows_ready.hand_over(state.cached_rows ? &*state.cached_rows : nullptr);
    // With the rows read in bulk the lookups seldom need the database, which is then left to a
    // writer of its own: the writes no longer hold up the reports of the files after them.
    if (state.cache && state.cached_rows)
        state.writer.emplace(*state.cache);

    std::deque<PendingFile> window; // files cursor .. next_ahead - 1
    int next_ahead = 0;
    int in_flight = 0;
    int batches_started = 0;
    // Misses gathered for the next batch; handed out when full, or when its first file's turn
    // comes.
    std::shared_ptr<AnalysisBatch> gathering;
    // Paths whose analysis is pending: a later file with the same path (two scan folders that
    // overlap) must see the cache after that analysis was written, as it would one at a time.
    // Without overlapping folders no path comes twice.
    const bool paths_repeat = folders_overlap();
    QHash<QString, int> unwritten;

    const auto hand_out = [&] {
        if (!gathering)
            return;
        // Image libraries are set up on the first miss only: a rescan never needs them.
        if (batches_started == 0 && !analyser_)
            prepare_image_analysis();
        pool.start([batch = std::move(gathering), abandoned, &contained] { batch->run(contained, *abandoned); });
        gathering.reset();
        ++in_flight;
        ++batches_started;
    };

    const auto look_ahead = [&](int cursor) {
        while (next_ahead < state.total && next_ahead - cursor < max_ahead && in_flight < max_in_flight) {
            const QString& path = paths[next_ahead];
            if (paths_repeat && next_ahead > cursor && unwritten.contains(path))
                break;
            PendingFile file;
            StatusOutcome status = statuses.take(next_ahead);
            try {
                file.status = std::move(status.status);
                if (!file.status)
                    throw CatalogueError(status.error);
                if (status.looked_up)
                    file.hit = usable_hit(std::move(status.hit));
                else if (state.cache)
                    file.hit = look_up(state, path, *file.status);
            } catch (...) {
                file.error = current_failure_message();
                file.status.reset();
            }
            if (file.status && !file.hit) {
                if (gathering && !gathering->fits(file.status->size))
                    hand_out();
                if (!gathering)
                    gathering = std::make_shared<AnalysisBatch>(analysis_batch_limit(batches_started));
                file.batch = gathering;
                file.offset = gathering->add(path, file.status->size);
                if (paths_repeat)
                    unwritten.insert(path, next_ahead);
                if (gathering->full())
                    hand_out();
            }
            window.push_back(std::move(file));
            ++next_ahead;
        }
    };

    for (int cursor = 0; cursor < state.total; ++cursor) {
        if (stop()) {
            abandoned->store(true);
            emit_canceled(state);
            return;
        }
        look_ahead(cursor);
        emit progress(cursor + 1, state.total);
        const QString& path = paths[cursor];
        PendingFile file = std::move(window.front());
        window.pop_front();
        try {
            if (!file.status) {
                emit_skipped(path, file.error);
            } else if (file.hit) {
                file.hit->identity = file.status->identity;
                file.hit->mtime_ns = file.status->mtime_ns;
                state.records.append(std::move(*file.hit));
                ++cache_hits_;
            } else {
                if (file.batch == gathering)
                    hand_out();
                AnalysisBatch::Outcome outcome = file.batch->take(file.offset);
                if (file.offset == file.batch->size() - 1)
                    --in_flight;
                if (paths_repeat && unwritten.value(path, -1) == cursor)
                    unwritten.remove(path);
                if (!outcome.record) {
                    emit_skipped(path, outcome.error);
                } else {
                    outcome.record->identity = file.status->identity;
                    outcome.record->mtime_ns = file.status->mtime_ns;
                    keep_analysed(path, std::move(*outcome.record), file.status->mtime_ns, state,
                                  std::move(outcome.row));
                }
            }
        } catch (...) {
            emit_skipped(path, current_failure_message());
        }
        report_write_failures(state);
    }
    emit_finished(state);
}

} // namespace lichtsieb
