#include "analysis/text_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace lichtsieb {

namespace {

// Moves the surrogates (D800..DFFF) above E000..FFFF so that comparing the adjusted code units
// gives code point order; the relative order inside each range is unchanged.
inline char16_t code_point_order_unit(char16_t unit) {
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

} // namespace

QString lower_case_key(const QString& text) {
    return text.toLower();
}

int compare_code_points(QStringView a, QStringView b) {
    const size_t common = size_t(std::min(a.size(), b.size()));
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    // Skip the common prefix four code units at a time; paths share long prefixes.
    size_t i = 0;
    for (; i + 4 <= common; i += 4) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
    }
    for (; i < common; ++i) {
        if (pa[i] != pb[i]) {
            const char16_t ua = code_point_order_unit(pa[i]);
            const char16_t ub = code_point_order_unit(pb[i]);
            return ua < ub ? -1 : 1;
        }
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compare_lower_case(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t ua = a[i].unicode();
        char16_t ub = b[i].unicode();
        if (ua >= 0x80 || ub >= 0x80) {
            // Lower-casing outside ASCII can change lengths; from here on compare the real thing.
            return compare_code_points(a.mid(i).toString().toLower(), b.mid(i).toString().toLower());
        }
        if (ua >= u'A' && ua <= u'Z')
            ua = char16_t(ua + 32);
        if (ub >= u'A' && ub <= u'Z')
            ub = char16_t(ub + 32);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // The rest of the longer text may lower-case to nothing only if it is empty, which it is not.
    return a.size() < b.size() ? -1 : 1;
}

void sort_groups(GroupList& groups) {
    struct Key {
        qsizetype count;
        QString first_path;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(groups.size()));
    for (const Group& group : std::as_const(groups))
        keys.push_back({group.size(), group.isEmpty() ? QString() : lower_case_key(group.front().path)});

    std::vector<qsizetype> order(size_t(groups.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype left, qsizetype right) {
        const Key& a = keys[size_t(left)];
        const Key& b = keys[size_t(right)];
        if (a.count != b.count)
            return a.count > b.count;
        return code_point_less(a.first_path, b.first_path);
    });

    GroupList sorted;
    sorted.reserve(groups.size());
    for (qsizetype index : order)
        sorted.append(std::move(groups[index]));
    groups = std::move(sorted);
}

void sort_members_by_path(Group& group) {
    std::vector<QString> keys;
    keys.reserve(size_t(group.size()));
    for (const ImageRecord& record : std::as_const(group))
        keys.push_back(lower_case_key(record.path));

    std::vector<qsizetype> order(size_t(group.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype left, qsizetype right) {
        return code_point_less(keys[size_t(left)], keys[size_t(right)]);
    });

    Group sorted;
    sorted.reserve(group.size());
    for (qsizetype index : order)
        sorted.append(std::move(group[index]));
    group = std::move(sorted);
}

} // namespace lichtsieb
