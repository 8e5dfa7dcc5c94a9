#include "analysis/exact_groups.h"

#include "analysis/text_order.h"

#include <QHash>
#include <QStringView>

#include <vector>

namespace lichtsieb {

GroupList find_exact_duplicates(const ImageRecordList& records) {
    // Views into the caller's records: the hashes are looked up, never copied.
    QHash<QStringView, qsizetype> bucket_of_hash;
    bucket_of_hash.reserve(records.size());
    std::vector<qsizetype> bucket_of_record(size_t(records.size()));
    std::vector<qsizetype> bucket_sizes;

    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringView hash(records[i].sha256);
        auto it = bucket_of_hash.constFind(hash);
        if (it == bucket_of_hash.cend()) {
            it = bucket_of_hash.insert(hash, qsizetype(bucket_sizes.size()));
            bucket_sizes.push_back(0);
        }
        ++bucket_sizes[size_t(*it)];
        bucket_of_record[size_t(i)] = *it;
    }

    GroupList groups;
    std::vector<qsizetype> group_of_bucket(bucket_sizes.size(), -1);
    for (size_t bucket = 0; bucket < bucket_sizes.size(); ++bucket) {
        if (bucket_sizes[bucket] > 1) {
            group_of_bucket[bucket] = groups.size();
            groups.append(Group());
            groups.back().reserve(bucket_sizes[bucket]);
        }
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qsizetype group = group_of_bucket[size_t(bucket_of_record[size_t(i)])];
        if (group >= 0)
            groups[group].append(records[i]);
    }

    sort_groups(groups);
    return groups;
}

} // namespace lichtsieb
