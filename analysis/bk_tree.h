#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lichtsieb {

// Metric tree over the Hamming distance of dHash texts. Every node of a child's subtree lies at
// exactly the child's key distance from the parent's hash, so a search may skip every child
// whose key is outside [d - t, d + t]. The straightforward index for similar images; the
// grouping itself uses a faster exact index that finds the same candidates.
class BKTree {
public:
    struct Node {
        QString hash_value;
        std::uint64_t value = 0; // hash_value read as a number
        // Positions of every record with exactly this hash, in the order they were added.
        QList<qsizetype> indices;
        // (distance 1..64, node number), in insertion order.
        std::vector<std::pair<int, qsizetype>> children;
    };

    // An absent, empty or unreadable hash adds nothing. An unreadable hash never becomes the
    // root either: every later hash would be at no distance from it and be dropped.
    void add(const std::optional<QString>& hash, qsizetype index);

    // Positions of all added records within max_distance of the hash, in visiting order (depth
    // first, children in insertion order); empty for an empty tree or an unusable hash.
    QList<qsizetype> search(const std::optional<QString>& hash, int max_distance) const;

    bool is_empty() const { return nodes_.empty(); }
    qsizetype node_count() const { return qsizetype(nodes_.size()); }
    // Node 0 is the root.
    const Node& node(qsizetype number) const { return nodes_[size_t(number)]; }

private:
    std::vector<Node> nodes_;
};

} // namespace lichtsieb
