/*
 * Groups similar records with one BK-tree per bucket key. build_similarity_trees keeps the records
 * that have a dHash and files the position of each in the tree of its bucket.
 * find_similar_groups_with_trees searches those trees for each record, tests the candidates and
 * links the pairs that pass in a union-find, from which the groups are assembled. Positions in
 * comparable tie the trees, the union-find and the final list together, so its order must stay
 * fixed once the trees are filled.
 */
#include "analysis/similarity_trees.h"

#include "analysis/hamming.h"
#include "analysis/similar_components.h"
#include "analysis/union_find.h"

#include <QSet>

#include <limits>
#include <stdexcept>

namespace lichtsieb {

const BKTree* SimilarityTrees::tree(const BucketKey& key) const {
    const auto it = tree_of_key.constFind(key);
    return it == tree_of_key.cend() ? nullptr : &trees[size_t(*it)];
}

SimilarityTrees build_similarity_trees(const ImageRecordList& records) {
    SimilarityTrees result;
    for (const ImageRecord& record : records) {
        if (record.dhash && !record.dhash->isEmpty())
            result.comparable.append(record);
    }
    for (qsizetype position = 0; position < result.comparable.size(); ++position) {
        const ImageRecord& record = result.comparable[position];
        const BucketKey key = bucket_key(record);
        auto it = result.tree_of_key.constFind(key);
        if (it == result.tree_of_key.cend()) {
            // keys and trees grow together, so the size of keys before the append is the index of
            // the new tree.
            it = result.tree_of_key.insert(key, result.keys.size());
            result.keys.append(key);
            result.trees.emplace_back();
        }
        result.trees[size_t(*it)].add(record.dhash, position);
    }
    return result;
}

GroupList find_similar_groups_with_trees(const ImageRecordList& records, int threshold,
                                         const SimilarProgressCallback& progress,
                                         const SimilarLogCallback& log, const DismissedPairs& dismissed) {
    const SimilarityTrees trees = build_similarity_trees(records);
    const qsizetype total = trees.comparable.size();
    if (total < 2)
        return {};
    // Positions are narrowed to 32 bits for the union-find and to int for the progress callback.
    if (total > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("too many records for the similar-image analysis");
    if (log)
        log(similar_analysis_started_text(total, qsizetype(trees.trees.size())));

    UnionFind links{std::int32_t(total)};
    for (qsizetype i = 0; i < total; ++i) {
        const ImageRecord& a = trees.comparable[i];
        const BucketKey own = bucket_key(a);
        QSet<qsizetype> candidates;
        for (const int offset : RESOLUTION_BUCKET_OFFSETS) {
            if (const BKTree* tree = trees.tree({own.aspect, own.resolution + offset})) {
                const QList<qsizetype> found = tree->search(a.dhash, threshold);
                for (const qsizetype j : found)
                    candidates.insert(j);
            }
        }
        for (const qsizetype j : std::as_const(candidates)) {
            // A search can return the record itself, and the symmetric offsets let a pair be found
            // from both ends. Keeping only later positions tests it once.
            if (j <= i)
                continue;
            const ImageRecord& b = trees.comparable[j];
            // This drops the direct link only: the union-find can still join both through a third
            // record similar to each.
            if (a.sha256 == b.sha256 || dismissed.contains(a.sha256, b.sha256))
                continue;
            if (!is_aspect_ratio_compatible(a, b) || !is_resolution_compatible(a, b))
                continue;
            const std::optional<int> distance = hamming_distance(a.dhash, b.dhash);
            if (distance && *distance <= threshold)
                links.unite(std::int32_t(i), std::int32_t(j));
        }
        // With 60 records this reports 1, 26, 51 and 60.
        if (progress && (i % SIMILAR_PROGRESS_INTERVAL == 0 || i == total - 1))
            progress(int(i + 1), int(total));
    }

    // Pointers in the order of comparable, so that an index means the same record here and in
    // links.
    std::vector<const ImageRecord*> comparable;
    comparable.reserve(size_t(total));
    for (const ImageRecord& record : trees.comparable)
        comparable.push_back(&record);
    GroupList groups = assemble_similar_groups(comparable, links);
    if (log)
        log(similar_analysis_finished_text(groups.size()));
    return groups;
}

} // namespace lichtsieb
