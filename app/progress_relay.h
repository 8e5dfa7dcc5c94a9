#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

namespace lichtsieb {

// Carries a worker's progress reports to the GUI thread as their latest value. A rescan reports
// tens of thousands of files a second, each of which would otherwise queue an event that sets a
// label; here however many reports arrive between two turns of the GUI's event loop, the handler
// runs once, with the last of them. A report reaches the handler before any signal that the
// worker emits after it, so the last one of a run is shown before the run's result.
class ProgressRelay : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(int current, int total)>;

    // The handler runs on the relay's thread.
    explicit ProgressRelay(Handler handler, QObject* parent = nullptr);

    // Callable from any thread.
    void report(int current, int total);

private:
    void deliver();

    Handler handler_;
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<bool> delivery_posted_{false};
};

} // namespace lichtsieb
