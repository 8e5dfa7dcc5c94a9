#include "platform/freedesktop_trash.h"

#include "platform/desktop_services.h"
#include "platform/directory_listing.h"
#include "platform/file_moves.h"
#include "platform/native_names.h"
#include "platform/read_only_file.h"
#include "platform/record_file.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QFile>
#include <QDateTime>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

const QString NO_TRASH_REASON = QStringLiteral("auf diesem Laufwerk gibt es keinen nutzbaren Papierkorb");

// More tries than any trash holds files of one name; past it something else answers "taken".
constexpr int MAX_NAME_ATTEMPTS = 100000;

constexpr char RECORD_SUFFIX[] = ".trashinfo";

QString trash_refusal(const QString& reason) {
    return QStringLiteral(
               "Der Papierkorb hat die Datei nicht angenommen (%1); die Datei bleibt unverändert an "
               "ihrem Platz")
        .arg(reason);
}

QString system_reason(int error_number) {
    return RecordFile::error_text(error_number);
}

// 0, or the errno of the write or close that lost part of `record`: a full disk often takes a
// part before it refuses the rest.
int write_whole(UniqueFd& fd, const QByteArray& record) {
    qsizetype done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd.get(), record.constData() + done, size_t(record.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return fd.close() ? 0 : errno;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? '/' + name : folder + '/' + name;
}

QByteArray parent_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The device of `path`, or of its nearest existing ancestor: where a folder still to be made will
// lie. Links are followed, as a rename into the folder follows them.
std::optional<dev_t> device_of_nearest(QByteArray path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.constData(), &st) == 0)
            return st.st_dev;
        if (path == "/" || path.isEmpty())
            return std::nullopt;
        path = parent_of(path);
    }
}

// files/ and info/: made private when missing. An existing one must be a folder.
bool ensure_folder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The home trash with the folders above it, which a fresh account lacks: the missing ones made
// private, as the desktop makes them. The home trash may lie elsewhere through a link of the
// user's own.
bool ensure_folder_with_parents(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno == ENOENT && folder != "/" &&
        ensure_folder_with_parents(parent_of(folder)))
        ::mkdir(folder.constData(), 0700);
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A volume's trash of this user: a real folder of its own, never a link, which anyone who can
// write at the volume's top could point into any folder.
bool ensure_own_real_folder(const QByteArray& folder, uid_t uid) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// The highest folder above and including `folder` (resolved) that is still on `device`: the
// volume's top, where the desktop looks for the volume's trash.
QByteArray volume_top(QByteArray folder, dev_t device) {
    while (folder != "/") {
        const QByteArray up = parent_of(folder);
        struct stat st {};
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

QByteArray volume_trash(const QByteArray& top, uid_t uid) {
    const QByteArray user = QByteArray::number(uid);
    const QByteArray shared = joined(top, ".Trash");
    struct stat st {};
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        ensure_own_real_folder(shared + '/' + user, uid))
        return shared + '/' + user;
    const QByteArray own = joined(top, ".Trash-" + user);
    if (ensure_own_real_folder(own, uid))
        return own;
    return {};
}

// Where a file goes: the trash folder, the top folder of its volume (empty for the home trash)
// and its place as its record names it.
struct TrashPlace {
    QByteArray folder;
    QByteArray top;
    QByteArray original;
};

std::optional<TrashPlace> trash_place(const QByteArray& source, dev_t device, const QByteArray& home_trash,
                                      uid_t uid, QString* reason) {
    // A relative home trash would be made wherever the program happens to run.
    if (!home_trash.startsWith('/')) {
        *reason = NO_TRASH_REASON;
        return std::nullopt;
    }
    const std::optional<dev_t> home_device = device_of_nearest(home_trash);
    if (home_device && *home_device == device) {
        if (!ensure_folder_with_parents(home_trash)) {
            *reason = NO_TRASH_REASON;
            return std::nullopt;
        }
        return TrashPlace{home_trash, QByteArray(), source};
    }
    // The volume's top is found on the resolved folder: a link on the way could lead from one
    // volume into the middle of another.
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(parent_of(source).constData(), nullptr), &std::free);
    if (!resolved) {
        *reason = system_reason(errno);
        return std::nullopt;
    }
    const QByteArray folder(resolved.get());
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0 || st.st_dev != device) {
        // The file is itself the top of a volume; no rename takes it anywhere.
        *reason = NO_TRASH_REASON;
        return std::nullopt;
    }
    const QByteArray top = volume_top(folder, device);
    const QByteArray trash = volume_trash(top, uid);
    if (trash.isEmpty()) {
        *reason = NO_TRASH_REASON;
        return std::nullopt;
    }
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    const QByteArray below_top = folder == top ? QByteArray() : folder.mid(top == "/" ? 1 : top.size() + 1);
    return TrashPlace{trash, top, below_top.isEmpty() ? name : below_top + '/' + name};
}

