/*
 * Finds the stored 64-bit hashes within a fixed number of differing bits of a query. The
 * constructor compares the estimated cost of a linear scan with that of tables over 4 to 16 bit
 * chunks, and builds the tables only if they win or are demanded. From then on, a non-empty
 * chunks_ sends search to the probe loops, an empty one to the scan over hashes_ and positions_.
 * Both loops exist in several instruction-set variants, chosen through kernel_, which is resolved
 * once at construction against the detected processor features.
 */
#include "analysis/hamming_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define LICHTSIEB_X86_DISPATCH 1
#endif

namespace lichtsieb {

namespace {

// Costs in nanoseconds, measured with random hashes on a desktop processor; only their ratios
// matter. A probe is a jump to a random key and costs a cache miss once a chunk's entries no
// longer fit the core's caches; entries cost more once the whole index outgrows them.
constexpr double SCAN_COST_PER_SEARCH = 30.0;
constexpr double SCAN_COST_PER_MEMBER = 0.11;
constexpr double PROBE_COST_CACHED = 8.0;
constexpr double PROBE_COST_UNCACHED = 14.0;
constexpr double ENTRY_COST_SMALL_INDEX = 0.2;
constexpr double ENTRY_COST_MEDIUM_INDEX = 0.45;
constexpr double ENTRY_COST_LARGE_INDEX = 0.8;
constexpr double SMALL_INDEX_BYTES = 2.0 * 1024 * 1024;
constexpr double MEDIUM_INDEX_BYTES = 16.0 * 1024 * 1024;
constexpr double CACHED_MEMBERS = 150000;
// An 8-byte hash plus a 4-byte position, stored once per chunk.
constexpr double BYTES_PER_ENTRY = 12.0;
constexpr double BUILD_COST_PER_SLOT = 1.0;
constexpr double BUILD_COST_PER_ENTRY = 20.0;
// Each chunk needs 2^bits + 1 offsets, so width drives table size. Four chunks give 16 bits at
// most; the limit starts to matter if MIN_CHUNKS drops to 3, where the widest chunk has 22 bits.
constexpr int MAX_CHUNK_BITS = 20;
constexpr int MIN_CHUNKS = 4;
// Also the size of the view array in search_multi_index, so a layout must not have more chunks
// than this.
constexpr int MAX_CHUNKS = 16;

// Width of a chunk and the number of its bits a probe may flip.
struct ChunkShape {
    int bits;
    int radius;
};

// m chunks, wider ones first, radii with sum(r + 1) > threshold, the larger radii on the
// narrower chunks where a probe set is smaller.
std::vector<ChunkShape> chunk_shapes(int chunk_count, int threshold) {
    // Example: 6 chunks at threshold 10 get widths 11, 11, 11, 11, 10, 10 and radii 0, 1, 1, 1, 1,
    // 1. The sum of r + 1 is 11, just above the threshold. Widths add up to 64, so no bit of the
    // hash is left out.
    std::vector<ChunkShape> shapes(static_cast<size_t>(chunk_count));
    const int base_bits = 64 / chunk_count;
    const int wider = 64 % chunk_count;
    // With more chunks than threshold + 1 nothing is left to spread: the radii stay 0 and the
    // chunk count alone exceeds the threshold.
    const int spare = std::max(0, threshold + 1 - chunk_count);
    const int base_radius = spare / chunk_count;
    const int larger = spare % chunk_count;
    for (int k = 0; k < chunk_count; ++k) {
        shapes[size_t(k)].bits = base_bits + (k < wider ? 1 : 0);
        shapes[size_t(k)].radius = base_radius + (k >= chunk_count - larger ? 1 : 0);
    }
    return shapes;
}

// Sums the binomials C(bits, 0) to C(bits, radius), deriving each from the one before. For 10 bits
// and radius 2 that is 1 + 10 + 45 = 56, the number of masks collect_probes produces for the same
// arguments.
double probe_count(int bits, int radius) {
    double total = 0.0;
    double binomial = 1.0;
    for (int j = 0; j <= radius; ++j) {
        total += binomial;
        binomial = binomial * double(bits - j) / double(j + 1);
    }
    return total;
}

// Estimated total cost of building a multi-index of `chunk_count` chunks and searching it;
// infinite when the layout is unusable.
double multi_index_cost(int chunk_count, int threshold, double members, double searches) {
    // Two 64-bit hashes differ in at most 64 bits, so from here on everything matches and tables
    // could exclude nothing.
    if (threshold >= 64)
        return std::numeric_limits<double>::infinity();
    const double index_bytes = members * double(chunk_count) * BYTES_PER_ENTRY;
    const double entry_cost = index_bytes <= SMALL_INDEX_BYTES    ? ENTRY_COST_SMALL_INDEX
                              : index_bytes <= MEDIUM_INDEX_BYTES ? ENTRY_COST_MEDIUM_INDEX
                                                                  : ENTRY_COST_LARGE_INDEX;
    const double probe_cost = members <= CACHED_MEMBERS ? PROBE_COST_CACHED : PROBE_COST_UNCACHED;
    double build = 0.0;
    double search = 0.0;
    for (const ChunkShape& shape : chunk_shapes(chunk_count, threshold)) {
        // A radius as large as the width would probe the chunk's whole key range, visiting every
        // member through its table.
        if (shape.bits > MAX_CHUNK_BITS || shape.radius >= shape.bits)
            return std::numeric_limits<double>::infinity();
        const double slot_count = std::ldexp(1.0, shape.bits);
        const double probes = probe_count(shape.bits, shape.radius);
        build += slot_count * BUILD_COST_PER_SLOT + members * BUILD_COST_PER_ENTRY;
        // A run holds members / slot_count entries on average if keys are evenly spread. With
        // 65536 members and 16-bit chunks, a probe is expected to read one entry.
        search += probes * (probe_cost + members / slot_count * entry_cost);
    }
    return build + searches * search;
}

double scan_cost(double members, double searches) {
    // The factor 0.5 fits callers that query each member against the later ones only: search skips
    // positions up to `after`, which leaves half the members on average.
    return searches * (SCAN_COST_PER_SEARCH + members * 0.5 * SCAN_COST_PER_MEMBER);
}

// Emits `value`, then recurses with one more bit set, choosing only bits at or above from_bit so
// that no mask appears twice. For 3 bits and radius 1 the result is 0, 1, 2, 4. A duplicate mask
// would make the probe loops report a member twice, since they check for repeats only against
// earlier chunks.
void collect_probes(int bits, int radius, int from_bit, std::uint32_t value,
                    std::vector<std::uint32_t>& out) {
    out.push_back(value);
    if (radius == 0)
        return;
    for (int bit = from_bit; bit < bits; ++bit)
        collect_probes(bits, radius - 1, bit + 1, value | (std::uint32_t(1) << bit), out);
}

// The scan kernel, compiled for the best instruction set the processor offers.
using ScanKernel = void (*)(const std::uint64_t* hashes, const std::int32_t* positions, size_t count,
                            std::uint64_t query, int threshold, std::vector<std::int32_t>& out);

// Forced inline so that the body takes on the instruction set of the wrapper around it:
// std::popcount becomes a single instruction inside scan_popcnt, while scan_portable stays
// runnable on any processor.
[[gnu::always_inline]] inline void scan_portable_body(const std::uint64_t* hashes,
                                                      const std::int32_t* positions, size_t count,
                                                      std::uint64_t query, int threshold,
                                                      std::vector<std::int32_t>& out) {
    for (size_t k = 0; k < count; ++k) {
        if (std::popcount(hashes[k] ^ query) <= threshold)
            out.push_back(positions[k]);
    }
}

void scan_portable(const std::uint64_t* hashes, const std::int32_t* positions, size_t count,
                   std::uint64_t query, int threshold, std::vector<std::int32_t>& out) {
    scan_portable_body(hashes, positions, count, query, threshold, out);
}

#ifdef LICHTSIEB_X86_DISPATCH
[[gnu::target("popcnt")]] void scan_popcnt(const std::uint64_t* hashes, const std::int32_t* positions,
                                           size_t count, std::uint64_t query, int threshold,
                                           std::vector<std::int32_t>& out) {
    scan_portable_body(hashes, positions, count, query, threshold, out);
}

// May run only where detect_features reported avx512. It appends the same positions in the same
// order as the scalar body.
[[gnu::target("avx512f,avx512vpopcntdq")]] void scan_avx512(const std::uint64_t* hashes,
                                                            const std::int32_t* positions, size_t count,
                                                            std::uint64_t query, int threshold,
                                                            std::vector<std::int32_t>& out) {
    const __m512i query_lanes = _mm512_set1_epi64(static_cast<long long>(query));
    const __m512i limit = _mm512_set1_epi64(threshold);
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m512i d0 = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(hashes + k), query_lanes));
        const __m512i d1 =
            _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(hashes + k + 8), query_lanes));
        const __m512i d2 =
            _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(hashes + k + 16), query_lanes));
        const __m512i d3 =
            _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(hashes + k + 24), query_lanes));
        // Four 8-lane results are joined into one 32-bit mask in which bit n stands for hashes[k +
        // n]. Blocks without a hit then cost a single test.
        const std::uint32_t hits = std::uint32_t(_mm512_cmple_epi64_mask(d0, limit)) |
                                   std::uint32_t(_mm512_cmple_epi64_mask(d1, limit)) << 8 |
                                   std::uint32_t(_mm512_cmple_epi64_mask(d2, limit)) << 16 |
                                   std::uint32_t(_mm512_cmple_epi64_mask(d3, limit)) << 24;
        // Visits set bits from the lowest up, clearing one per round: a mask of binary 10100
        // yields offsets 2 and 4.
        for (std::uint32_t rest = hits; rest != 0; rest &= rest - 1)
            out.push_back(positions[k + size_t(std::countr_zero(rest))]);
    }
    for (; k < count; k += 8) {
        // The last group may be partial: 5 remaining hashes give the mask 0x1F. The masked load
        // does not touch memory past the end.
        const __mmask8 lanes = count - k >= 8 ? __mmask8(0xFF) : __mmask8((1u << (count - k)) - 1u);
        const __m512i d =
            _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_maskz_loadu_epi64(lanes, hashes + k), query_lanes));
        // Lanes outside the mask were loaded as zero and hold the popcount of the query itself,
        // which may be within the limit. The masked comparison keeps them from counting as hits.
        const std::uint32_t hits = std::uint32_t(_mm512_mask_cmple_epi64_mask(lanes, d, limit));
        for (std::uint32_t rest = hits; rest != 0; rest &= rest - 1)
            out.push_back(positions[k + size_t(std::countr_zero(rest))]);
    }
}
#endif

