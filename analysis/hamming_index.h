#pragma once

#include <cstdint>
#include <vector>

namespace lichtsieb {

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

// Exact radius search over the 64-bit dHashes of one bucket. Either a plain scan over all members
// or a multi-index hash: the bits are cut into m disjoint chunks with radii r_k so that
// sum(r_k + 1) > threshold; any hash within the threshold then lies within r_k of the query on
// at least one chunk k (pigeonhole), so probing every key within r_k of the query's chunk value
// in chunk k's table finds every answer. Which one is built follows a cost estimate from the
// bucket size, the number of searches expected and the threshold.
class HammingIndex {
public:
    // An index of nothing.
    HammingIndex() = default;

    // positions ascending, hashes[k] belongs to positions[k]; expected_searches is how many
    // searches will be made (a hint for the choice).
    HammingIndex(std::vector<std::uint64_t> hashes, std::vector<std::int32_t> positions, int threshold,
                 CandidateSearch method, double expected_searches,
                 HammingKernel kernel = HammingKernel::Automatic);

    // Appends, once each, the position of every member after `after` whose hash lies within the
    // threshold of `query`.
    void search(std::uint64_t query, std::int32_t after, std::vector<std::int32_t>& out) const;

    bool uses_multi_index() const { return !chunks_.empty(); }
    int chunk_count() const { return int(chunks_.size()); }
    // The kernel the searches run: the one asked for, or the portable one where it cannot run.
    HammingKernel kernel() const { return kernel_; }

private:
    struct Chunk {
        int shift = 0;
        int bits = 0;
        int radius = 0;
        std::uint64_t mask = 0;
        std::vector<std::uint32_t> offsets; // 2^bits + 1 entries, start of each key's run
        std::vector<std::uint64_t> hashes;  // members ordered by chunk key, then by position
        std::vector<std::int32_t> positions;
        std::vector<std::uint32_t> probes; // every bits-wide value with at most `radius` ones
    };

    void build_multi_index(int chunk_count);
    void search_multi_index(std::uint64_t query, std::int32_t after, std::vector<std::int32_t>& out) const;

    int threshold_ = -1;
    HammingKernel kernel_ = HammingKernel::Portable; // never Automatic: resolved when built
    std::vector<std::uint64_t> hashes_;              // scan form; emptied when the multi-index is built
    std::vector<std::int32_t> positions_;
    std::vector<Chunk> chunks_;
};

} // namespace lichtsieb