// The record the desktop reads: the place escaped as a URI path, so that no byte of a name can
// end the line or pass for an escape, and the time in local time without a zone.
QByteArray trash_info_record(const QByteArray& original, const QDateTime& deleted_at) {
    return "[Trash Info]\nPath=" + original.toPercentEncoding("/") +
           "\nDeletionDate=" + deleted_at.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

// The name in files/ for the `attempt`-th try: the file's own name, then with ".2", ".3" and on.
// The record's name adds ".trashinfo" and must stay within the file system's limit, so a long
// name is cut before its extension, never inside a UTF-8 sequence. The record keeps the full name.
QByteArray trash_entry_name(const QByteArray& name, int attempt) {
    const QByteArray counter = attempt == 1 ? QByteArray() : '.' + QByteArray::number(attempt);
    const qsizetype limit = NAME_MAX - qsizetype(sizeof RECORD_SUFFIX - 1) - counter.size();
    if (name.size() <= limit)
        return name + counter;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QByteArray();
    qsizetype cut = limit - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.left(cut) + extension + counter;
}

bool refuse(QString* error, const QString& reason) {
    *error = trash_refusal(reason);
    return false;
}

} // namespace

bool is_volume_trash_name(QStringView name) {
    if (name == u".Trash")
        return true;
    if (!name.startsWith(u".Trash-") || name.size() == 7)
        return false;
    for (const QChar c : name.mid(7)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool move_to_freedesktop_trash(const QString& path, const QString& home_trash, QString* error) {
    QString ignored;
    if (!error)
        error = &ignored;
    const QByteArray source = native_path(path);
    struct stat entry {};
    if (::lstat(source.constData(), &entry) != 0)
        return refuse(error, system_reason(errno));
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return refuse(error, NO_TRASH_REASON);

    const uid_t uid = ::getuid();
    QString reason;
    const std::optional<TrashPlace> place =
        trash_place(source, entry.st_dev, native_path(home_trash), uid, &reason);
    if (!place)
        return refuse(error, reason);
    const QByteArray files = place->folder + "/files";
    const QByteArray info = place->folder + "/info";
    if (!ensure_folder(files) || !ensure_folder(info))
        return refuse(error, NO_TRASH_REASON);
    // Whatever the choice above found, the file goes nowhere but into a real trash.
    if (!lies_in_trash_files(path_from_native(files + '/' + name), home_trash, path_from_native(place->top),
                             uid))
        return refuse(error, NO_TRASH_REASON);

    const QByteArray record = trash_info_record(place->original, QDateTime::currentDateTime());
    for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        const QByteArray trashed_name = trash_entry_name(name, attempt);
        // The record comes first, so that no file sits in the trash without its origin.
        const QByteArray record_file = info + '/' + trashed_name + RECORD_SUFFIX;
        UniqueFd fd(::open(record_file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST)
            continue;
        if (fd.get() < 0)
            return refuse(error, system_reason(errno));
        if (const int err = write_whole(fd, record); err != 0) {
            ::unlink(record_file.constData());
            return refuse(error,
                          QStringLiteral("Papierkorb-Eintrag nicht schreibbar: %1").arg(system_reason(err)));
        }
        bool cross_volume = false;
        const MoveResult moved =
            rename_no_replace(path, path_from_native(files + '/' + trashed_name), &cross_volume);
        if (moved.moved())
            return true;
        ::unlink(record_file.constData());
        if (moved.outcome == MoveOutcome::NameTaken)
            continue;
        return refuse(error, cross_volume ? NO_TRASH_REASON : moved.error);
    }
    return refuse(error, QStringLiteral("kein freier Name im Papierkorb"));
}

namespace {

// A real folder of this user (never a link), as the trash writer demands of a volume's trash.
bool is_own_real_folder(const QByteArray& folder, uid_t uid) {
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// The nearest existing folder of `path` (itself excluded), resolved; empty when none resolves.
QByteArray resolved_nearest_folder(const QByteArray& path, QByteArray* rest) {
    QByteArray folder = parent_of(path);
    *rest = path.mid(path.lastIndexOf('/') + 1);
    for (;;) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.constData(), nullptr),
                                                                   &std::free);
        if (resolved)
            return QByteArray(resolved.get());
        if (folder == "/" || folder.isEmpty())
            return {};
        *rest = folder.mid(folder.lastIndexOf('/') + 1) + '/' + *rest;
        folder = parent_of(folder);
    }
}

std::optional<QByteArray> record_value(const QByteArray& content, const QByteArray& key) {
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

QList<TrashFolder> trash_folders_for(const QString& path, const QString& home_trash) {
    QList<TrashFolder> folders;
    const QByteArray home = native_path(home_trash);
    struct stat st {};
    if (home.startsWith('/') && ::stat(home.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        folders.append({home_trash, QString()});
    QByteArray rest;
    const QByteArray folder = resolved_nearest_folder(native_path(path), &rest);
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0)
        return folders;
    const uid_t uid = ::getuid();
    const QByteArray top = volume_top(folder, st.st_dev);
    const QByteArray user = QByteArray::number(uid);
    const QByteArray shared = joined(top, ".Trash");
    struct stat shared_st {};
    QList<QByteArray> candidates;
    if (::lstat(shared.constData(), &shared_st) == 0 && S_ISDIR(shared_st.st_mode) &&
        (shared_st.st_mode & S_ISVTX))
        candidates.append(shared + '/' + user);
    candidates.append(joined(top, ".Trash-" + user));
    for (const QByteArray& candidate : candidates) {
        const TrashFolder trash{path_from_native(candidate), path_from_native(top)};
        if (is_own_real_folder(candidate, uid) && !folders.contains(trash))
            folders.append(trash);
    }
    return folders;
}

QString resolved_place(const QString& path) {
    QByteArray rest;
    const QByteArray folder = resolved_nearest_folder(native_path(path), &rest);
    return folder.isEmpty() ? path : path_from_native(joined(folder, rest));
}

QList<TrashRecord> read_trash_records(const TrashFolder& trash) {
    QList<TrashRecord> records;
    const QString info = trash.folder + QStringLiteral("/info");
    const std::optional<DirectoryEntries> entries = list_directory(info);
    if (!entries)
        return records;
    const QLatin1String suffix(RECORD_SUFFIX);
    for (const QString& name : entries->files) {
        if (!name.endsWith(suffix) || name.size() == suffix.size())
            continue;
        QFile file;
        const QString info_file = info + u'/' + name;
        if (!open_read_only(file, info_file))
            continue;
        const QByteArray content = file.read(64 * 1024);
        if (!content.startsWith("[Trash Info]"))
            continue;
        const std::optional<QByteArray> place = record_value(content, "Path");
        if (!place || place->isEmpty())
            continue;
        const QByteArray decoded = QByteArray::fromPercentEncoding(*place);
        QByteArray original = decoded;
        if (!decoded.startsWith('/')) {
            if (trash.top.isEmpty())
                continue;
            original = joined(native_path(trash.top), decoded);
        }
        TrashRecord record;
        record.original = path_from_native(original);
        if (const std::optional<QByteArray> date = record_value(content, "DeletionDate"))
            record.deleted_at =
                QDateTime::fromString(QString::fromLatin1(*date), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        record.info_file = info_file;
        record.trashed_file = trash.folder + QStringLiteral("/files/") + name.chopped(suffix.size());
        records.append(record);
    }
    return records;
}

bool remove_trash_record(const QString& info_file, QString* error) {
    if (::unlink(native_path(info_file).constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = system_reason(errno);
    return false;
}

} // namespace lichtsieb
