#include "platform/settings_files.h"

#include <QStandardPaths>

namespace lichtsieb {

// Here the native store is the text format, one file per program and one per organisation below
// the user's configuration folder, where the toolkit's settings class puts them.
QStringList native_settings_files(const QString& organization, const QString& application) {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (root.isEmpty() || organization.isEmpty())
        return {};
    const QString folder = root + QLatin1Char('/');
    return {folder + organization + QLatin1Char('/') + application + QStringLiteral(".conf"),
            folder + organization + QStringLiteral(".conf")};
}

} // namespace lichtsieb
