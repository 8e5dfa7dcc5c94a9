// Header only: the benchmarks share it with the tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace lichtsieb::test {

// Where QStandardPaths looks: in its test locations (below the home's .qttest), or where a desktop
// looks, through the XDG variables, for tests of those very locations (the trash, the cache folder).
enum class StandardPaths { TestMode, Desktop };

// Points HOME and the XDG folders for settings, data, cache and runtime at folders below `home`
// (made where missing; the runtime folder private, as a desktop keeps it) and forgets
// LOCALAPPDATA, so that nothing a test runs reaches a real user's settings, cache or trash.
// Before the application object exists.
inline void isolate_user_folders(const QString& home, StandardPaths paths = StandardPaths::TestMode) {
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = home + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("HOME", QString());
    set("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    set("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    set("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qunsetenv("LOCALAPPDATA");
    QStandardPaths::setTestModeEnabled(paths == StandardPaths::TestMode);
}

// The same below a temporary folder that lives as long as the process.
inline void isolate_user_folders(StandardPaths paths = StandardPaths::TestMode) {
    static QTemporaryDir home;
    isolate_user_folders(home.path(), paths);
}

} // namespace lichtsieb::test