ScanKernel scan_kernel_for(HammingKernel kernel) {
    switch (kernel) {
#ifdef LICHTSIEB_X86_DISPATCH
    case HammingKernel::Avx512:
        return scan_avx512;
    case HammingKernel::Popcnt:
        return scan_popcnt;
#endif
    default:
        return scan_portable;
    }
}

// The multi-index probe loop, likewise compiled twice.
struct ChunkView {
    // A view borrows the vectors of a Chunk, so it is valid only while the index lives unchanged.
    // Plain pointers let the probe loops do without the private Chunk type.
    int shift;
    int radius;
    std::uint64_t mask;
    const std::uint32_t* offsets;
    const std::uint64_t* hashes;
    const std::int32_t* positions;
    const std::uint32_t* probes;
    size_t probe_count;
};

// For each chunk, visits the runs of the keys near the query's own, then checks their entries
// against the full hash. Results come out in chunk and probe order, not sorted by position.
[[gnu::always_inline]] inline void probe_body(const ChunkView* chunks, size_t chunk_count,
                                              std::uint64_t query, std::int32_t after, int threshold,
                                              std::vector<std::int32_t>& out) {
    for (size_t k = 0; k < chunk_count; ++k) {
        const ChunkView& chunk = chunks[k];
        const std::uint32_t key = std::uint32_t((query >> chunk.shift) & chunk.mask);
        for (size_t p = 0; p < chunk.probe_count; ++p) {
            // XOR with a mask of at most `radius` ones gives a key that far from the query's. Both
            // operands are below 2^bits, so probe + 1 is still a valid index into offsets.
            const std::uint32_t probe = key ^ chunk.probes[p];
            const std::uint32_t end = chunk.offsets[probe + 1];
            for (std::uint32_t e = chunk.offsets[probe]; e < end; ++e) {
                const std::uint64_t difference = chunk.hashes[e] ^ query;
                // A close chunk makes an entry only a candidate; the other chunks may differ by
                // more than the threshold allows.
                if (std::popcount(difference) > threshold || chunk.positions[e] <= after)
                    continue;
                // Reported already by an earlier chunk on which it lies within that chunk's radius.
                bool seen = false;
                // Repeats are found from the difference alone, without a set of reported
                // positions. This relies on `probes` holding every mask up to the radius: an
                // earlier chunk within its radius must have visited this entry, and it applied the
                // same threshold and `after` tests.
                for (size_t earlier = 0; earlier < k && !seen; ++earlier) {
                    const ChunkView& other = chunks[earlier];
                    seen = std::popcount((difference >> other.shift) & other.mask) <= other.radius;
                }
                if (!seen)
                    out.push_back(chunk.positions[e]);
            }
        }
    }
}

