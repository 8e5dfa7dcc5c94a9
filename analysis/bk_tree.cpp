/*
 * Stores 64-bit image hashes in a tree and finds those within a given number of differing bits.
 * Both add and search parse the text first, then walk nodes_ from node 0 by XOR and popcount
 * distances. Nodes refer to one another by number in nodes_, so links survive reallocation.
 */
#include "analysis/bk_tree.h"

#include "analysis/hamming.h"

#include <bit>

namespace lichtsieb {

void BKTree::add(const std::optional<QString>& hash, qsizetype index) {
    if (!hash || hash->isEmpty())
        return;
    const std::optional<std::uint64_t> value = parse_dhash(*hash);
    if (!value)
        return;
    if (nodes_.empty()) {
        nodes_.push_back({*hash, *value, {index}, {}});
        return;
    }
    qsizetype current = 0;
    while (true) {
        const int distance = std::popcount(*value ^ nodes_[size_t(current)].value);
        // Equality is by parsed value, so "0F" and "f" share one node, which keeps the text of the
        // first.
        if (distance == 0) {
            nodes_[size_t(current)].indices.append(index);
            return;
        }
        qsizetype child = -1;
        for (const auto& [key, number] : nodes_[size_t(current)].children) {
            if (key == distance) {
                child = number;
                break;
            }
        }
        if (child < 0) {
            // The number is taken before push_back, while the size still equals the new node's
            // index.
            const qsizetype created = qsizetype(nodes_.size());
            nodes_.push_back({*hash, *value, {index}, {}});
            nodes_[size_t(current)].children.emplace_back(distance, created);
            return;
        }
        current = child;
    }
}

QList<qsizetype> BKTree::search(const std::optional<QString>& hash, int max_distance) const {
    QList<qsizetype> result;
    if (nodes_.empty() || !hash || hash->isEmpty())
        return result;
    const std::optional<std::uint64_t> value = parse_dhash(*hash);
    if (!value)
        return result;

    std::vector<qsizetype> stack{0};
    while (!stack.empty()) {
        const Node& node = nodes_[size_t(stack.back())];
        stack.pop_back();
        const int distance = std::popcount(*value ^ node.value);
        if (distance <= max_distance)
            result.append(node.indices);
        for (const auto& [key, number] : node.children) {
            // By the triangle inequality, at distance 10 and max_distance 3 only children keyed 7
            // to 13 can hold matches.
            if (distance - max_distance <= key && key <= distance + max_distance)
                stack.push_back(number);
        }
    }
    return result;
}

} // namespace lichtsieb
