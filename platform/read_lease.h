#pragma once

namespace lichtsieb {

// A read lease on a file being copied away. The kernel grants it only while no descriptor of the
// file is open for writing, and every later open for writing (or truncation) waits until the
// lease is let go and marks it as broken meanwhile: a writer can no longer slip into the file
// unseen and, after its name is gone, write into a file without a name. Switched off (every
// lease refused) by set_read_lease_use(false).
class ReadLease {
public:
    // `fd` is the file, opened read-only; the lease ends with the object or with `fd`.
    explicit ReadLease(int fd);
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease() { release(); }

    bool held() const { return held_; }
    // EAGAIN when a descriptor of the file is open for writing; anything else means the file
    // system or the file's owner allows no lease here. 0 while held.
    int refusal() const { return refusal_; }

    // True when a program opened the file for writing since the lease was taken; cheaper than
    // writer_seen, for checks between the chunks of a copy.
    bool broken() const;
    // True when a program opened the file for writing since the lease was taken, or is doing so.
    bool writer_seen() const;

    void release();
    // Lets go of the lease, so that a writer it holds back goes on, and waits (up to `limit_ms`)
    // until no program holds the file open for writing any more.
    void release_and_wait_for_writers(int limit_ms);

private:
    int take() const;

    int fd_;
    bool held_ = false;
    int refusal_ = 0;
};

} // namespace lichtsieb