using ProbeKernel = void (*)(const ChunkView* chunks, size_t chunk_count, std::uint64_t query,
                             std::int32_t after, int threshold, std::vector<std::int32_t>& out);

void probe_portable(const ChunkView* chunks, size_t chunk_count, std::uint64_t query, std::int32_t after,
                    int threshold, std::vector<std::int32_t>& out) {
    probe_body(chunks, chunk_count, query, after, threshold, out);
}

#ifdef LICHTSIEB_X86_DISPATCH
[[gnu::target("popcnt")]] void probe_popcnt(const ChunkView* chunks, size_t chunk_count, std::uint64_t query,
                                            std::int32_t after, int threshold,
                                            std::vector<std::int32_t>& out) {
    probe_body(chunks, chunk_count, query, after, threshold, out);
}
#endif

#ifdef LICHTSIEB_X86_DISPATCH
// Vector form of probe_body with the same results in the same order. Eight distances are computed
// at once, and the scalar checks on `after` and repeats run only for lanes within the threshold.
[[gnu::target("popcnt,avx512f,avx512vpopcntdq")]] void probe_avx512(const ChunkView* chunks,
                                                                    size_t chunk_count, std::uint64_t query,
                                                                    std::int32_t after, int threshold,
                                                                    std::vector<std::int32_t>& out) {
    // Probes land on random keys; fetching the runs a few probes ahead hides most of the misses.
    constexpr size_t PREFETCH_DISTANCE = 8;
    const __m512i query_lanes = _mm512_set1_epi64(static_cast<long long>(query));
    const __m512i limit = _mm512_set1_epi64(threshold);
    for (size_t k = 0; k < chunk_count; ++k) {
        const ChunkView& chunk = chunks[k];
        const std::uint32_t key = std::uint32_t((query >> chunk.shift) & chunk.mask);
        for (size_t p = 0; p < chunk.probe_count; ++p) {
            if (p + PREFETCH_DISTANCE < chunk.probe_count) {
                const std::uint32_t ahead = key ^ chunk.probes[p + PREFETCH_DISTANCE];
                __builtin_prefetch(chunk.hashes + chunk.offsets[ahead]);
            }
            const std::uint32_t probe = key ^ chunk.probes[p];
            const std::uint32_t end = chunk.offsets[probe + 1];
            for (std::uint32_t e = chunk.offsets[probe]; e < end; e += 8) {
                // A run may end inside a group of eight, and the next key's entries follow
                // directly. The mask keeps those out, as they belong to another probe.
                const __mmask8 lanes = end - e >= 8 ? __mmask8(0xFF) : __mmask8((1u << (end - e)) - 1u);
                const __m512i distance = _mm512_popcnt_epi64(
                    _mm512_xor_si512(_mm512_maskz_loadu_epi64(lanes, chunk.hashes + e), query_lanes));
                for (std::uint32_t hits = _mm512_mask_cmple_epi64_mask(lanes, distance, limit); hits != 0;
                     hits &= hits - 1) {
                    const std::uint32_t entry = e + std::uint32_t(std::countr_zero(hits));
                    if (chunk.positions[entry] <= after)
                        continue;
                    const std::uint64_t difference = chunk.hashes[entry] ^ query;
                    bool seen = false;
                    for (size_t earlier = 0; earlier < k && !seen; ++earlier) {
                        const ChunkView& other = chunks[earlier];
                        seen = std::popcount((difference >> other.shift) & other.mask) <= other.radius;
                    }
                    if (!seen)
                        out.push_back(chunk.positions[entry]);
                }
            }
        }
    }
}
#endif

