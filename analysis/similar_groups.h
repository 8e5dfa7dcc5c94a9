#pragma once

#include "analysis/group.h"
#include "analysis/similarity_buckets.h"
#include "catalogue/image_record.h"

#include <QString>

#include <functional>

namespace lichtsieb {

using SimilarProgressCallback = std::function<void(int current, int total)>;
using SimilarLogCallback = std::function<void(const QString& text)>;

// How the candidates of one bucket are found. Both give every member within the threshold;
// Automatic picks the cheaper one per bucket from its size and the threshold.
enum class CandidateSearch {
    Automatic,
    Scan,       // compare with every member
    MultiIndex, // exact-match tables over disjoint bit chunks (pigeonhole rule)
};

// The instruction set of the distance loops. Automatic takes the best one the processor runs;
// the others exist so that every variant can be run and compared on one machine.
enum class HammingKernel {
    Automatic,
    Avx512,   // AVX-512 with VPOPCNTDQ, eight distances per instruction
    Popcnt,   // the scalar popcnt instruction
    Portable, // plain C++, any processor
};

// Whether this processor can run `kernel` (Automatic and Portable always).
bool hamming_kernel_available(HammingKernel kernel);

struct SimilarSearchOptions {
    CandidateSearch method = CandidateSearch::Automatic;
    int thread_count = 0; // 0: as many as the machine has, for inputs large enough to pay off
    // A kernel the processor cannot run is replaced by the portable one.
    HammingKernel kernel = HammingKernel::Automatic;
};

// Groups the records whose dHashes lie within the threshold of each other, chained through
// union-find. A record is compared with the records of its own aspect bucket in the resolution
// buckets two below to two above its own; pairs with the same content, incompatible aspect
// ratios or incompatible resolutions are never linked. Progress (position + 1, total) is
// reported on the calling thread in position order, for every 25th position and the last one;
// the log receives the start and end lines. Fewer than two records with a dHash: no groups, no
// log, no progress. The result equals find_similar_groups_with_trees for the same input.
GroupList find_similar_groups(const ImageRecordList& records, int threshold = DEFAULT_SIMILAR_HASH_THRESHOLD,
                              const SimilarProgressCallback& progress = {},
                              const SimilarLogCallback& log = {}, const SimilarSearchOptions& options = {});

} // namespace lichtsieb
