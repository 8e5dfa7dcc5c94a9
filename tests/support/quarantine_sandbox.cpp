#include "support/quarantine_sandbox.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <ftw.h>

namespace lichtsieb::test {

void QuarantineSandbox::clear() const {
    ::nftw(
        QFile::encodeName(folder()).constData(),
        [](const char* path, const struct stat*, int, struct FTW*) {
            ::remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    QDir().mkpath(folder());
}

} // namespace lichtsieb::test
