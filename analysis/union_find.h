#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

namespace lichtsieb {

// Disjoint sets over positions 0..n-1 with path halving and no rank: unite hangs the right
// root under the left one. Which edges are united in which order changes only the inner
// parent links, never the sets.
class UnionFind {
public:
    explicit UnionFind(std::int32_t size)
        : parent_(size_t(size)) {
        std::iota(parent_.begin(), parent_.end(), std::int32_t(0));
    }

    std::int32_t find(std::int32_t x) {
        while (parent_[size_t(x)] != x) {
            parent_[size_t(x)] = parent_[size_t(parent_[size_t(x)])];
            x = parent_[size_t(x)];
        }
        return x;
    }

    void unite(std::int32_t left, std::int32_t right) {
        const std::int32_t left_root = find(left);
        const std::int32_t right_root = find(right);
        if (left_root != right_root)
            parent_[size_t(right_root)] = left_root;
    }

    std::int32_t size() const { return std::int32_t(parent_.size()); }

private:
    std::vector<std::int32_t> parent_;
};

} // namespace lichtsieb
