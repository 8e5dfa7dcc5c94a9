/*
 * Gathers files up to a count and byte limit, analyses them in order, and lets a taker on another
 * thread collect each outcome once it is published. Adding must end before the run starts, because
 * the run reads paths_ without the lock; mutex_ guards outcomes_, done_ and wanted_.
 */
#include "catalogue/analysis_batch.h"

#include <algorithm>

namespace lichtsieb {

AnalysisBatchLimit analysis_batch_limit(int batches_before) {
    const int doublings = std::clamp(batches_before, 0, 30);
    // With 3 batches before, 1 << 3 allows at most 8 files; the clamp to 30 keeps the shift within
    // int.
    const int files = std::min(ANALYSIS_BATCH_FILES, 1 << doublings);
    return {files, ANALYSIS_BATCH_BYTES};
}

bool AnalysisBatch::fits(qint64 bytes) const {
    // An empty batch accepts even a file above the byte limit, which would otherwise fit nowhere.
    return paths_.empty() || (!full() && bytes_ + bytes <= limit_.bytes);
}

bool AnalysisBatch::full() const {
    return int(paths_.size()) >= limit_.files || bytes_ >= limit_.bytes;
}

int AnalysisBatch::add(const QString& path, qint64 bytes) {
    paths_.push_back(path);
    bytes_ += std::max<qint64>(0, bytes);
    return int(paths_.size()) - 1;
}

void AnalysisBatch::run(const Analyser& analyser, const std::atomic<bool>& abandoned) {
    {
        const std::lock_guard lock(mutex_);
        outcomes_.resize(paths_.size());
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (abandoned.load()) {
            // Empty outcomes for the rest release a taker still waiting for one of them.
            for (; i < paths_.size(); ++i)
                publish(i, {});
            return;
        }
        publish(i, analyser(paths_[i]));
    }
}

void AnalysisBatch::publish(std::size_t offset, Outcome outcome) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        outcomes_[offset] = std::move(outcome);
        done_ = offset + 1;
        // Outcomes before the awaited one wake nobody.
        wake = wanted_ > 0 && done_ >= wanted_;
    }
    if (wake)
        ready_.notify_one();
}

AnalysisBatch::Outcome AnalysisBatch::take(int offset) {
    const std::size_t needed = std::size_t(offset) + 1;
    std::unique_lock lock(mutex_);
    if (done_ < needed) {
        wanted_ = needed;
        ready_.wait(lock, [&] { return done_ >= wanted_; });
        wanted_ = 0;
    }
    return std::move(outcomes_[std::size_t(offset)]);
}

} // namespace lichtsieb
