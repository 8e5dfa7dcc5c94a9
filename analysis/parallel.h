#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace lichtsieb {

// Runs work(begin, end) over [0, count) in portions of `portion` items on up to `thread_count`
// threads (the calling one included) and returns when all are done. The first exception thrown
// by any portion is rethrown here, after every thread has stopped.
template <typename Work>
void parallel_for(std::int64_t count, std::int64_t portion, unsigned thread_count, const Work& work) {
    if (count <= 0)
        return;
    portion = std::max<std::int64_t>(1, portion);
    const std::int64_t portions = (count + portion - 1) / portion;
    if (thread_count <= 1 || portions == 1) {
        for (std::int64_t begin = 0; begin < count; begin += portion)
            work(begin, std::min(count, begin + portion));
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::int64_t index = next.fetch_add(1);
            if (index >= portions)
                return;
            const std::int64_t begin = index * portion;
            try {
                work(begin, std::min(count, begin + portion));
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned helpers = unsigned(std::min<std::int64_t>(thread_count, portions)) - 1;
    threads.reserve(helpers);
    try {
        for (unsigned k = 0; k < helpers; ++k)
            threads.emplace_back(run);
    } catch (...) {
        // Fewer threads than asked for: the ones that started and this one do the work.
    }
    run();
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lichtsieb
