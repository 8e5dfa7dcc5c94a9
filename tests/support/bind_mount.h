#pragma once

#include <QString>

namespace lichtsieb::test {

// The folder `source` mounted a second time at `mount_point` for as long as the object lives: the
// same folders under another path, with the same identities. Mounting needs root with
// CAP_SYS_ADMIN; where that is missing, mounted() is false and the test skips.
class BindMount {
public:
    BindMount(const QString& source, const QString& mount_point);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString mount_point_;
    bool mounted_ = false;
};

} // namespace lichtsieb::test
