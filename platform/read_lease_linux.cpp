#include "platform/read_lease.h"

#include "platform/file_moves.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <time.h>

namespace lichtsieb {

namespace {

std::atomic<bool> read_lease_enabled{true};

} // namespace

void set_read_lease_use(bool enabled) {
    read_lease_enabled.store(enabled, std::memory_order_relaxed);
}

ReadLease::ReadLease(int fd)
    : fd_(fd) {
    if (!read_lease_enabled.load(std::memory_order_relaxed)) {
        refusal_ = ENOLCK;
        return;
    }
    refusal_ = take();
    held_ = refusal_ == 0;
}

bool ReadLease::broken() const {
    return held_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK;
}

bool ReadLease::writer_seen() const {
    if (!held_)
        return false;
    if (broken())
        return true;
    // Renewing the lease fails while any descriptor is open for writing, which also covers an
    // open that got its write access but has not reached the lease yet.
    return take() != 0;
}

void ReadLease::release() {
    if (held_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
}

void ReadLease::release_and_wait_for_writers(int limit_ms) {
    if (!held_)
        return;
    release();
    for (int waited = 0; waited < limit_ms; waited += 10) {
        if (take() == 0) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            return;
        }
        const struct timespec pause { 0, 10 * 1000 * 1000 };
        ::nanosleep(&pause, nullptr);
    }
}

int ReadLease::take() const {
    // The kernel tells of a writer by a signal to the lease's owner (SIGIO by default, which ends
    // the process). Nobody here waits for one: the owner is cleared right after the lease is set,
    // and for the instant before, the signal is one that is ignored unless a program asks for it.
    ::fcntl(fd_, F_SETSIG, SIGURG);
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) != 0)
        return errno;
    ::fcntl(fd_, F_SETOWN, 0);
    return 0;
}

} // namespace lichtsieb
