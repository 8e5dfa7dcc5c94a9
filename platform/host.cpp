#include "platform/host.h"

#include <QDir>

namespace lichtsieb {

QString current_working_directory()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

} // namespace lichtsieb
