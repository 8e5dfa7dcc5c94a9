/*
 * Hands out byte reservations from a capacity in strict arrival order. acquire() draws a ticket
 * under the mutex and sleeps until that ticket is served and its bytes fit; the Reservation it
 * returns leads back to give_back() when released, overwritten or destroyed. Both calls, like
 * set_capacity(), wake every waiter, because just one of them holds the served ticket and the
 * condition variable cannot pick it out.
 */
#include "catalogue/decode_memory_budget.h"

#include "platform/system_memory.h"

#include <algorithm>
#include <utility>

namespace lichtsieb {

namespace {

constexpr std::int64_t GIB = std::int64_t(1) << 30;

} // namespace

DecodeMemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0)) {}

DecodeMemoryBudget::Reservation& DecodeMemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The bytes held so far go back first; overwriting budget_ without this would leave them
        // reserved for good.
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeMemoryBudget::Reservation::~Reservation() {
    release();
}

void DecodeMemoryBudget::Reservation::release() {
    if (budget_)
        budget_->give_back(bytes_);
    // Cleared so that a second release(), or the destructor after it, gives nothing back twice.
    budget_ = nullptr;
    bytes_ = 0;
}

DecodeMemoryBudget::DecodeMemoryBudget(std::int64_t capacity)
    : capacity_(std::max<std::int64_t>(1, capacity)) {}

// With 16 GiB of memory this is 4 GiB; with 2 GiB the quarter would be 512 MiB and is raised to 1
// GiB.
std::int64_t DecodeMemoryBudget::default_capacity() {
    const std::optional<std::int64_t> physical = physical_memory_bytes();
    if (!physical)
        return 2 * GIB;
    // The rest stays for the program's other work, the system and other programs.
    return std::max(GIB, *physical / 4);
}

std::int64_t DecodeMemoryBudget::default_file_bytes_capacity() {
    return std::max(GIB / 2, default_capacity() / 2);
}

DecodeMemoryBudget& DecodeMemoryBudget::shared() {
    static DecodeMemoryBudget budget(default_capacity());
    return budget;
}

DecodeMemoryBudget& DecodeMemoryBudget::shared_file_bytes() {
    static DecodeMemoryBudget budget(default_file_bytes_capacity());
    return budget;
}

DecodeMemoryBudget::Reservation DecodeMemoryBudget::acquire(std::int64_t bytes) {
    if (bytes <= 0)
        return {};
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    std::int64_t wanted = 0;
    changed_.wait(lock, [&] {
        // Worked out at each wake-up, since set_capacity() may have moved the limit. With a
        // capacity of 100, a request for 250 wants 100 and passes once reserved_ is 0; after a cut
        // to 60 it wants 60.
        wanted = std::min(bytes, capacity_);
        return ticket == serving_ && reserved_ + wanted <= capacity_;
    });
    --waiting_;
    ++serving_;
    reserved_ += wanted;
    ++holders_;
    peak_reserved_ = std::max(peak_reserved_, reserved_);
    peak_holders_ = std::max(peak_holders_, holders_);
    // The next in line may fit as well.
    changed_.notify_all();
    return Reservation(this, wanted);
}

void DecodeMemoryBudget::give_back(std::int64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        reserved_ -= bytes;
        --holders_;
    }
    changed_.notify_all();
}

std::int64_t DecodeMemoryBudget::capacity() const {
    const std::lock_guard lock(mutex_);
    return capacity_;
}

void DecodeMemoryBudget::set_capacity(std::int64_t capacity) {
    {
        const std::lock_guard lock(mutex_);
        // Reservations already held keep their bytes, so reserved_ may exceed a lowered capacity;
        // new requests then wait until enough has come back.
        capacity_ = std::max<std::int64_t>(1, capacity);
    }
    changed_.notify_all();
}

std::int64_t DecodeMemoryBudget::reserved() const {
    const std::lock_guard lock(mutex_);
    return reserved_;
}

int DecodeMemoryBudget::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

std::int64_t DecodeMemoryBudget::peak_reserved() const {
    const std::lock_guard lock(mutex_);
    return peak_reserved_;
}

int DecodeMemoryBudget::peak_holders() const {
    const std::lock_guard lock(mutex_);
    return peak_holders_;
}

void DecodeMemoryBudget::reset_peaks() {
    const std::lock_guard lock(mutex_);
    // The peaks restart from what is held now, not from zero, so a peak is never below the current
    // value.
    peak_reserved_ = reserved_;
    peak_holders_ = holders_;
}

} // namespace lichtsieb
