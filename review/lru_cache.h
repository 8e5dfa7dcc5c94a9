#pragma once

#include <QHash>

#include <list>
#include <utility>

namespace lichtsieb {

// Values by key with a bound on their summed cost: an insertion that goes past it drops the
// entries used longest ago. A value costlier than the whole bound is not kept at all.
template <typename Key, typename Value>
class LruCache {
public:
    explicit LruCache(qint64 capacity)
        : capacity_(capacity) {}

    // The value, now the most recently used; null when absent.
    const Value* find(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, found.value());
        return &order_.front().value;
    }
    bool contains(const Key& key) const { return index_.contains(key); }

    void insert(const Key& key, Value value, qint64 cost) {
        remove(key);
        if (cost > capacity_)
            return;
        order_.push_front(Entry{key, std::move(value), cost});
        index_.insert(key, order_.begin());
        cost_ += cost;
        while (cost_ > capacity_) {
            cost_ -= order_.back().cost;
            index_.remove(order_.back().key);
            order_.pop_back();
        }
    }

    void remove(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end())
            return;
        cost_ -= found.value()->cost;
        order_.erase(found.value());
        index_.erase(found);
    }

    void clear() {
        order_.clear();
        index_.clear();
        cost_ = 0;
    }

    qsizetype size() const { return index_.size(); }
    qint64 cost() const { return cost_; }
    qint64 capacity() const { return capacity_; }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost;
    };

    qint64 capacity_;
    qint64 cost_ = 0;
    std::list<Entry> order_; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> index_;
};

} // namespace lichtsieb
