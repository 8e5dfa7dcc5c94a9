#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lichtsieb {

// Bytes that decodes on all analysis threads may hold at once. A full frame near the pixel limit
// takes 700 MB and more, and the scanner decodes on one thread per core, so without a common
// budget a folder of large images could exhaust memory. A decode reserves what it will need
// before it starts and gives it back when it ends; a reservation that does not fit waits. Waiters
// are served in arrival order, so a large decode is not starved by a stream of small ones, and a
// reservation larger than the whole budget is cut to the budget, so it runs alone instead of
// never.
class DecodeMemoryBudget {
public:
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        std::int64_t bytes() const { return bytes_; }
        void release();

    private:
        friend class DecodeMemoryBudget;
        Reservation(DecodeMemoryBudget* budget, std::int64_t bytes)
            : budget_(budget)
            , bytes_(bytes) {}

        DecodeMemoryBudget* budget_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    explicit DecodeMemoryBudget(std::int64_t capacity);
    DecodeMemoryBudget(const DecodeMemoryBudget&) = delete;
    DecodeMemoryBudget& operator=(const DecodeMemoryBudget&) = delete;

    // Decoded frames and the decoders' buffers: a quarter of the physical memory, at least 1 GiB.
    static DecodeMemoryBudget& shared();
    static std::int64_t default_capacity();
    // Image files read into memory for decoding: an eighth of the physical memory, at least
    // 512 MiB. Taken before a file is read and so always before its frame is reserved in
    // shared(); as every thread takes the two in that order, they never wait on each other in a
    // circle.
    static DecodeMemoryBudget& shared_file_bytes();
    static std::int64_t default_file_bytes_capacity();

    // Blocks until `bytes` (cut to the capacity) fit beside the reservations already held and
    // every earlier waiter has been served. Zero or fewer bytes reserve nothing and never wait.
    Reservation acquire(std::int64_t bytes);

    std::int64_t capacity() const;
    // For tests and benchmarks; waiters are re-examined against the new capacity.
    void set_capacity(std::int64_t capacity);

    // Observations for tests and benchmarks.
    std::int64_t reserved() const;
    int waiting() const;
    std::int64_t peak_reserved() const;
    int peak_holders() const;
    void reset_peaks();

private:
    void give_back(std::int64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t capacity_;
    std::int64_t reserved_ = 0;
    int holders_ = 0;
    int waiting_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    std::int64_t peak_reserved_ = 0;
    int peak_holders_ = 0;
};

} // namespace lichtsieb
