#pragma once

#include "analysis/bk_tree.h"
#include "analysis/group.h"
#include "analysis/similar_groups.h"
#include "analysis/similarity_buckets.h"
#include "catalogue/image_record.h"

#include <QHash>
#include <QList>

#include <vector>

namespace lichtsieb {

// The comparable records (every record with a non-empty dHash, in input order) and one BK-tree
// per bucket key that occurs among them, in order of first appearance. Tree indices are
// positions in `comparable`.
struct SimilarityTrees {
    QList<ImageRecord> comparable;
    QList<BucketKey> keys;
    std::vector<BKTree> trees; // trees[k] belongs to keys[k]

    // Absent when no comparable record has that key.
    const BKTree* tree(const BucketKey& key) const;

    QHash<BucketKey, qsizetype> tree_of_key;
};

SimilarityTrees build_similarity_trees(const ImageRecordList& records);

// The similar grouping by BK-tree searches, one search per bucket around each record. Slow on
// large collections; it is the yardstick find_similar_groups is measured and tested against.
GroupList find_similar_groups_with_trees(const ImageRecordList& records,
                                         int threshold = DEFAULT_SIMILAR_HASH_THRESHOLD,
                                         const SimilarProgressCallback& progress = {},
                                         const SimilarLogCallback& log = {},
                                         const DismissedPairs& dismissed = {});

} // namespace lichtsieb
