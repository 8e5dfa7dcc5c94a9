/*
 * Matches the path as text against a fixed list of folders, without touching the disk.
 */
#include "platform/system_places.h"

#include <QStringList>

namespace lichtsieb {

bool is_system_place(const QString& path) {
    static const QStringList FOLDERS = {QStringLiteral("/proc"), QStringLiteral("/sys")};
    for (const QString& folder : FOLDERS) {
        // The slash test lets "/proc/1" match but not "/process".
        if (path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/'))
            return true;
    }
    return false;
}

} // namespace lichtsieb
