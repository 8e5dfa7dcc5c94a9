#include "platform/host.h"

#include <QDir>

#ifndef Q_OS_WIN
#include "platform/native_names.h"

#include <QByteArray>
#include <cerrno>
#include <unistd.h>
#endif

namespace lichtsieb {

QString current_working_directory() {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(QDir::currentPath());
#else
    // Its bytes: QDir decodes a folder name that is no valid UTF-8 into a folder that is not this one.
    QByteArray buffer(4096, Qt::Uninitialized);
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return QDir::currentPath();
        buffer.resize(buffer.size() * 2);
    }
    return path_from_native(QByteArrayView(buffer.constData()));
#endif
}

} // namespace lichtsieb