ProbeKernel probe_kernel_for(HammingKernel kernel) {
    switch (kernel) {
#ifdef LICHTSIEB_X86_DISPATCH
    case HammingKernel::Avx512:
        return probe_avx512;
    case HammingKernel::Popcnt:
        return probe_popcnt;
#endif
    default:
        return probe_portable;
    }
}

struct ProcessorFeatures {
    bool avx512 = false;
    bool popcnt = false;
};

ProcessorFeatures detect_features() {
    ProcessorFeatures features;
#ifdef LICHTSIEB_X86_DISPATCH
    __builtin_cpu_init();
    // popcnt is required too, because probe_avx512 is compiled for it and uses it in its check for
    // repeats.
    features.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq") &&
                      __builtin_cpu_supports("popcnt");
    features.popcnt = __builtin_cpu_supports("popcnt");
#endif
    return features;
}

// Detected once during static initialisation and constant afterwards, so searches read it without
// synchronisation.
const ProcessorFeatures FEATURES = detect_features();

// Never returns Automatic. Without AVX-512, Automatic first becomes Popcnt, and the availability
// test then turns that into Portable if popcnt is absent as well.
HammingKernel resolve_kernel(HammingKernel wanted) {
    if (wanted == HammingKernel::Automatic)
        wanted = FEATURES.avx512 ? HammingKernel::Avx512 : HammingKernel::Popcnt;
    return hamming_kernel_available(wanted) ? wanted : HammingKernel::Portable;
}

} // namespace

