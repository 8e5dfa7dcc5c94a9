#pragma once

#include <QString>

namespace lichtsieb::test {

// A small tmpfs mounted at a folder of the test for as long as the object lives: a full disk, or
// a volume of its own, without touching any real one. Mounting needs root with CAP_SYS_ADMIN;
// where that is missing, mounted() is false and the test skips.
class SmallVolume {
public:
    SmallVolume(const QString& mount_point, qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    const QString& path() const { return mount_point_; }

private:
    QString mount_point_;
    bool mounted_ = false;
};

} // namespace lichtsieb::test
