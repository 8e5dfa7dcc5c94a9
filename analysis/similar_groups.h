#pragma once

#include "analysis/group.h"
#include "analysis/hamming_index.h"
#include "analysis/similarity_buckets.h"
#include "catalogue/dismissed_pairs.h"
#include "catalogue/image_record.h"

#include <QString>

#include <functional>

namespace lichtsieb {

using SimilarProgressCallback = std::function<void(int current, int total)>;
using SimilarLogCallback = std::function<void(const QString& text)>;

struct SimilarSearchOptions {
    CandidateSearch method = CandidateSearch::Automatic;
    int thread_count = 0; // 0: as many as the machine has, for inputs large enough to pay off
    // A kernel the processor cannot run is replaced by the portable one.
    HammingKernel kernel = HammingKernel::Automatic;
    // Turned and mirrored copies too: two records are also similar when one's dHash lies within
    // the threshold of a hash of the other's turned or mirrored frame (orientation_dhashes), the
    // buckets and the aspect test taken of that frame.
    bool orientations = false;
    // Pairs of contents marked "Kein Duplikat": two records of such contents are never linked,
    // though each may still join the others it is similar to.
    DismissedPairs dismissed{};
};

// Groups the records whose dHashes lie within the threshold of each other, chained through
// union-find. A record is compared with the records of its own aspect bucket in the resolution
// buckets two below to two above its own; pairs with the same content, dismissed pairs of
// contents, incompatible aspect ratios or incompatible resolutions are never linked. Progress (position + 1,
// total) is reported on the calling thread in position order, for every 25th position and the last one; the
// log receives the start and end lines. Fewer than two records with a dHash: no groups, no log, no progress.
// Without orientations the result equals find_similar_groups_with_trees for the same input.
GroupList find_similar_groups(const ImageRecordList& records, int threshold = DEFAULT_SIMILAR_HASH_THRESHOLD,
                              const SimilarProgressCallback& progress = {},
                              const SimilarLogCallback& log = {}, const SimilarSearchOptions& options = {});

} // namespace lichtsieb