bool hamming_kernel_available(HammingKernel kernel) {
    switch (kernel) {
    case HammingKernel::Avx512:
        return FEATURES.avx512;
    case HammingKernel::Popcnt:
        return FEATURES.popcnt;
    case HammingKernel::Automatic:
    case HammingKernel::Portable:
        return true;
    }
    return false;
}

HammingIndex::HammingIndex(std::vector<std::uint64_t> hashes, std::vector<std::int32_t> positions,
                           int threshold, CandidateSearch method, double expected_searches,
                           HammingKernel kernel)
    : threshold_(threshold)
    , kernel_(resolve_kernel(kernel))
    , hashes_(std::move(hashes))
    , positions_(std::move(positions)) {
    // Returning here leaves chunks_ empty, which selects the scan form. With a negative threshold,
    // search returns before reading anything.
    if (method == CandidateSearch::Scan || threshold < 0 || hashes_.empty())
        return;
    const double members = double(hashes_.size());
    // For MultiIndex the bar starts at infinity, so any usable layout beats it. If none is usable,
    // as with a threshold of 64, best_chunks stays 0 and even this method falls back to the scan.
    double best_cost = method == CandidateSearch::Automatic ? scan_cost(members, expected_searches)
                                                            : std::numeric_limits<double>::infinity();
    int best_chunks = 0;
    for (int chunks = MIN_CHUNKS; chunks <= MAX_CHUNKS; ++chunks) {
        const double cost = multi_index_cost(chunks, threshold, members, expected_searches);
        // The strict comparison lets ties go to the scan, or to the layout with fewer chunks.
        if (cost < best_cost) {
            best_cost = cost;
            best_chunks = chunks;
        }
    }
    if (best_chunks > 0)
        build_multi_index(best_chunks);
}

