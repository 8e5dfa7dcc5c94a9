/*
 * Deletes the temporary folder's tree by raw name bytes, then makes the folder again.
 */
#include "support/quarantine_sandbox.h"

#include "support/raw_files.h"

#include <QDir>
#include <QFile>

namespace lichtsieb::test {

void QuarantineSandbox::clear() const {
    remove_raw_tree(QFile::encodeName(folder()));
    QDir().mkpath(folder());
}

} // namespace lichtsieb::test
