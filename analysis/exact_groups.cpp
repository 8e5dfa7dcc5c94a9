#include "analysis/exact_groups.h"

#include "analysis/text_order.h"

#include <QHashFunctions>
#include <QStringView>

#include <bit>
#include <cstdint>
#include <vector>

namespace lichtsieb {

namespace {

std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return value;
}

// A content hash is already uniformly distributed: its first 16 hex digits make a good table
// hash without reading the rest. Other texts go through the general string hash.
std::uint64_t table_hash(QStringView text) {
    if (text.size() >= 16) {
        std::uint64_t value = 0;
        bool hex = true;
        for (qsizetype i = 0; i < 16 && hex; ++i) {
            const char16_t c = text[i].unicode();
            std::uint64_t digit = 0;
            if (c >= u'0' && c <= u'9')
                digit = std::uint64_t(c - u'0');
            else if (c >= u'a' && c <= u'f')
                digit = std::uint64_t(c - u'a' + 10);
            else
                hex = false;
            value = (value << 4) | digit;
        }
        if (hex)
            return mix(value);
    }
    return mix(std::uint64_t(qHash(text)));
}

} // namespace

GroupList find_exact_duplicates(const ImageRecordList& records) {
    // A bucket holds one content hash at one size: equal content has equal length, so a hash
    // shared across sizes comes from a damaged or forged cache row, and such files are no copies
    // of each other. Open addressing over bucket numbers; a bucket is named by its first record.
    // One table probe per record, no allocation per record.
    const size_t capacity = std::bit_ceil(size_t(records.size()) * 2 + 16);
    const size_t mask = capacity - 1;
    std::vector<std::int32_t> table(capacity, -1);
    std::vector<std::uint64_t> bucket_hash;
    std::vector<qsizetype> bucket_first;
    std::vector<qsizetype> bucket_sizes;
    std::vector<std::int32_t> bucket_of_record(size_t(records.size()));

    // Two passes, so that the scattered hash texts and table slots can be fetched ahead of use.
    constexpr qsizetype LOOKAHEAD = 8;
    const qsizetype count = records.size();
    std::vector<std::uint64_t> codes(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (i + LOOKAHEAD < count)
            __builtin_prefetch(records[i + LOOKAHEAD].sha256.constData());
        codes[size_t(i)] = table_hash(records[i].sha256) ^ mix(std::uint64_t(records[i].file_size));
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (i + LOOKAHEAD < count)
            __builtin_prefetch(&table[size_t(codes[size_t(i + LOOKAHEAD)]) & mask]);
        const std::uint64_t code = codes[size_t(i)];
        const QStringView hash(records[i].sha256);
        size_t slot = size_t(code) & mask;
        std::int32_t bucket = -1;
        while (true) {
            const std::int32_t taken = table[slot];
            if (taken < 0) {
                bucket = std::int32_t(bucket_sizes.size());
                table[slot] = bucket;
                bucket_hash.push_back(code);
                bucket_first.push_back(i);
                bucket_sizes.push_back(0);
                break;
            }
            const ImageRecord& first = records[bucket_first[size_t(taken)]];
            if (bucket_hash[size_t(taken)] == code && first.file_size == records[i].file_size &&
                first.sha256 == hash) {
                bucket = taken;
                break;
            }
            slot = (slot + 1) & mask;
        }
        ++bucket_sizes[size_t(bucket)];
        bucket_of_record[size_t(i)] = bucket;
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
