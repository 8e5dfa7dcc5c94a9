#include "app/progress_relay.h"

#include <QMetaObject>

#include <utility>

namespace lichtsieb {

ProgressRelay::ProgressRelay(Handler handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler)) {}

void ProgressRelay::report(int current, int total) {
    latest_.store(std::uint64_t(std::uint32_t(current)) << 32 | std::uint32_t(total));
    if (!delivery_posted_.exchange(true))
        QMetaObject::invokeMethod(this, &ProgressRelay::deliver, Qt::QueuedConnection);
}

void ProgressRelay::deliver() {
    // Cleared before the value is read (both sequentially consistent, so the two cannot swap): a
    // report that comes in meanwhile posts a delivery of its own.
    delivery_posted_.store(false);
    const std::uint64_t latest = latest_.load();
    handler_(int(std::int32_t(std::uint32_t(latest >> 32))), int(std::int32_t(std::uint32_t(latest))));
}

} // namespace lichtsieb
