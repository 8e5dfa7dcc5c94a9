#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <utility>

namespace lichtsieb {

namespace detail {

template <typename T>
class ReleaseRunnable : public QRunnable {
public:
    explicit ReleaseRunnable(T value)
        : value_(std::move(value)) {}
    void run() override { [[maybe_unused]] const T gone = std::move(value_); }

private:
    T value_;
};

} // namespace detail

// Drops the GUI thread's share of a big value on a thread of the global pool: freeing a million
// records or groups takes the GUI thread longer than the window may stall. The value must be one
// that any thread may destroy (implicitly shared Qt containers of plain values are); pass it with
// std::move or std::exchange, since a copy would leave the caller's share where it was.
template <typename T>
void release_in_background(T value) {
    QThreadPool::globalInstance()->start(new detail::ReleaseRunnable<T>(std::move(value)));
}

} // namespace lichtsieb
