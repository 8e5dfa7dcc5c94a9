#include "platform/desktop_services.h"

#include "platform/freedesktop_trash.h"
#include "platform/native_names.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

class SystemDesktopServices final : public DesktopServices {
public:
    // Not the toolkit's trash: it writes the place of a file unescaped into its record, so that
    // the desktop restores "A%42C.jpg" as "ABC.jpg" and a line break spoils the record, and it
    // reaches files through the text of their names, which misses names that are no UTF-8.
    bool move_to_trash(const QString& path, QString* error) override {
        return move_to_freedesktop_trash(path, home_trash_folder(), error);
    }

    bool open_path(const QString& path) override { return QDesktopServices::openUrl(local_file_url(path)); }
};

std::atomic<DesktopServices*> installed_services{nullptr};

bool writable_folder(const QByteArray& native) {
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(native.constData(), W_OK | X_OK) == 0;
}

// An existing folder must be writable; a missing one needs a writable nearest existing ancestor.
bool usable_or_creatable(const QString& folder) {
    QString current = QDir::cleanPath(folder);
    struct stat st {};
    for (;;) {
        const QByteArray native = native_path(current);
        if (::lstat(native.constData(), &st) == 0)
            return writable_folder(native);
        const QString parent = QDir::cleanPath(current + QStringLiteral("/.."));
        if (parent == current)
            return false;
        current = parent;
    }
}

} // namespace

DesktopServices& desktop_services() {
    static SystemDesktopServices system_services;
    DesktopServices* installed = installed_services.load();
    return installed ? *installed : system_services;
}

void set_desktop_services(DesktopServices* services) {
    installed_services.store(services);
}

QString home_trash_folder() {
    // $XDG_DATA_HOME, else ~/.local/share. A relative $XDG_DATA_HOME is not valid and passed over:
    // the trash would lie wherever the program happens to run.
    QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(data_home))
        data_home = QDir::homePath() + QStringLiteral("/.local/share");
    return data_home + QStringLiteral("/Trash");
}

bool trash_folder_usable(const QString& trash_folder) {
    if (trash_folder.isEmpty() || !usable_or_creatable(trash_folder))
        return false;
    for (const QString& sub : {QStringLiteral("files"), QStringLiteral("info")}) {
        if (!usable_or_creatable(trash_folder + u'/' + sub))
            return false;
    }
    return true;
}

bool lies_in_trash_files(const QString& trashed, const QString& home_trash, const QString& volume_root,
                         unsigned uid) {
    const QString file = QDir::cleanPath(trashed);
    const QFileInfo info(file);
    const QString files = info.path();
    if (info.fileName().isEmpty() || QFileInfo(files).fileName() != u"files")
        return false;
    const QString trash = QFileInfo(files).path();
    if (!home_trash.isEmpty() && QDir::isAbsolutePath(home_trash) && trash == QDir::cleanPath(home_trash))
        return true;
    // A volume's own trash lies at its top: .Trash-UID, or UID inside a shared .Trash.
    if (volume_root.isEmpty())
        return false;
    const QString top = QDir::cleanPath(volume_root);
    const QString user = QString::number(uid);
    const auto under_top = [&top](const QString& name) {
        return top == u"/" ? u'/' + name : top + u'/' + name;
    };
    return trash == under_top(QStringLiteral(".Trash-") + user) ||
           trash == under_top(QStringLiteral(".Trash/") + user);
}

QUrl local_file_url(const QString& path) {
    if (!holds_undecodable_bytes(path))
        return QUrl::fromLocalFile(path);
    // QUrl keeps percent-encoded bytes that are no UTF-8 as they are.
    return QUrl::fromEncoded(native_file_uri(path), QUrl::StrictMode);
}

bool detect_trash_available() {
    return trash_folder_usable(home_trash_folder());
}

} // namespace lichtsieb