void HammingIndex::build_multi_index(int chunk_count) {
    const std::vector<ChunkShape> shapes = chunk_shapes(chunk_count, threshold_);
    chunks_.resize(shapes.size());
    // Chunks are cut from the top bit downwards. Four chunks of 16 bits get the shifts 48, 32, 16
    // and 0.
    int shift = 64;
    for (size_t k = 0; k < shapes.size(); ++k) {
        Chunk& chunk = chunks_[k];
        chunk.bits = shapes[k].bits;
        chunk.radius = shapes[k].radius;
        shift -= chunk.bits;
        chunk.shift = shift;
        chunk.mask = (std::uint64_t(1) << chunk.bits) - 1;

        const size_t slot_count = size_t(1) << chunk.bits;
        // Counting sort by chunk key. Counts go one slot too high so that the running sum turns
        // them into run starts: keys 2, 0, 2 in a 2-bit chunk give 0, 1, 0, 2, 0, then 0, 1, 1, 3,
        // 3. Key 2 owns entries 1 and 2, and key 1 has an empty run.
        chunk.offsets.assign(slot_count + 1, 0);
        for (const std::uint64_t hash : hashes_)
            ++chunk.offsets[size_t((hash >> chunk.shift) & chunk.mask) + 1];
        for (size_t slot = 0; slot < slot_count; ++slot)
            chunk.offsets[slot + 1] += chunk.offsets[slot];
        // Write cursors, one per key. They are a copy because offsets must keep the run starts for
        // searching.
        std::vector<std::uint32_t> fill(chunk.offsets.begin(), chunk.offsets.end() - 1);
        chunk.hashes.resize(hashes_.size());
        chunk.positions.resize(hashes_.size());
        for (size_t member = 0; member < hashes_.size(); ++member) {
            const size_t key = size_t((hashes_[member] >> chunk.shift) & chunk.mask);
            const std::uint32_t at = fill[key]++;
            chunk.hashes[at] = hashes_[member];
            chunk.positions[at] = positions_[member];
        }
        collect_probes(chunk.bits, chunk.radius, 0, 0, chunk.probes);
    }
    // Must follow the loop, since every chunk is filled from these arrays. From here on the chunks
    // hold the only copies.
    hashes_ = {};
    positions_ = {};
}

// Appends to `out` without clearing it. The scan form yields ascending positions, the multi-index
// does not, so callers must not rely on the order.
void HammingIndex::search(std::uint64_t query, std::int32_t after, std::vector<std::int32_t>& out) const {
    if (threshold_ < 0)
        return;
    if (!chunks_.empty()) {
        search_multi_index(query, after, out);
        return;
    }
    // Relies on ascending positions: with 3, 7, 9 and `after` 7 the scan starts at index 2. An
    // `after` of -1 includes position 0.
    const auto first = std::upper_bound(positions_.begin(), positions_.end(), after);
    const size_t start = size_t(first - positions_.begin());
    scan_kernel_for(kernel_)(hashes_.data() + start, positions_.data() + start, hashes_.size() - start, query,
                             threshold_, out);
}

void HammingIndex::search_multi_index(std::uint64_t query, std::int32_t after,
                                      std::vector<std::int32_t>& out) const {
    // On the stack, so preparing a search allocates nothing; the constructor tries no layout above
    // MAX_CHUNKS.
    ChunkView views[MAX_CHUNKS];
    for (size_t k = 0; k < chunks_.size(); ++k) {
        const Chunk& chunk = chunks_[k];
        views[k] = {chunk.shift,         chunk.radius,           chunk.mask,          chunk.offsets.data(),
                    chunk.hashes.data(), chunk.positions.data(), chunk.probes.data(), chunk.probes.size()};
    }
    probe_kernel_for(kernel_)(views, chunks_.size(), query, after, threshold_, out);
}

} // namespace lichtsieb
