#include "platform/desktop_services.h"

#include "platform/native_names.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>

#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

class SystemDesktopServices final : public DesktopServices {
public:
    bool move_to_trash(const QString& path, QString* error) override {
        // Qt renames into the trash and never falls back to copying or deleting: a volume
        // without a usable trash gives false and leaves the file where it is.
        QFile file(path);
        if (file.moveToTrash())
            return true;
        if (error) {
            // Without a trash folder for the volume Qt has no system error to report and says
            // "Unknown error" (translated where the toolkit's German texts are loaded).
            QString reason = file.errorString();
            if (reason.isEmpty() || reason == u"Unknown error" ||
                reason == QCoreApplication::translate("QIODevice", "Unknown error"))
                reason = QStringLiteral("auf diesem Laufwerk gibt es keinen nutzbaren Papierkorb");
            *error = QStringLiteral("Der Papierkorb hat die Datei nicht angenommen (%1); die Datei bleibt "
                                    "unverändert an ihrem Platz")
                         .arg(reason);
        }
        return false;
    }

    void open_path(const QString& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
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
    // The folder Qt's trash itself uses: $XDG_DATA_HOME, else ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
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

bool detect_trash_available() {
    return trash_folder_usable(home_trash_folder());
}

} // namespace lichtsieb
