#pragma once

#include <QString>

namespace lichtsieb::test {

// Sets or clears the immutable flag of a file or folder; false where it cannot be changed.
bool set_immutable_flag(const QString& path, bool on);

// Marks a file or folder immutable for as long as the object lives: no rename, no removal, no
// write, not even by root, which permission bits do not stop. Needs CAP_LINUX_IMMUTABLE and a
// file system with the flag (ext4, tmpfs, ...); where either is missing, set() is false and the
// test skips.
class ImmutableFlag {
public:
    explicit ImmutableFlag(const QString& path);
    ~ImmutableFlag();
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;

    bool set() const { return set_; }

private:
    QString path_;
    bool set_ = false;
};

} // namespace lichtsieb::test
