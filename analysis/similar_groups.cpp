#include "analysis/similar_groups.h"

#include "analysis/hamming.h"
#include "analysis/hamming_index.h"
#include "analysis/similar_components.h"
#include "analysis/union_find.h"
#include "catalogue/work_pool.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace lichtsieb {

namespace {

// Below this many comparable records the work is done on the calling thread alone.
constexpr std::int32_t PARALLEL_MINIMUM = 4096;
// Positions handed to a thread at a time; progress follows finished portions in order.
constexpr std::int32_t PORTION_SIZE = 256;
constexpr unsigned MAX_THREADS = 16;
constexpr std::int64_t MIN_PREPARE_PORTION = 1024;
constexpr std::int64_t MAX_PREPARE_PORTION = 65536;

using Edge = std::pair<std::int32_t, std::int32_t>;

// What the search needs of each comparable record, gathered once.
struct Prepared {
    std::vector<const ImageRecord*> comparable;
    std::vector<std::uint64_t> hash;                   // valid only where bucket_of >= 0
    std::vector<std::int32_t> bucket_of;               // -1: the dHash cannot be read, never linked
    std::vector<double> aspect_ratio;                  // 0 when absent
    std::vector<qint64> resolution;                    // 0 when absent
    qsizetype bucket_key_count = 0;                    // distinct keys over all comparable records
    std::vector<HammingIndex> indexes;                 // one per bucket with readable hashes
    std::vector<std::vector<std::int32_t>> neighbours; // per bucket: the buckets it searches
    // Records with the same dHash, aspect ratio and resolution pass every test against each other
    // and against any third record alike; only their contents tell them apart. Such a class is
    // searched once, through its first record, the representative (itself for a representative).
    std::vector<std::int32_t> representative;
    // Per representative: its class holds two or more contents, so it is connected on its own.
    std::vector<char> several_contents;

    // With orientations: the hashes of each record's turned and mirrored frames (null where it
    // has none), the buckets its frame turned by 90° searches, and that frame's aspect ratio.
    bool orientations = false;
    std::vector<const OrientationHashes*> turns;
    std::vector<std::int32_t> turned_bucket_of;               // -1: none
    std::vector<std::vector<std::int32_t>> turned_neighbours; // per turned key: the buckets it searches
    std::vector<double> turned_aspect_ratio;

