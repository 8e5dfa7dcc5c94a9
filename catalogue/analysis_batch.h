#pragma once

#include "catalogue/image_record.h"
#include "catalogue/scan_cache.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lichtsieb {

// The most files and bytes of one batch once the first batches have been handed out. A file of
// ANALYSIS_BATCH_BYTES or more forms a batch of its own, so large photos still spread over all
// threads; tiny files go together, so that waking a thread costs little beside their analysis.
inline constexpr int ANALYSIS_BATCH_FILES = 64;
inline constexpr qint64 ANALYSIS_BATCH_BYTES = qint64(2) << 20;

struct AnalysisBatchLimit {
    int files;
    qint64 bytes;
};

// The limit of the batch after `batches_before` others: the first batches are small (1, 2, 4 ...
// files), so the first results, progress and a cancel come soon.
AnalysisBatchLimit analysis_batch_limit(int batches_before);

// Several files that one pool task analyses in listing order. Each file's outcome can be taken
// as soon as it is ready, while the task goes on with the next one.
class AnalysisBatch {
public:
    struct Outcome {
        std::optional<ImageRecord> record;
        QString error; // why the file has no record
        // The record's cache row, made on the pool beside the analysis.
        std::optional<CacheRow> row;
    };
    // Analyses one file; contains its own failures.
    using Analyser = std::function<Outcome(const QString& path)>;

    explicit AnalysisBatch(AnalysisBatchLimit limit)
        : limit_(limit) {}

    // Whether a file of `bytes` still fits; an empty batch takes any file.
    bool fits(qint64 bytes) const;
    bool full() const;
    // Adds a file and returns its offset in the batch. Not after run() has started.
    int add(const QString& path, qint64 bytes);
    int size() const { return int(paths_.size()); }

    // On the pool: analyses the files in order. Once
    // `abandoned` is set no further file is begun; the rest get empty outcomes.
    void run(const Analyser& analyser, const std::atomic<bool>& abandoned);
    // Waits until the file at `offset` is done and moves its outcome out (once per file). The
    // waiter is woken for its own file only, not for every file the batch finishes.
    Outcome take(int offset);

private:
    void publish(std::size_t offset, Outcome outcome);

    AnalysisBatchLimit limit_;
    std::vector<QString> paths_;
    qint64 bytes_ = 0;
    std::vector<Outcome> outcomes_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t done_ = 0;
    std::size_t wanted_ = 0; // files done that the waiter waits for; 0 while nobody waits
};

} // namespace lichtsieb
