/*
 * Both sorts compute their lower-cased keys once, order a list of indices by them and then move
 * the elements into a new list, so no comparison lower-cases a path or swaps whole groups or
 * records.
 */
#include "analysis/text_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace lichtsieb {

void sort_groups(GroupList& groups) {
    struct Key {
        qsizetype count;
        // Taken from whichever member is in front, so reordering a group's members beforehand can
        // change where the group lands.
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
        // Counts 2, 5, 2 give the index order 1, 0, 2 if the paths of the two pairs tie.
        if (a.count != b.count)
            return a.count > b.count;
        return code_point_less(a.first_path, b.first_path);
    });

    GroupList sorted;
    sorted.reserve(groups.size());
    // Each index occurs once in the order, so no group is read after it was moved from.
    for (qsizetype index : order)
        sorted.append(std::move(groups[index]));
    groups = std::move(sorted);
}

void sort_members_by_path(Group& group) {
    std::vector<QString> keys;
    keys.reserve(size_t(group.size()));
    // The const view keeps the loop from detaching a list that shares its data.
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