    // The pairs of contents the user marked as no duplicates: never linked. A record whose
    // content is one side of a mark is a class of its own, so that it is searched and tested itself.
    const DismissedPairs* dismissed = nullptr;
};

// Orders records without orientations first, then by the hashes themselves.
int compare_turns(const OrientationHashes* left, const OrientationHashes* right) {
    if (!left || !right)
        return int(bool(left)) - int(bool(right));
    return *left < *right ? -1 : *right < *left ? 1 : 0;
}

// Cuts a bucket's (ascending) members down to one representative per class of equal dHash,
// aspect ratio and resolution, and records each member's representative. Many photos of one
// camera share a dHash (dark frames, blank scans, lens-cap shots); searching each of them would
// link every pair of them, quadratic in their number.
void collapse_identical(Prepared& prepared, std::vector<std::uint64_t>& hashes,
                        std::vector<std::int32_t>& positions) {
    // With orientations the hashes of the turned frames belong to the class as well: records
    // alike upright but not turned relate differently to a third one.
    struct Entry {
        std::uint64_t hash;
        std::uint64_t aspect_bits;
        qint64 resolution;
        const OrientationHashes* turns;
        std::int32_t position;
        bool marked;
        auto key() const { return std::tie(hash, aspect_bits, resolution); }
    };
    const auto same_class = [](const Entry& a, const Entry& b) {
        return !a.marked && !b.marked && a.key() == b.key() && compare_turns(a.turns, b.turns) == 0;
    };
    const DismissedPairs* dismissed = prepared.dismissed;
    std::vector<Entry> entries;
    entries.reserve(positions.size());
    for (size_t k = 0; k < positions.size(); ++k) {
        const size_t position = size_t(positions[k]);
        entries.push_back({hashes[k], std::bit_cast<std::uint64_t>(prepared.aspect_ratio[position]),
                           prepared.resolution[position],
                           prepared.orientations ? prepared.turns[position] : nullptr, positions[k],
                           dismissed && dismissed->touches(prepared.comparable[position]->sha256)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        if (left.key() != right.key())
            return left.key() < right.key();
        const int turns = compare_turns(left.turns, right.turns);
        return turns != 0 ? turns < 0 : left.position < right.position;
    });
    for (size_t first = 0; first < entries.size();) {
        const Entry& head = entries[first];
        const QString& head_content = prepared.comparable[size_t(head.position)]->sha256;
        bool several = false;
        size_t last = first + 1;
        for (; last < entries.size(); ++last) {
            const Entry& member = entries[last];
            if (!same_class(member, head))
                break;
            prepared.representative[size_t(member.position)] = head.position;
            several = several || prepared.comparable[size_t(member.position)]->sha256 != head_content;
        }
        prepared.several_contents[size_t(head.position)] = several;
        first = last;
    }

    size_t kept = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
        if (prepared.representative[size_t(positions[k])] == positions[k]) {
            hashes[kept] = hashes[k];
            positions[kept] = positions[k];
            ++kept;
        }
    }
    hashes.resize(kept);
    positions.resize(kept);
}

// The buckets of the turned frames: for each record with orientations, the buckets that its frame
// turned by 90° searches, as an upright record of those sizes would; its searches are counted
// into `expected_searches`, which sizes the indexes.
void prepare_turned_buckets(Prepared& prepared, const QHash<BucketKey, std::int32_t>& bucket_of_key,
                            const std::vector<std::vector<std::int32_t>>& bucket_positions,
                            std::vector<double>& expected_searches) {
    const size_t total = prepared.comparable.size();
    prepared.turned_bucket_of.assign(total, -1);
    prepared.turned_aspect_ratio.assign(total, 0.0);
    QHash<BucketKey, std::int32_t> turned_of_key;
    for (size_t position = 0; position < total; ++position) {
        if (!prepared.turns[position] || prepared.bucket_of[position] < 0 ||
            prepared.representative[position] != std::int32_t(position))
            continue;
        const ImageRecord& record = *prepared.comparable[position];
        prepared.turned_aspect_ratio[position] = turned_aspect_ratio(record);
        const BucketKey key = turned_bucket_key(record);
        auto it = turned_of_key.constFind(key);
        if (it == turned_of_key.cend()) {
            it = turned_of_key.insert(key, std::int32_t(prepared.turned_neighbours.size()));
            std::vector<std::int32_t>& neighbours = prepared.turned_neighbours.emplace_back();
            for (const int offset : RESOLUTION_BUCKET_OFFSETS) {
                const auto found = bucket_of_key.constFind(BucketKey{key.aspect, key.resolution + offset});
                if (found != bucket_of_key.cend() && !bucket_positions[size_t(*found)].empty())
                    neighbours.push_back(*found);
            }
        }
        prepared.turned_bucket_of[position] = *it;
        // Three frames keep their sizes (180°, both mirrorings), four are turned.
        for (const std::int32_t neighbour : prepared.neighbours[size_t(prepared.bucket_of[position])])
            expected_searches[size_t(neighbour)] += 3.0;
        for (const std::int32_t neighbour : prepared.turned_neighbours[size_t(*it)])
            expected_searches[size_t(neighbour)] += 4.0;
    }
}

Prepared prepare(const ImageRecordList& records, int threshold, CandidateSearch method, HammingKernel kernel,
                 unsigned thread_count, bool orientations, const DismissedPairs* dismissed) {
    Prepared prepared;
    prepared.orientations = orientations;
    prepared.dismissed = dismissed && !dismissed->isEmpty() ? dismissed : nullptr;
    for (const ImageRecord& record : records) {
        if (record.dhash && !record.dhash->isEmpty())
            prepared.comparable.push_back(&record);
    }
    const size_t total = prepared.comparable.size();
    if (total > size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many records for the similar-image analysis");
    prepared.hash.resize(total);
    prepared.bucket_of.resize(total);
    prepared.aspect_ratio.resize(total);
    prepared.resolution.resize(total);
    if (orientations) {
        prepared.turns.resize(total);
        for (size_t position = 0; position < total; ++position) {
            const std::optional<OrientationHashes>& turns = prepared.comparable[position]->orientation_dhashes;
            prepared.turns[position] = turns ? &*turns : nullptr;
        }
    }

    // Reading the records is independent per record; only the bucket numbering is sequential.
    std::vector<BucketKey> key_of(total);
    std::vector<char> readable(total);
    const std::int64_t portion = std::clamp(std::int64_t(total) / (std::int64_t(thread_count) * 8),
                                            MIN_PREPARE_PORTION, MAX_PREPARE_PORTION);
    parallel_for(std::int64_t(total), portion, thread_count, [&](std::int64_t begin, std::int64_t end) {
        for (size_t position = size_t(begin); position < size_t(end); ++position) {
            const ImageRecord& record = *prepared.comparable[position];
            key_of[position] = bucket_key(record);
            prepared.aspect_ratio[position] = record.aspect_ratio().value_or(0.0);
            prepared.resolution[position] = record.resolution();
            const std::optional<std::uint64_t> value = parse_dhash(*record.dhash);
            readable[position] = value.has_value();
            prepared.hash[position] = value.value_or(0);
        }
    });

    // Every key gets a bucket, also one whose records all have unreadable hashes: it still
    // counts among the buckets of the start line, and its index stays empty.
    QHash<BucketKey, std::int32_t> bucket_of_key;
    std::vector<BucketKey> bucket_keys;
    std::vector<std::vector<std::uint64_t>> bucket_hashes;
    std::vector<std::vector<std::int32_t>> bucket_positions;
    BucketKey last_key{-2, -2};
    std::int32_t last_bucket = -1;
    for (size_t position = 0; position < total; ++position) {
        const BucketKey key = key_of[position];
        if (!(key == last_key)) {
            auto it = bucket_of_key.constFind(key);
            if (it == bucket_of_key.cend()) {
                it = bucket_of_key.insert(key, std::int32_t(bucket_keys.size()));
                bucket_keys.push_back(key);
                bucket_hashes.emplace_back();
                bucket_positions.emplace_back();
            }
            last_key = key;
            last_bucket = *it;
        }
        if (!readable[position]) {
            prepared.bucket_of[position] = -1;
            continue;
        }
        prepared.bucket_of[position] = last_bucket;
        bucket_hashes[size_t(last_bucket)].push_back(prepared.hash[position]);
        bucket_positions[size_t(last_bucket)].push_back(std::int32_t(position));
    }
    prepared.bucket_key_count = qsizetype(bucket_keys.size());

    const size_t bucket_count = bucket_keys.size();
    prepared.representative.resize(total);
    std::iota(prepared.representative.begin(), prepared.representative.end(), std::int32_t(0));
    prepared.several_contents.assign(total, 0);
    // Below threshold 0 nothing links, not even equal hashes.
    if (threshold >= 0) {
        parallel_for(std::int64_t(bucket_count), 1, thread_count, [&](std::int64_t begin, std::int64_t end) {
            for (size_t bucket = size_t(begin); bucket < size_t(end); ++bucket)
                collapse_identical(prepared, bucket_hashes[bucket], bucket_positions[bucket]);
        });
    }
    prepared.neighbours.resize(bucket_count);
    std::vector<double> expected_searches(bucket_count, 0.0);
    for (size_t bucket = 0; bucket < bucket_count; ++bucket) {
        const BucketKey own = bucket_keys[bucket];
        for (const int offset : RESOLUTION_BUCKET_OFFSETS) {
            const auto it = bucket_of_key.constFind(BucketKey{own.aspect, own.resolution + offset});
            if (it != bucket_of_key.cend() && !bucket_positions[size_t(*it)].empty())
                prepared.neighbours[bucket].push_back(*it);
        }
        for (const std::int32_t neighbour : prepared.neighbours[bucket])
            expected_searches[size_t(neighbour)] += double(bucket_positions[bucket].size());
    }
    if (orientations)
        prepare_turned_buckets(prepared, bucket_of_key, bucket_positions, expected_searches);
    prepared.indexes.resize(bucket_count);
    parallel_for(std::int64_t(bucket_count), 1, thread_count, [&](std::int64_t begin, std::int64_t end) {
        for (size_t bucket = size_t(begin); bucket < size_t(end); ++bucket)
            prepared.indexes[bucket] =
                HammingIndex(std::move(bucket_hashes[bucket]), std::move(bucket_positions[bucket]), threshold,
                             method, expected_searches[bucket], kernel);
    });
    return prepared;
}

// Which records the links found so far on one thread connect. Only connectivity decides the
// groups, so a thread hands on a spanning forest of its links, not every link: in a dense cluster
// of near-equal hashes each record lies within the threshold of thousands of others, and keeping
// every pair would grow with the square of the cluster.
class LinkForest {
public:
    explicit LinkForest(size_t size)
        : parent_(size, -1) {}

    std::int32_t find(std::int32_t x) {
        while (parent_[size_t(x)] >= 0) {
            const std::int32_t up = parent_[size_t(x)];
            if (parent_[size_t(up)] >= 0)
                parent_[size_t(x)] = parent_[size_t(up)];
            x = up;
        }
        return x;
    }

    // Both must be roots.
    void attach(std::int32_t root_to_attach, std::int32_t root) { parent_[size_t(root_to_attach)] = root; }

private:
    std::vector<std::int32_t> parent_; // -1 for a root
};

// The links of the records at positions [begin, end) to later positions, in position order of
// the first record, less those that connect nothing new in the thread's forest.
void find_links(const Prepared& prepared, std::int32_t begin, std::int32_t end, std::vector<Edge>& edges,
                std::vector<std::int32_t>& candidates, LinkForest& forest) {
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t bucket = prepared.bucket_of[size_t(i)];
        if (bucket < 0)
            continue;
        // A member of a class joins its representative: with two contents or more the class is
        // connected anyway; with one content it is linked to nothing unless its representative is,
        // and then each member is linked too. A lone class of one content stays a group of copies,
        // which is no similar group.
        const std::int32_t representative = prepared.representative[size_t(i)];
        if (representative != i) {
            edges.emplace_back(representative, i);
            continue;
        }
        const ImageRecord& a = *prepared.comparable[size_t(i)];
        const bool own_several = prepared.several_contents[size_t(i)] != 0;
        // Every later link of i hangs under i's root, which therefore stays the root.
        std::optional<std::int32_t> own_root;
        // `ratio` is the aspect ratio of the frame of i that was searched.
        const auto link_candidates = [&](double ratio) {
            if (candidates.empty())
                return;
            if (!own_root)
                own_root = forest.find(i);
            for (const std::int32_t j : candidates) {
                const std::int32_t other_root = forest.find(j);
                if (other_root == *own_root)
                    continue;
                // Two classes are connected through some pair of members with different contents:
                // always when either holds two contents, otherwise when their contents differ.
                if (!own_several && prepared.several_contents[size_t(j)] == 0 &&
                    a.sha256 == prepared.comparable[size_t(j)]->sha256)
                    continue;
                if (prepared.dismissed &&
                    prepared.dismissed->contains(a.sha256, prepared.comparable[size_t(j)]->sha256))
                    continue;
                if (!aspect_ratios_compatible(ratio, prepared.aspect_ratio[size_t(j)]))
                    continue;
                if (!resolutions_compatible(prepared.resolution[size_t(i)], prepared.resolution[size_t(j)]))
                    continue;
                forest.attach(other_root, *own_root);
                edges.emplace_back(i, j);
            }
        };
        candidates.clear();
        for (const std::int32_t neighbour : prepared.neighbours[size_t(bucket)])
            prepared.indexes[size_t(neighbour)].search(prepared.hash[size_t(i)], i, candidates);
        link_candidates(prepared.aspect_ratio[size_t(i)]);
        if (!prepared.orientations || !prepared.turns[size_t(i)])
            continue;
        // i's turned and mirrored frames against every other record upright, earlier ones too:
        // the pair (j, i) is searched from j with j's frames, which are other hashes.
        const OrientationHashes& turns = *prepared.turns[size_t(i)];
        for (const Orientation orientation : OTHER_ORIENTATIONS) {
            const bool turned = swaps_axes(orientation);
            const std::vector<std::int32_t>& searched =
                turned ? prepared.turned_neighbours[size_t(prepared.turned_bucket_of[size_t(i)])]
                       : prepared.neighbours[size_t(bucket)];
            candidates.clear();
            for (const std::int32_t neighbour : searched)
                prepared.indexes[size_t(neighbour)].search(
                    turns[size_t(other_orientation_index(orientation))], -1, candidates);
            std::erase(candidates, i);
            link_candidates(turned ? prepared.turned_aspect_ratio[size_t(i)] : prepared.aspect_ratio[size_t(i)]);
        }
    }
}

void report_progress(const SimilarProgressCallback& progress, std::int32_t begin, std::int32_t end,
                     std::int32_t total) {
    if (!progress)
        return;
    for (std::int32_t i = begin; i < end; ++i) {
        if (i % SIMILAR_PROGRESS_INTERVAL == 0 || i == total - 1)
            progress(int(i + 1), int(total));
    }
}

void link_sequentially(const Prepared& prepared, UnionFind& links, const SimilarProgressCallback& progress) {
    const std::int32_t total = links.size();
    std::vector<Edge> edges;
    std::vector<std::int32_t> candidates;
    LinkForest forest{size_t(total)};
    for (std::int32_t begin = 0; begin < total; begin += PORTION_SIZE) {
        const std::int32_t end = std::min(total, begin + PORTION_SIZE);
        edges.clear();
        find_links(prepared, begin, end, edges, candidates, forest);
        for (const auto& [i, j] : edges)
            links.unite(i, j);
        report_progress(progress, begin, end, total);
    }
}

// Threads take portions of positions in turn; the calling thread unites each portion's links
// and reports its progress as soon as that portion and all before it are done.
void link_in_parallel(const Prepared& prepared, UnionFind& links, const SimilarProgressCallback& progress,
                      unsigned thread_count) {
    const std::int32_t total = links.size();
    const std::int32_t portion_count = (total + PORTION_SIZE - 1) / PORTION_SIZE;
    std::vector<std::vector<Edge>> portion_edges(static_cast<size_t>(portion_count));
    std::vector<char> portion_done(size_t(portion_count), 0);
    std::atomic<std::int32_t> next_portion{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable portion_finished;
    std::exception_ptr failure;

    const auto work = [&] {
        std::vector<std::int32_t> candidates;
        std::optional<LinkForest> forest;
        while (!stop.load(std::memory_order_relaxed)) {
            const std::int32_t portion = next_portion.fetch_add(1);
            if (portion >= portion_count)
                return;
            const std::int32_t begin = portion * PORTION_SIZE;
            std::vector<Edge> edges;
            try {
                if (!forest)
                    forest.emplace(size_t(total));
                find_links(prepared, begin, std::min(total, begin + PORTION_SIZE), edges, candidates,
                           *forest);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
            {
                const std::lock_guard lock(mutex);
                portion_edges[size_t(portion)] = std::move(edges);
                portion_done[size_t(portion)] = 1;
            }
            portion_finished.notify_all();
        }
    };

    WorkPool pool{int(thread_count)};
    // On any way out the workers are stopped and waited for before what they use goes away.
    struct Stopper {
        WorkPool& pool;
        std::atomic<bool>& stop;
        ~Stopper() {
            stop = true;
            pool.wait_for_done();
        }
    } stopper{pool, stop};
    for (unsigned k = 0; k < thread_count; ++k)
        pool.start(work);

    for (std::int32_t portion = 0; portion < portion_count; ++portion) {
        std::vector<Edge> edges;
        {
            std::unique_lock lock(mutex);
            portion_finished.wait(lock, [&] { return portion_done[size_t(portion)] != 0 || failure; });
            if (failure)
                break;
            edges = std::move(portion_edges[size_t(portion)]);
        }
        for (const auto& [i, j] : edges)
            links.unite(i, j);
        const std::int32_t begin = portion * PORTION_SIZE;
        report_progress(progress, begin, std::min(total, begin + PORTION_SIZE), total);
    }
    stop = true;
    pool.wait_for_done();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

GroupList find_similar_groups(const ImageRecordList& records, int threshold,
                              const SimilarProgressCallback& progress, const SimilarLogCallback& log,
                              const SimilarSearchOptions& options) {
    const qsizetype comparable_count =
        std::count_if(records.cbegin(), records.cend(),
                      [](const ImageRecord& record) { return record.dhash && !record.dhash->isEmpty(); });
    unsigned thread_count = options.thread_count > 0 ? unsigned(options.thread_count) : 0;
    if (thread_count == 0)
        thread_count = comparable_count < PARALLEL_MINIMUM
                           ? 1
                           : std::clamp(unsigned(std::max(1, QThread::idealThreadCount())), 1u, MAX_THREADS);

    const Prepared prepared = prepare(records, threshold, options.method, options.kernel, thread_count,
                                      options.orientations, &options.dismissed);
    const std::int32_t total = std::int32_t(prepared.comparable.size());
    if (total < 2)
        return {};
    if (log)
        log(similar_analysis_started_text(total, prepared.bucket_key_count));

    UnionFind links{total};
    if (thread_count <= 1)
        link_sequentially(prepared, links, progress);
    else
        link_in_parallel(prepared, links, progress, thread_count);

    GroupList groups = assemble_similar_groups(prepared.comparable, links, thread_count);
    if (log)
        log(similar_analysis_finished_text(groups.size()));
    return groups;
}

} // namespace lichtsieb
