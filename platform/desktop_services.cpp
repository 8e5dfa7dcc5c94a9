#include "platform/desktop_services.h"

#include "platform/file_moves.h"
#include "platform/native_names.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

// Qt 6.4, finding neither the volume's trash nor the home trash usable, makes "files" and "info"
// in the working folder, renames the file into them and reports success. Such a file is put back
// where it was, never over a file that took its name meanwhile, and the call fails.
bool take_back_from_false_trash(const QString& trashed, const QString& original, QString* error) {
    const QFileInfo place(trashed);
    const QString parent = place.dir().absolutePath();
    const QString grandparent = QFileInfo(parent).dir().absolutePath();
    const MoveResult back = rename_no_replace(trashed, original);
    if (back.moved()) {
        // What Qt wrote beside it, and the two folders when nothing else is in them.
        ::unlink(native_path(grandparent + QStringLiteral("/info/") + place.fileName() +
                             QStringLiteral(".trashinfo"))
                     .constData());
        ::rmdir(native_path(parent).constData());
        ::rmdir(native_path(grandparent + QStringLiteral("/info")).constData());
    }
    if (error) {
        *error =
            QStringLiteral("Der Papierkorb hat die Datei nicht in einen Papierkorbordner gelegt, sondern "
                           "nach %1")
                .arg(trashed);
        if (back.moved())
            *error += QStringLiteral("; sie wurde an ihren Platz zurückgelegt");
        else
            *error += QStringLiteral("; sie liegt noch dort, weil ihr alter Name inzwischen belegt ist (%1)")
                          .arg(back.error.isEmpty() ? QStringLiteral("Name vergeben") : back.error);
    }
    return false;
}

const QString NO_TRASH_REASON = QStringLiteral("auf diesem Laufwerk gibt es keinen nutzbaren Papierkorb");

QString trash_refusal(const QString& reason) {
    return QStringLiteral(
               "Der Papierkorb hat die Datei nicht angenommen (%1); die Datei bleibt unverändert an "
               "ihrem Platz")
        .arg(reason);
}

bool make_private_folder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Qt reaches a file through the text of its name, and a name that is no valid UTF-8 leads it to
// another file or to none. Such a file goes into the home trash by its bytes, laid out as the
// desktop's trash lays out every file: the file in files/, its origin in info/NAME.trashinfo,
// the info written first so that no file sits in the trash without its origin.
bool move_to_home_trash_by_bytes(const QString& path, QString* error) {
    const QByteArray source = native_path(path);
    const QByteArray trash = native_path(home_trash_folder());
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!make_private_folder(trash) || !make_private_folder(files) || !make_private_folder(info)) {
        *error = trash_refusal(NO_TRASH_REASON);
        return false;
    }
    const QByteArray base = source.mid(source.lastIndexOf('/') + 1);
    const QByteArray record =
        "[Trash Info]\nPath=" + QByteArray(source).toPercentEncoding("/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    for (int counter = 1;; ++counter) {
        const QByteArray name = counter == 1 ? base : base + '.' + QByteArray::number(counter);
        const QByteArray info_file = info + '/' + name + ".trashinfo";
        const int fd = ::open(info_file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = trash_refusal(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const bool written = ::write(fd, record.constData(), size_t(record.size())) == ssize_t(record.size());
        if (::close(fd) != 0 || !written) {
            ::unlink(info_file.constData());
            *error = trash_refusal(QStringLiteral("Papierkorb-Eintrag nicht schreibbar"));
            return false;
        }
        bool cross_volume = false;
        const MoveResult moved = rename_no_replace(path, path_from_native(files + '/' + name), &cross_volume);
        if (moved.moved())
            return true;
        ::unlink(info_file.constData());
        if (moved.outcome == MoveOutcome::NameTaken)
            continue;
        *error = trash_refusal(cross_volume ? NO_TRASH_REASON : moved.error);
        return false;
    }
}

class SystemDesktopServices final : public DesktopServices {
public:
    bool move_to_trash(const QString& path, QString* error) override {
        QString ignored;
        if (holds_undecodable_bytes(path))
            return move_to_home_trash_by_bytes(path, error ? error : &ignored);
        // Qt renames into the trash and never falls back to copying or deleting: a volume
        // without a usable trash gives false and leaves the file where it is.
        QFile file(path);
        if (file.moveToTrash()) {
            // Qt may name the new place relative to the working folder.
            const QString trashed = QDir::cleanPath(QFileInfo(file.fileName()).absoluteFilePath());
            if (lies_in_trash_files(trashed, home_trash_folder(), QStorageInfo(trashed).rootPath(),
                                    ::getuid()))
                return true;
            return take_back_from_false_trash(trashed, path, error);
        }
        if (error) {
            // Without a trash folder for the volume Qt has no system error to report and says
            // "Unknown error" (translated where the toolkit's German texts are loaded).
            QString reason = file.errorString();
            if (reason.isEmpty() || reason == u"Unknown error" ||
                reason == QCoreApplication::translate("QIODevice", "Unknown error"))
                reason = NO_TRASH_REASON;
            *error = trash_refusal(reason);
        }
        return false;
    }

    void open_path(const QString& path) override { QDesktopServices::openUrl(local_file_url(path)); }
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
    return QUrl::fromEncoded("file://" + native_path(path).toPercentEncoding("/"), QUrl::StrictMode);
}

bool detect_trash_available() {
    return trash_folder_usable(home_trash_folder());
}

} // namespace lichtsieb
