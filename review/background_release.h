#pragma once

#include <QList>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <cstddef>
#include <tuple>
#include <utility>

namespace lichtsieb {

namespace detail {

// Elements freed between two pauses of a gradual release.
inline constexpr qsizetype RELEASE_SLICE = 2048;

// The one thread that frees released values, oldest first: a value whose last share sits in a
// later release is then still whole when that release comes to it.
struct ReleasePool : QThreadPool {
    ReleasePool() { setMaxThreadCount(1); }
};

inline QThreadPool& release_pool() {
    static ReleasePool pool;
    return pool;
}

// Fallback: the value goes at once.
template <typename T>
void drop_gradually(T& value) {
    [[maybe_unused]] const T gone = std::move(value);
}

// Freeing a chunk of memory another thread allocated takes the allocator lock of that thread's
// arena; a million frees in one go keep the GUI thread from allocating for over 100 ms. Elements
// are therefore dropped from the end in slices, with a pause after each. A list shared with
// someone else frees no element here, so it is only let go.
template <typename E>
void drop_gradually(QList<E>& list) {
    if (list.isDetached()) {
        while (list.size() > RELEASE_SLICE) {
            list.remove(list.size() - RELEASE_SLICE, RELEASE_SLICE);
            QThread::usleep(500);
        }
    }
    [[maybe_unused]] const QList<E> gone = std::move(list);
}

template <typename A, typename B>
void drop_gradually(std::pair<A, B>& value) {
    drop_gradually(value.first);
    drop_gradually(value.second);
}

template <typename... Parts>
void drop_gradually(std::tuple<Parts...>& value) {
    std::apply([](auto&... part) { (drop_gradually(part), ...); }, value);
}

template <typename T>
class ReleaseRunnable : public QRunnable {
public:
    explicit ReleaseRunnable(T value)
        : value_(std::move(value)) {}
    void run() override { drop_gradually(value_); }

private:
    T value_;
};

} // namespace detail

// Drops the GUI thread's share of a big value on a background thread: freeing a million records
// or groups takes the GUI thread longer than the window may stall. The value must be one that any
// thread may destroy (implicitly shared Qt containers of plain values are); pass it with std::move
// or std::exchange, since a copy would leave the caller's share where it was. Lists, pairs and
// tuples of them are freed a slice at a time; a type with parts worth slicing gives a
// drop_gradually overload next to itself.
template <typename T>
void release_in_background(T value) {
    detail::release_pool().start(new detail::ReleaseRunnable<T>(std::move(value)));
}

// Waits until every value released so far is freed.
inline void wait_for_background_releases() {
    detail::release_pool().waitForDone();
}

} // namespace lichtsieb
