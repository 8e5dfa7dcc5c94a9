#include "catalogue/work_pool.h"

#include <QThread>

namespace lichtsieb {

namespace {

// Enough for the few side tasks of one scan (the early opening of the cache and the check of
// its pages) and of a second instance's scan, also on two cores.
constexpr int SIDE_POOL_MINIMUM = 4;

} // namespace

WorkPool::WorkPool(int threads) {
    pool_.setMaxThreadCount(std::max(1, threads));
}

WorkPool::~WorkPool() {
    pool_.waitForDone();
}

void WorkPool::start(std::function<void()> task, int priority) {
    pool_.start(std::move(task), priority);
}

void WorkPool::wait_for_done() {
    pool_.waitForDone();
}

WorkPool& side_pool() {
    static WorkPool pool(std::max(SIDE_POOL_MINIMUM, QThread::idealThreadCount()));
    return pool;
}

} // namespace lichtsieb
