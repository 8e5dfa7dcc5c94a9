/*
 * Seeds come from the write_..._seeds functions, the ..._mutant functions turn the bytes of one
 * seed into damaged bytes plus a short description, and the run_..._case functions put those bytes
 * where the program's own code reads them and judge the result. Each case returns a CaseResult,
 * whose problems list broken rules and whose flags tell which paths were reached. Cases work on
 * process-wide state (the cache path, the settings file, the working folder) and clear it at their
 * start, so they must run one after another in a process. Randomness comes in through the Random
 * argument, and the cache tree must exist before a cache case runs.
 */
#pragma once

// Hostile state beyond image files for the robustness harness: damaged scan caches, quarantine
// trees with odd names and links, and settings stores holding values of every wrong type. Each
// target writes its seeds, makes a mutant of a seed, and runs one mutant in a worker process,
// returning what broke the target's rules.

#include "analysis/exact_groups.h"
#include "analysis/similar_groups.h"
#include "app/main_window.h"
#include "app/settings_page.h"
#include "bench/robustness_seeds.h"
#include "catalogue/app_constants.h"
#include "catalogue/build_record.h"
#include "catalogue/paths.h"
#include "catalogue/scan_cache.h"
#include "catalogue/scanner_worker.h"
#include "disposal/mirror_layout.h"
#include "disposal/quarantine_portion.h"
#include "disposal/quarantine_summary.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "tests/support/records.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace robustness {

using lichtsieb::native_path;

enum class Target { Image, Cache, Quarantine, Settings };

// The match is exact and case-sensitive; an unknown name gives an empty optional rather than a
// default target, so the caller must handle it.
inline std::optional<Target> target_from_name(const QString& name) {
    if (name == QLatin1String("image"))
        return Target::Image;
    if (name == QLatin1String("cache"))
        return Target::Cache;
    if (name == QLatin1String("quarantine"))
        return Target::Quarantine;
    if (name == QLatin1String("settings"))
        return Target::Settings;
    return std::nullopt;
}

// ---- file-system helpers that work below any depth --------------------------------------------

// Removes `name` in `dir_fd` with everything below it, links never followed; a tree deeper than
// any path can name is taken apart one folder at a time.
inline void remove_tree_at(int dir_fd, const char* name) {
    struct stat st {};
    // An absent entry ends the call quietly, which lets callers clear a path without asking first
    // whether it exists.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Entries can be unlinked only from a folder that grants write and search permission, so
        // the mode is widened before the contents are touched. The result is not checked, and the
        // unlinking below simply does what it can.
        if (fd >= 0) {
            ::fchmod(fd, 0700);
            // From here the stream owns the descriptor and closedir closes it; the plain close
            // belongs only to the branch where fdopendir failed.
            if (DIR* d = ::fdopendir(fd)) {
                // The names are collected before anything is deleted, because what readdir returns
                // for entries removed during the reading is unspecified. Each level also keeps its
                // folder open while the levels below are removed.
                std::vector<std::string> names;
                while (dirent* e = ::readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        names.emplace_back(e->d_name);
                for (const std::string& n : names)
                    remove_tree_at(::dirfd(d), n.c_str());
                ::closedir(d);
            } else {
                ::close(fd);
            }
        }
        ::unlinkat(dir_fd, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(dir_fd, name, 0);
    }
}

inline void remove_tree(const QString& path) {
    // AT_FDCWD makes a relative path start at the current working folder, which
    // run_quarantine_case changes; an absolute path does not depend on it.
    remove_tree_at(AT_FDCWD, native_path(path).constData());
}

// One entry of a tree as seen without following links: kind, size and a digest of the content
// (of a link: its target text).
struct TreeEntry {
    char kind = '?'; // d folder, f file, l link, p fifo, ? other
    qint64 size = 0;
    QByteArray digest;
    // Two entries are equal when kind, size and digest agree. Permissions and times are not part
    // of an entry, so a change in them alone does not count as a difference between snapshots.
    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
using TreeSnapshot = std::map<QByteArray, TreeEntry>; // path bytes relative to the root

// Kept out of the recursion, so that a deep tree does not put a buffer on the stack per level.
inline QByteArray link_text_at(int dir_fd, const char* name) {
    QByteArray target(8192, '\0');
    // readlinkat writes no terminating zero and returns the number of bytes, so the buffer is cut
    // to that length. An error returns -1 and leaves an empty text.
    const ssize_t n = ::readlinkat(dir_fd, name, target.data(), std::size_t(target.size()));
    target.truncate(n > 0 ? n : 0);
    return target;
}

inline QByteArray content_digest_at(int dir_fd, const char* name) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place, and O_NOFOLLOW
    // refuses a link. A file that cannot be opened gets the digest of no bytes, as an empty file
    // does; the size stored beside it still tells a filled file from an empty one.
    const int file = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        QByteArray buffer(65536, '\0');
        ssize_t got;
        while ((got = ::read(file, buffer.data(), std::size_t(buffer.size()))) > 0)
            hash.addData(QByteArrayView(buffer.constData(), got));
        ::close(file);
    }
    return hash.result();
}

inline void snapshot_at(int dir_fd, const QByteArray& prefix, TreeSnapshot& out) {
    // closedir closes the descriptor given to fdopendir, while the caller closes its own, so the
    // walk runs on a duplicate. Both share one read position, so dir_fd must not have been read
    // from before.
    const int fd = ::dup(dir_fd);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    for (const std::string& n : names) {
        const QByteArray rel = prefix + QByteArray(n.c_str());
        struct stat st {};
        if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        TreeEntry entry;
        entry.size = st.st_size;
        if (S_ISDIR(st.st_mode)) {
            entry.kind = 'd';
            // The size a file system reports for a folder can change with its contents. With zero
            // stored, deleting a file from a folder does not make the folder itself look changed.
            entry.size = 0;
            out[rel] = entry;
            const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                // The prefix grows by one name per level, so a file c.jpg in ROOT/b gets the key
                // "ROOT/b/c.jpg". Two descriptors stay open per level, sub here and the duplicate
                // in the call below, so a tree 400 folders deep needs about 800 of them at once;
                // raising the depth of the recipes raises that need too.
                snapshot_at(sub, rel + '/', out);
                ::close(sub);
            }
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            entry.kind = 'l';
            entry.digest = link_text_at(::dirfd(d), n.c_str());
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = 'f';
            entry.digest = content_digest_at(::dirfd(d), n.c_str());
        } else if (S_ISFIFO(st.st_mode)) {
            entry.kind = 'p';
        }
        out[rel] = entry;
    }
    ::closedir(d);
}

inline TreeSnapshot snapshot_tree(const QString& root) {
    TreeSnapshot out;
    // The root itself gets no entry. A root that cannot be opened gives an empty map, the same as
    // an empty folder.
    const int fd = ::open(native_path(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        snapshot_at(fd, {}, out);
        ::close(fd);
    }
    return out;
}

// Opens (creating when `create`) the folders of `components` below `root_fd`, one at a time and
// never through a link; -1 when one cannot be made or is no folder.
inline int open_folders_at(int root_fd, const QList<QByteArray>& components, bool create) {
    // The loop closes each folder once the next is open, so it starts on a duplicate and root_fd
    // stays open for the caller. An empty list returns that duplicate, and the caller closes
    // whatever is returned.
    int fd = ::dup(root_fd);
    for (const QByteArray& c : components) {
        if (fd < 0)
            return -1;
        // The result is not checked because a folder that exists already is fine here. The openat
        // that follows decides: it fails when the name is a file or a link, and the next round or
        // the return then passes on -1.
        if (create)
            ::mkdirat(fd, c.constData(), 0755);
        const int next = ::openat(fd, c.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Bits flipped, bytes overwritten, the end cut off, a part repeated, or noise appended.
inline void damage_bytes(QByteArray& b, Random& random) {
    switch (pick(random, 5)) {
    case 0:
        flip_bits(b, random);
        break;
    case 1:
        overwrite_bytes(b, random);
        break;
    case 2:
        truncate(b, random);
        break;
    case 3:
        splice(b, random);
        break;
    default:
        // The added 1 keeps the noise from being empty, so this branch makes the data longer in
        // each case.
        b += random_bytes(random, 1 + pick(random, 16384));
        break;
    }
}

// ---- scan cache -------------------------------------------------------------------------------

inline QString cache_tree_dir(const QString& work) {
    return QDir(work).filePath(QStringLiteral("cache-tree"));
}

// The small tree that every cache mutant is scanned with: images, a copy, a near copy and a file
// that is no image, so that cached rows reach both groupings.
inline void write_cache_tree(const QString& dir) {
    // QFile::copy does not replace an existing file, and leftovers would add files to the scan, so
    // the folder is emptied before it is filled.
    remove_tree(dir);
    QDir().mkpath(dir + QStringLiteral("/sub/deeper"));
    const QImage picture = seed_picture(96, 64, false);
    save(picture, dir + QStringLiteral("/a.jpg"), "jpeg", 90);
    // Copying the bytes, instead of saving the picture again, keeps the two files identical down
    // to the last byte, which a grouping by content hash needs.
    QFile::copy(dir + QStringLiteral("/a.jpg"), dir + QStringLiteral("/sub/a-copy.jpg"));
    QImage near_copy = picture;
    // One changed pixel in a picture of 96 x 64 leaves the look as it was. The file is also saved
    // in another format, so its bytes differ from a.jpg and only a comparison of the pictures can
    // bring the two together.
    near_copy.setPixel(3, 3, qRgb(255, 255, 255));
    save(near_copy, dir + QStringLiteral("/sub/a-near.png"), "png");
    save(seed_picture(64, 48, true), dir + QStringLiteral("/sub/deeper/b.webp"), "webp", 80);
    write_bytes(dir + QStringLiteral("/sub/deeper/broken.jpg"), "no image at all");
}

// Seed caches written by the scan cache code: the tree's own rows, and the same among many rows
// of other paths (a table of several levels of pages).
inline QStringList write_cache_seeds(const QString& work, const QString& seed_dir, bool tree_only) {
    const QString tree = cache_tree_dir(work);
    write_cache_tree(tree);
    // With tree_only the tree is rebuilt and no cache is written, so the empty list is then the
    // normal result and not a failure.
    if (tree_only)
        return {};
    QDir().mkpath(seed_dir);
    QStringList seeds;
    for (const int extra_rows : {0, 3000}) {
        const QString db = QDir(seed_dir).filePath(QStringLiteral("cache-%1.sqlite3").arg(extra_rows));
        QFile::remove(db);
        try {
            lichtsieb::CacheConnection connection =
                lichtsieb::open_cache_connection_at(db, std::chrono::milliseconds(1000));
            for (const QString& file :
                 {QStringLiteral("a.jpg"), QStringLiteral("sub/a-copy.jpg"), QStringLiteral("sub/a-near.png"),
                  QStringLiteral("sub/deeper/b.webp"), QStringLiteral("sub/deeper/broken.jpg")}) {
                const QString path = lichtsieb::normalize_path(QDir(tree).filePath(file));
                // A tree file whose status cannot be read gets no row. The time stored with the
                // row comes from this status, taken before the record is built.
                const std::optional<lichtsieb::FileStatus> status = lichtsieb::read_file_status(path);
                if (status)
                    lichtsieb::upsert_cached_record(connection, lichtsieb::build_record(path),
                                                    status->mtime_ns);
            }
            for (int i = 0; i < extra_rows; ++i) {
                lichtsieb::ImageRecord record;
                // The rows spread over 37 folders with five-digit numbers: i = 40 gives
                // "/fotos/3/IMG_00040.jpg", because 40 % 37 is 3. Each i gives a path of its own,
                // so no row replaces another.
                record.path =
                    QStringLiteral("/fotos/%1/IMG_%2.jpg").arg(i % 37).arg(i, 5, 10, QLatin1Char('0'));
                record.file_size = 1000 + i;
                record.sha256 = lichtsieb::test::content_hash(QString::number(i));
                record.width = 4000;
                record.height = 3000;
                // Multiplying by an odd number modulo 2^64 maps different i to different values,
                // so no two of these rows share a hash; i = 0 gives 0.
                record.dhash = lichtsieb::test::hex_hash(quint64(i) * 0x9E3779B97F4A7C15ull);
                record.camera_model = QStringLiteral("Modell %1").arg(i % 5);
                lichtsieb::upsert_cached_record(connection, record, 1'600'000'000'000'000'000ll + i);
            }
            connection.commit();
            connection.close();
            // A seed is listed once its rows are committed and the connection is closed. If
            // anything throws before that, this seed is left out and the loop goes on with the
            // next size.
            seeds << db;
        } catch (const std::exception&) {
        }
    }
    return seeds;
}

// Reads the page size from the 100-byte SQLite header, two big-endian bytes at offset 16: the
// bytes 10 00 give 4096, and the value 1 stands for 65536, which two bytes cannot hold. A shorter
// file or a value below 512 is treated as 4096, so the result is never zero and cache_mutant can
// divide by it.
inline qint64 sqlite_page_size(const QByteArray& db) {
    if (db.size() < 100)
        return 4096;
    const std::uint32_t raw = get_be(db, 16, 2);
    return raw == 1 ? 65536 : (raw >= 512 ? raw : 4096);
}

// Runs statements on a copy of `db`; the bytes of the main file afterwards (its log folded in).
inline QByteArray with_statements(const QByteArray& db, const std::function<void(sqlite3*)>& apply) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.sqlite3"));
    write_bytes(file, db);
    sqlite3* raw = nullptr;
    // The open mode lacks the create flag, so a missing copy is reported as an error instead of
    // becoming a new empty database. When the open fails, apply is skipped and the copy's bytes
    // come back as they were written.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK)
        apply(raw);
    // The close must come before the read, since closing the last connection writes the log into
    // the main file. sqlite3_close_v2 puts the real close off while a statement is still alive, so
    // each apply has to finalize what it prepared or its changes may be absent from the result.
    // The handle is closed after a failed open as well.
    sqlite3_close_v2(raw);
    return read_bytes(file);
}

// Execution stops at the first statement that fails, and the error is dropped; what ran before it
// stays unless it was inside an open transaction. A mutant can therefore carry just part of its
// list, or no change at all.
inline void exec_all(sqlite3* db, const QByteArray& sql) {
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

// A damaged cache: pages overwritten, header fields changed, a table of another shape, values of
// the wrong type, texts of many megabytes.
inline QByteArray cache_mutant(const QByteArray& seed, Random& random, QString* description) {
    QByteArray b = seed;
    const qint64 page = sqlite_page_size(b);
    // Counts whole pages: 40960 bytes with pages of 4096 give 10. A piece behind the last whole
    // page is never picked, and the lower bound of 1 keeps the picks below valid for a file
    // shorter than one page.
    const qint64 pages = std::max<qint64>(1, b.size() / page);
    // The order matters: the huge-text case draws from the first eight names, which leaves out
    // file_size, mtime_ns, updated_at and also path, by which its statement finds the rows. A new
    // column that may take huge texts belongs among the first ones, and the 8 in that case must
    // grow with it.
    static const QList<QByteArray> columns{"sha256",       "width",    "height",  "exif_datetime",
                                           "camera_model", "gps_lat",  "gps_lon", "dhash",
                                           "file_size",    "mtime_ns", "path",    "updated_at"};
    switch (pick(random, 7)) {
    case 0: {
        const qint64 p = pick(random, std::uint32_t(pages));
        const qsizetype at = qsizetype(p * page);
        // A short file can end inside its first page, so the length is capped: 3000 bytes with a
        // page size of 4096 give a length of 3000, and the replacement does not make the file
        // longer.
        const qsizetype length = qsizetype(std::min<qint64>(page, b.size() - at));
        // Four ways to spoil one page: 0 fills it with noise, 1 with zeros, 2 puts the bytes of
        // another page there, and 3 damages just parts of it. With 2 the content is well formed
        // but in the wrong place, and the same page may be drawn, which changes nothing.
        const int how = int(pick(random, 4));
        if (how == 0) {
            b.replace(at, length, random_bytes(random, length));
        } else if (how == 1) {
            b.replace(at, length, QByteArray(length, '\0'));
        } else if (how == 2) {
            const qint64 other = pick(random, std::uint32_t(pages));
            b.replace(at, length, b.mid(qsizetype(other * page), length));
        } else {
            QByteArray part = b.mid(at, length);
            flip_bits(part, random);
            overwrite_bytes(part, random);
            b.replace(at, length, part);
        }
        *description = QStringLiteral("page %1 of %2 (%3)").arg(p).arg(pages).arg(how);
        break;
    }
    case 1: {
        // Each pair is the offset and the width in bytes of a field in the SQLite header. The list
        // begins at 16 because the first 16 bytes mark the file as a database; with them intact,
        // the changed field gets read at all.
        static const std::vector<std::pair<int, int>> fields{
            {16, 2}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}, {24, 4}, {28, 4}, {32, 4},
            {36, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4}, {56, 4}, {60, 4}, {64, 4}, {92, 4}, {96, 4}};
        const auto& [at, width] = pick_of(random, fields);
        // A seed too short for the field stays as it is, though the description still names the
        // offset. The old value is handed on so that the new one can be chosen in relation to it.
        if (b.size() >= at + width)
            put_be(b, at, width, interesting_value(random, width, get_be(b, at, width)));
        *description = QStringLiteral("header field at %1").arg(at);
        break;
    }
    case 2: {
        // The statements change the shape while most keep a table or view under the name
        // image_cache. The two rebuilt tables keep rows and column names, but the first has no
        // primary key and the second no rowid, and neither declares types beyond the path. The
        // view refuses writes, and the two triggers let reading work while inserts or updates
        // fail.
        static const std::vector<QByteArray> schemas{
            "DROP TABLE image_cache; CREATE TABLE image_cache (path TEXT)",
            "ALTER TABLE image_cache DROP COLUMN dhash",
            "ALTER TABLE image_cache RENAME COLUMN sha256 TO hash",
            "ALTER TABLE image_cache ADD COLUMN extra BLOB DEFAULT x'00'",
            "ALTER TABLE image_cache RENAME TO old_cache",
            "DROP TABLE image_cache; CREATE VIEW image_cache AS SELECT 1 AS path",
            "CREATE TRIGGER refuse BEFORE INSERT ON image_cache BEGIN SELECT RAISE(ABORT, 'nein'); END",
            "CREATE TRIGGER refuse BEFORE UPDATE ON image_cache BEGIN SELECT RAISE(FAIL, 'nein'); END",
            "CREATE TABLE copy AS SELECT * FROM image_cache; DROP TABLE image_cache; CREATE TABLE "
            "image_cache "
            "(path TEXT, file_size, mtime_ns, sha256, width, height, exif_datetime, camera_model, gps_lat, "
            "gps_lon, dhash, updated_at); INSERT INTO image_cache SELECT * FROM copy; DROP TABLE copy",
            "CREATE TABLE copy AS SELECT * FROM image_cache; DROP TABLE image_cache; CREATE TABLE "
            "image_cache "
            "(path TEXT PRIMARY KEY, file_size, mtime_ns, sha256, width, height, exif_datetime, "
            "camera_model, "
            "gps_lat, gps_lon, dhash, updated_at) WITHOUT ROWID; INSERT INTO image_cache SELECT * FROM copy; "
            "DROP TABLE copy",
            "CREATE INDEX odd ON image_cache(substr(path, 2, 3), length(sha256))",
            "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM",
            "PRAGMA auto_vacuum=FULL; VACUUM",
            "PRAGMA user_version=-1; PRAGMA application_id=7",
            "DELETE FROM image_cache; VACUUM",
        };
        const QByteArray& sql = pick_of(random, schemas);
        b = with_statements(b, [&](sqlite3* db) { exec_all(db, sql); });
        *description = QStringLiteral("schema: %1").arg(QString::fromLatin1(sql.left(60)));
        break;
    }
    case 3: {
        // These are SQL literals, put into the statement as text and read by SQLite itself.
        // 2147483648 is one more than a signed 32-bit number holds, 9223372036854775807 is the
        // largest 64-bit one, and 9e999 becomes infinity. The declared type of a column may still
        // convert a value as it is stored, so '1e5' can end up as a number.
        static const std::vector<QByteArray> values{"'abc'",
                                                    "x'00ff10'",
                                                    "-1",
                                                    "0",
                                                    "2147483648",
                                                    "9223372036854775807",
                                                    "-9223372036854775808",
                                                    "1e308",
                                                    "-1e308",
                                                    "9e999",
                                                    "-9e999",
                                                    "''",
                                                    "0.5",
                                                    "NULL",
                                                    "'ffffffffffffffff'",
                                                    "'0123456789abcdef0'",
                                                    "'ZZZZZZZZZZZZZZZZ'",
                                                    "'ä'",
                                                    "zeroblob(64)",
                                                    "char(0)",
                                                    "'2024:13:45 99:99:99'",
                                                    "x''",
                                                    "'1e5'",
                                                    "' 12 '"};
        const QByteArray& column = columns[int(pick(random, std::uint32_t(columns.size())))];
        const QByteArray& value = pick_of(random, values);
        // Half the mutants change the whole table; the others take one row in three, for example
        // rowids 3, 6, 9 for the remainder 0, so that damaged and sound rows meet in one scan.
        const QByteArray where =
            pick(random, 2) ? QByteArray() : " WHERE rowid % 3 = " + QByteArray::number(pick(random, 3));
        b = with_statements(b, [&](sqlite3* db) {
            exec_all(db, "UPDATE image_cache SET " + column + " = " + value + where);
        });
        *description =
            QStringLiteral("type: %1 = %2").arg(QString::fromLatin1(column), QString::fromLatin1(value));
        break;
    }
    case 4: {
        static const std::vector<qsizetype> sizes{4096, 65536, 1 << 20, 8 << 20};
        const qsizetype size = pick_of(random, sizes);
        const QByteArray& column = columns[int(pick(random, 8))];
        const bool raw = pick(random, 2);
        // The text is either noise, which need not be valid UTF-8 and may hold zero bytes, or one
        // letter repeated. The size goes up to 8 << 20 bytes, which is 8 MiB.
        QByteArray text = raw ? random_bytes(random, size) : QByteArray(size, char('a' + pick(random, 26)));
        b = with_statements(b, [&](sqlite3* db) {
            sqlite3_stmt* statement = nullptr;
            // Only the rows the scan looks up: a few megabytes each, not each of thousands.
            const QByteArray sql =
                "UPDATE image_cache SET " + column + " = ?1 WHERE path LIKE '%/cache-tree/%'";
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                // The length is passed on explicitly, so zero bytes inside the text do not end it.
                // Even the largest size in the list fits the int that SQLite takes.
                sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_step(statement);
            }
            sqlite3_finalize(statement);
        });
        *description = QStringLiteral("huge %1 of %2 bytes%3")
                           .arg(QString::fromLatin1(column))
                           .arg(size)
                           .arg(raw ? QStringLiteral(", raw") : QString());
        break;
    }
    case 5: {
        // Rows whose paths are huge or no text at all, beside the real ones.
        const int rows = 1 + int(pick(random, 50));
        b = with_statements(b, [&](sqlite3* db) {
            sqlite3_stmt* statement = nullptr;
            // The statement names no columns, so its twelve values must match the number and order
            // of the table's columns. If it cannot be prepared, the pointer stays null, the loop
            // below does not run, and the bytes come back without added rows.
            sqlite3_prepare_v2(db,
                               "INSERT OR REPLACE INTO image_cache VALUES (?1, 1, 1, 'x', 1, 1, NULL, NULL, "
                               "NULL, NULL, NULL, 0)",
                               -1, &statement, nullptr);
            for (int i = 0; i < rows && statement; ++i) {
                const QByteArray path = "/" + random_bytes(random, 1 + pick(random, 200000));
                // SQLite keeps text and blobs as different types, and a blob sorts after any text.
                // The same kind of path is therefore stored once as one and once as the other.
                if (pick(random, 2))
                    sqlite3_bind_blob(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_text(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
                sqlite3_step(statement);
                // A statement that has been stepped must be reset before it takes new bindings;
                // without this the next bind would be refused and the rows would not get their own
                // paths.
                sqlite3_reset(statement);
            }
            sqlite3_finalize(statement);
        });
        *description = QStringLiteral("%1 rows with odd paths").arg(rows);
        break;
    }
    default:
        damage_bytes(b, random);
        *description = QStringLiteral("bytes");
        break;
    }
    return b;
}

// The outcome of one mutant: an empty problems list means that the target's rules held.
struct CaseResult {
    QStringList problems;
    // Bits that tell which branches the mutant reached, such as a cache set aside or a file
    // refused. They are not failures, and the same bit means something else for each target.
    int flags = 0;
};

struct ScanOutcome {
    // Stays empty until the finished signal arrives, which keeps a scan that found no images apart
    // from one that ended without a result.
    std::optional<lichtsieb::ImageRecordList> records;
    QString failure;
    // -1 means that the scan did not announce a count. Records plus skipped files cannot add up to
    // it, so run_cache_case reports such a scan.
    int total = -1;
    int skipped = 0;
    QString first_skip;
    bool without_cache = false;
    bool set_aside = false;
};

// Runs one scan to its end on the calling thread and gathers what its signals say. The handlers
// are connected without a receiver object, so they are called directly at the emit and can write
// into the local outcome; they must be connected before run().
inline ScanOutcome scan_once(const QString& tree) {
    ScanOutcome outcome;
    lichtsieb::ScannerWorker worker({lichtsieb::normalize_path(tree)}, std::nullopt);
    worker.set_analysis_threads(1);
    worker.set_cache_busy_timeout(std::chrono::milliseconds(200));
    QObject::connect(&worker, &lichtsieb::ScannerWorker::counted, [&](int total) { outcome.total = total; });
    QObject::connect(&worker, &lichtsieb::ScannerWorker::skipped, [&](const QString& path, const QString& why) {
        if (outcome.skipped++ == 0)
            outcome.first_skip = QStringLiteral("%1 -> %2").arg(path, why);
    });
    QObject::connect(&worker, &lichtsieb::ScannerWorker::log, [&](const QString& line) {
        // Both flags rest on words in the worker's log: that the cache could not be opened, and
        // that it was damaged. If those messages are reworded there, the flags stay false without
        // any error, so the texts here must change with them.
        if (line.startsWith(QStringLiteral("Scan-Cache konnte nicht geöffnet werden")))
            outcome.without_cache = true;
        if (line.contains(QStringLiteral("beschädigt")))
            outcome.set_aside = true;
    });
    QObject::connect(&worker, &lichtsieb::ScannerWorker::finished,
                     [&](const lichtsieb::ImageRecordList& records) { outcome.records = records; });
    QObject::connect(&worker, &lichtsieb::ScannerWorker::failed,
                     [&](const QString& trace) { outcome.failure = trace; });
    worker.run();
    return outcome;
}

// The mutant as the scan cache of two scans of the tree: both must finish with a record or a
// skipped line for every file, the groupings must take the records, and after the first scan
// the cache must be sound again (a damaged file set aside and rebuilt).
inline CaseResult run_cache_case(const QString& tree, const QByteArray& bytes) {
    CaseResult result;
    const QString db = lichtsieb::get_cache_db_path();
    const QString folder = QFileInfo(db).path();
    // The whole folder goes, not just the database, because SQLite keeps its log and shared-memory
    // files beside it and those of the mutant before would otherwise be applied to this one.
    // Whatever else the cache folder holds is lost as well.
    remove_tree(folder);
    QDir().mkpath(folder);
    // The mutant is written once, ahead of the loop, so the second scan works on what the first
    // one left behind.
    write_bytes(db, bytes);
    for (int scan = 1; scan <= 2; ++scan) {
        const ScanOutcome outcome = scan_once(tree);
        const QString which = scan == 1 ? QStringLiteral("first scan") : QStringLiteral("second scan");
        if (!outcome.failure.isEmpty()) {
            result.problems << which + QStringLiteral(" failed: ") + outcome.failure.left(300);
            continue;
        }
        if (!outcome.records) {
            result.problems << which + QStringLiteral(" ended without its result");
            continue;
        }
        // Each counted file must turn up exactly once. With the five files of the tree, 4 records
        // and 1 skipped file are accepted in the first scan, while 4 and 0 mean that a file was
        // lost silently.
        if (outcome.records->size() + outcome.skipped != outcome.total)
            result.problems << which + QStringLiteral(": %1 records and %2 skipped of %3 files")
                                           .arg(outcome.records->size())
                                           .arg(outcome.skipped)
                                           .arg(outcome.total);
        if (scan == 1) {
            result.flags |=
                (outcome.set_aside ? 1 : 0) | (outcome.without_cache ? 2 : 0) | (outcome.skipped ? 4 : 0);
            // The groups themselves are not looked at; the calls have to cope with records that
            // may carry values from damaged rows. The similarity search runs at the largest
            // allowed distance, which lets the most pairs through.
            lichtsieb::find_exact_duplicates(*outcome.records);
            lichtsieb::find_similar_groups(*outcome.records, lichtsieb::SIMILAR_HASH_MAX);
        } else {
            // What the first scan left must serve the next one.
            if (outcome.without_cache)
                result.problems << QStringLiteral("the cache cannot be opened after a scan");
            // The first scan may skip files, but the second may not. That covers broken.jpg too:
            // it is no image and must still come back as a record.
            if (outcome.skipped)
                result.problems << QStringLiteral("the second scan skipped %1 files, first: %2")
                                       .arg(outcome.skipped)
                                       .arg(outcome.first_skip.left(300));
            result.flags |= outcome.set_aside ? 8 : 0;
        }
    }
    return result;
}

// ---- quarantine trees -------------------------------------------------------------------------

// A tree is written from a recipe, one line per entry, fields separated by tabs, names
// percent-encoded bytes. "@orig" stands for the sandbox's own path below ROOT (so that a restore
// lands in the sandbox), "@out" for a folder outside the quarantine that nothing may touch.
//   d PATH | f PATH SIZE | l PATH TARGET | p PATH | deep PATH DEPTH NAME
//   o PATH SIZE (an occupant at the restore side) | portion INDEX COUNT delete|restore

inline QByteArray odd_name(Random& random) {
    // No name here holds a slash or a zero byte, or is "." or "..", so each stands for one entry
    // of a folder. Among them are bytes that are no valid UTF-8, line breaks and tabs, shell and
    // glob characters, and "ROOT" and "C", which look like partition folders.
    static const std::vector<QByteArray> names{
        "Fotos",           "a\nb.jpg",    "\xff\xfe.jpg",    "\xc3(.jpg",     "\xed\xa0\x80.jpg",
        "caf\xc3\xa9.png", " leading",    "trailing ",       "-rf",           "*?[.jpg",
        "back\\slash.jpg", ".hidden.jpg", "..dots",          "tab\there.jpg", "cr\r.jpg",
        "IMG__001.jpg",    "IMG.JPG",     "%2F.jpg",         "ROOT",          "C",
        "semi;colon.jpg",  "quote\".jpg", "\xe2\x80\xae.gpj"};
    switch (pick(random, 6)) {
    case 0:
        return QByteArray(251, 'x') + ".jpg"; // the longest name a folder can hold
    case 1:
        return QByteArray("\xc3\xa4").repeated(125) + "x.jpg"; // 255 bytes of two-byte letters
    case 2: {
        QByteArray raw = random_bytes(random, 1 + pick(random, 40));
        // A slash would split the name into two levels and a zero byte would end it early, so both
        // are replaced. The names "." and ".." lead to existing folders and become "dot".
        raw.replace('/', '_');
        raw.replace('\0', '_');
        return raw == "." || raw == ".." ? QByteArray("dot") : raw;
    }
    default:
        return pick_of(random, names);
    }
}

inline QByteArray recipe_line(const QList<QByteArray>& fields) {
    QByteArray line;
    // The encoding turns tabs, line breaks and percent signs inside a name into codes, so
    // splitting at tabs and lines stays unambiguous: "a\nb.jpg" becomes "a%0Ab.jpg" and "%2F.jpg"
    // becomes "%252F.jpg". Slash and @ are exempt, which keeps paths and the @orig and @out
    // markers readable.
    for (const QByteArray& f : fields)
        line += (line.isEmpty() ? QByteArray() : QByteArray("\t")) + f.toPercentEncoding("/@");
    return line + '\n';
}

inline QByteArray random_quarantine_recipe(Random& random) {
    QByteArray recipe;
    // About one step in three is the plain name "Fotos", so that paths of different files share
    // folders. Because odd_name can return "Fotos" for a file too, a later path may need a folder
    // where a file already stands; write_quarantine_tree drops such an entry.
    const auto path_of = [&](const QByteArray& start, int depth) {
        QByteArray p = start;
        for (int i = 0; i < depth; ++i)
            p += '/' + (pick(random, 3) ? odd_name(random) : QByteArray("Fotos"));
        return p;
    };
    const int files = 1 + int(pick(random, 40));
    for (int i = 0; i < files; ++i) {
        const QByteArray file = path_of("ROOT/@orig", int(pick(random, 4))) + '/' + odd_name(random);
        // About one file in three is empty; the others get 0 to 4999 bytes.
        recipe += recipe_line({"f", file, QByteArray::number(pick(random, 3) ? pick(random, 5000) : 0)});
        // The first ten bytes are "ROOT/@orig", so mid(10) leaves the path below the restore side:
        // "ROOT/@orig/Fotos/x.jpg" gives "/Fotos/x.jpg". The occupant thus sits exactly where that
        // file would be restored to.
        if (pick(random, 5) == 0)
            recipe += recipe_line({"o", file.mid(10), QByteArray::number(pick(random, 100))});
    }
    const int links = int(pick(random, 8));
    for (int i = 0; i < links; ++i) {
        // The targets lead outside the quarantine, to nothing, or back to the link's own folder or
        // one above it. A walk that followed the last kind could go round in circles.
        static const std::vector<QByteArray> targets{
            "@out/secret.jpg", "@out", "@out/folder", "/nonexistent", "loop", "../../..", "."};
        recipe += recipe_line({"l", path_of("ROOT/@orig", int(pick(random, 3))) + '/' + odd_name(random),
                               pick_of(random, targets)});
    }
    // 20 to 419 levels with names of 1 or of 40 to 239 bytes. A chain of 400 names of 200 bytes
    // makes a path of about 80000 bytes, far beyond the 4096 that Linux accepts in one call.
    if (pick(random, 2))
        recipe += recipe_line({"deep", "ROOT/@orig/tief", QByteArray::number(20 + pick(random, 400)),
                               pick(random, 2) ? QByteArray("t") : QByteArray(40 + pick(random, 200), 'n')});
    if (pick(random, 4) == 0)
        recipe += recipe_line({"p", "ROOT/@orig/pipe.jpg"});
    // Partitions beside ROOT: a drive letter and a share (no place to go back to), a link to a
    // folder outside, a file where a partition would be, names of odd bytes.
    if (pick(random, 2))
        recipe += recipe_line({"f", "C/Users/" + odd_name(random), "10"});
    if (pick(random, 3) == 0)
        recipe += recipe_line({"f", "server_share/" + odd_name(random) + "/x.jpg", "10"});
    if (pick(random, 3) == 0)
        recipe += recipe_line({"l", "LINKED", "@out"});
    if (pick(random, 3) == 0)
        recipe += recipe_line({"f", "loose.jpg", "5"});
    if (pick(random, 3) == 0) {
        // Never ROOT: its files would go back to the real root folder.
        const QByteArray label = odd_name(random);
        recipe += recipe_line({"f", (label == "ROOT" ? "ROOT_" : label) + "/" + odd_name(random), "7"});
    }
    // This takes effect only when no earlier line has made ROOT/@orig/Fotos, since creating a link
    // does not replace an existing entry. Where it does take effect, part of the restore path
    // leads through a link to the outside folder.
    if (pick(random, 4) == 0)
        recipe += recipe_line({"l", "ROOT/@orig/Fotos", "@out/folder"});
    // One to three portions per tree. The index is drawn without knowing how many partitions the
    // tree will have, because run_quarantine_case wraps it to the real number.
    const int portions = 1 + int(pick(random, 3));
    for (int i = 0; i < portions; ++i)
        recipe += recipe_line({"portion", QByteArray::number(pick(random, 4)),
                               QByteArray::number(1 + pick(random, 60)),
                               pick(random, 2) ? QByteArray("delete") : QByteArray("restore")});
    return recipe;
}

inline QStringList write_quarantine_seeds(const QString& seed_dir) {
    QDir().mkpath(seed_dir);
    QStringList seeds;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        // The loop number is the random seed, so the same code writes the same four recipes in
        // each run.
        Random random(n);
        const QString file = QDir(seed_dir).filePath(QStringLiteral("quarantine-%1.recipe").arg(n));
        if (write_bytes(file, random_quarantine_recipe(random)))
            seeds << file;
    }
    return seeds;
}

inline QByteArray quarantine_mutant(const QByteArray& seed, Random& random, QString* description) {
    // Each worker numbers its seeds from 0; the seed's own bytes keep their trees apart.
    random.seed(random() ^ qHash(seed));
    // Mostly a new tree; sometimes the seed's lines shuffled, cut or repeated.
    if (pick(random, 4) == 0) {
        QList<QByteArray> lines = seed.split('\n');
        std::shuffle(lines.begin(), lines.end(), random);
        // Cuts the shuffled list to a random length and then repeats its beginning: ten lines may
        // become six and then eight, with the first two standing twice. Zero lines are possible. A
        // repeated file line has no effect, while a repeated portion line runs another portion.
        lines = lines.mid(0, qsizetype(pick(random, std::uint32_t(lines.size()) + 1)));
        lines += lines.mid(0, qsizetype(pick(random, std::uint32_t(lines.size()) + 1)));
        *description = QStringLiteral("seed lines shuffled");
        return lines.join('\n') + '\n';
    }
    *description = QStringLiteral("new tree");
    return random_quarantine_recipe(random);
}

// Writes the tree of `recipe` below `sandbox`/q and the outside folder; the portions to run.
struct QuarantinePortion {
    // Any non-negative number works, since it is taken modulo the number of partitions found when
    // the portion starts.
    int partition_index = 0;
    int count = 0;
    bool restore = false;
};

inline std::vector<QuarantinePortion> write_quarantine_tree(const QByteArray& recipe,
                                                            const QString& sandbox) {
    std::vector<QuarantinePortion> portions;
    remove_tree(sandbox);
    for (const char* sub : {"q", "orig", "out/folder", "cwd"})
        QDir().mkpath(QDir(sandbox).filePath(QString::fromLatin1(sub)));
    write_bytes(QDir(sandbox).filePath(QStringLiteral("out/secret.jpg")), "outside, never to be touched");
    write_bytes(QDir(sandbox).filePath(QStringLiteral("out/folder/inner.jpg")), "also outside");
    const QByteArray sandbox_bytes = native_path(sandbox);
    // The sandbox path must be absolute, because its leading slash is cut off here. With the
    // sandbox /tmp/s, "ROOT/@orig/a.jpg" becomes q/ROOT/tmp/s/orig/a.jpg, and a restore leads back
    // to /tmp/s/orig/a.jpg, inside the sandbox.
    const QByteArray orig = sandbox_bytes.mid(1) + "/orig";
    const auto expand = [&](QByteArray field) {
        // Decoding comes before the markers are filled in, so a percent sign in the sandbox's own
        // path is not taken for a code.
        field = QByteArray::fromPercentEncoding(field);
        field.replace("@orig", orig);
        field.replace("@out", sandbox_bytes + "/out");
        return field;
    };
    const int q_fd = ::open((sandbox_bytes + "/q").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int sandbox_fd = ::open(sandbox_bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& line : recipe.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Skips the empty piece behind the last line break and any other line without a path.
        if (f.size() < 2)
            continue;
        const QByteArray& kind = f[0];
        if (kind == "portion" && f.size() >= 4) {
            portions.push_back({f[1].toInt(), f[2].toInt(), f[3] == "restore"});
            continue;
        }
        const bool occupant = kind == "o";
        QList<QByteArray> parts = expand(f[1]).split('/');
        // A leading or doubled slash leaves empty parts, as in an occupant's path "/Fotos/x.jpg".
        // They name no folder and are dropped.
        parts.removeAll(QByteArray());
        if (parts.isEmpty())
            continue;
        QByteArray name = parts.takeLast();
        const int base = occupant ? sandbox_fd : q_fd;
        if (occupant)
            parts.prepend("orig");
        // Missing folders are made on the way. If a part of the path is a link or a file, the
        // whole entry is dropped, so nothing is written through a link made by an earlier line.
        const int dir = open_folders_at(base, parts, true);
        if (dir < 0)
            continue;
        if (kind == "d") {
            ::mkdirat(dir, name.constData(), 0755);
        } else if ((kind == "f" || occupant) && f.size() >= 3) {
            // O_EXCL lets the first line for a path win; a later one with the same path leaves the
            // file as it is.
            const int fd =
                ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                // Repeats the name and a space until the size is covered, then cuts: "a.jpg" with
                // size 20 has a unit of 6 bytes, 1 + 20 / 6 gives 4 repeats or 24 bytes, and 20
                // are kept. Files of the same name and size therefore have the same content,
                // wherever they lie.
                const QByteArray content =
                    (name + QByteArray(" "))
                        .repeated(1 + f[2].toInt() / std::max<qsizetype>(1, name.size() + 1))
                        .left(f[2].toInt());
                if (::write(fd, content.constData(), std::size_t(content.size())) < 0) {
                }
                ::close(fd);
            }
        } else if (kind == "l" && f.size() >= 3) {
            ::symlinkat(expand(f[2]).constData(), dir, name.constData());
        } else if (kind == "p") {
            ::mkfifoat(dir, name.constData(), 0644);
        } else if (kind == "deep" && f.size() >= 4) {
            // A line "deep ROOT/@orig/tief 3 t" builds tief/t/t/t and puts unten.jpg at the
            // bottom. The chain is opened folder by folder, since its full path may be too long
            // for a single call.
            QList<QByteArray> chain{name};
            for (int i = 0; i < f[2].toInt(); ++i)
                chain << expand(f[3]);
            const int bottom = open_folders_at(dir, chain, true);
            if (bottom >= 0) {
                const int fd = ::openat(bottom, "unten.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    if (::write(fd, "deep", 4) < 0) {
                    }
                    ::close(fd);
                }
                ::close(bottom);
            }
        }
        ::close(dir);
    }
    ::close(q_fd);
    ::close(sandbox_fd);
    return portions;
}

// Summary, then each portion deleted or restored as the quarantine manager does it. Nothing
// outside the quarantine and the restore side may change; inside, only the files of the
// portions may go, and each restored file must arrive whole.
inline CaseResult run_quarantine_case(const QString& sandbox, const QByteArray& recipe) {
    CaseResult result;
    const std::vector<QuarantinePortion> portions = write_quarantine_tree(recipe, sandbox);
    const QString root = lichtsieb::normalize_path(QDir(sandbox).filePath(QStringLiteral("q")));
    const QByteArray cwd = native_path(QDir(sandbox).filePath(QStringLiteral("cwd")));
    // A file that the tested code writes by a relative path then lands in cwd inside the sandbox,
    // where the second snapshot finds it. The sandbox path itself has to be absolute, because it
    // is still used after this change of folder.
    if (::chdir(cwd.constData()) != 0)
        result.problems << QStringLiteral("cannot enter the working folder");
    // Taken after the tree is complete and before the program's code first sees it, so each later
    // difference comes from the steps below.
    const TreeSnapshot before = snapshot_tree(sandbox);

    // Holds restored files as well as deleted ones, because either way the file leaves its place
    // in the quarantine.
    std::set<QByteArray> deleted; // relative to the sandbox
    // A multiset, since files with equal content are common in these trees and each must arrive
    // once: two equal files restored need two arrivals.
    std::multiset<QByteArray> restored_digests;
    std::map<QByteArray, QByteArray> restored_names; // digest -> a restored file's path
    int failed = 0;
    int removed = 0;
    QList<lichtsieb::PartitionSummary> summary = lichtsieb::scan_quarantine_summary(root);
    // The length of this prefix is cut off each path to get the key used in the snapshots:
    // /tmp/s/q/ROOT/x becomes q/ROOT/x. It is a cut by length and no comparison, so the sandbox
    // path must be spelled the way the listed files spell it.
    const QByteArray root_bytes = native_path(sandbox) + '/';
    const QString orig_side = lichtsieb::normalize_path(QDir(sandbox).filePath(QStringLiteral("orig")));
    for (const QuarantinePortion& portion : portions) {
        if (summary.isEmpty())
            break;
        // The modulo turns index 3 into 1 when two partitions are left; the check above keeps the
        // divisor from being zero. The entry is copied because summary is replaced at the end of
        // this round.
        const lichtsieb::PartitionSummary chosen = summary[portion.partition_index % summary.size()];
        QStringList files;
        // The whole list is collected before the first file is handled, so the walk does not run
        // through folders that are being emptied.
        for (const QString& file : lichtsieb::iter_files_recursive(chosen.path))
            files << file;
        for (const QString& file : lichtsieb::first_in_path_order(files, portion.count)) {
            const QByteArray rel = native_path(file).mid(root_bytes.size());
            const auto old = before.find(rel);
            if (portion.restore) {
                // The harness's own guard: a restore that would land outside the sandbox is not run.
                const std::optional<QString> target =
                    lichtsieb::restore_target_from_quarantine_file(file, root);
                if (target && !lichtsieb::is_subpath(*target, orig_side)) {
                    result.problems << QStringLiteral("the recipe restores outside the sandbox: %1")
                                           .arg(lichtsieb::displayable_path(*target));
                    continue;
                }
            }
            const lichtsieb::PortionFileResult step =
                portion.restore ? lichtsieb::restore_quarantine_file(file, chosen.path, root)
                                : lichtsieb::delete_quarantine_file(file, chosen.path, root);
            // A failed step is no broken rule, for a restore may meet an occupied place. It just
            // sets a flag, and the file must then still be where it was, which the comparison of
            // the snapshots checks.
            if (step.step == lichtsieb::PortionStep::Failed)
                ++failed;
            if (step.step != lichtsieb::PortionStep::Done)
                continue;
            if (old == before.end()) {
                result.problems << QStringLiteral("done with a file that was not in the tree: %1")
                                       .arg(lichtsieb::displayable_path(file));
                continue;
            }
            deleted.insert(rel);
            if (portion.restore) {
                // The kind letter goes before the digest, so that a link, whose digest is its
                // target text, cannot be matched with a file.
                restored_digests.insert(old->second.kind + old->second.digest);
                restored_names[old->second.kind + old->second.digest] = rel;
            } else
                ++removed;
        }
        // The next portion chooses from this updated list, so a wrong rescan can also show up in
        // what later portions do.
        summary = lichtsieb::rescan_quarantine_summary(root, summary, chosen.partition);
    }
    for (const lichtsieb::PartitionSummary& p : summary)
        if (p.file_count < 0 || p.size_bytes < 0)
            result.problems << QStringLiteral("summary of %1 below zero").arg(p.partition);

    const TreeSnapshot after = snapshot_tree(sandbox);
    std::multiset<QByteArray> arrived_digests;
    for (const auto& [rel, entry] : after) {
        const auto old = before.find(rel);
        // An entry present in both snapshots must be equal in both. This catches a restore that
        // writes over an occupant, and any change to the files in the outside folder.
        if (old != before.end()) {
            if (!(old->second == entry))
                result.problems << QStringLiteral("changed: %1").arg(QString::fromUtf8(rel.left(200)));
            continue;
        }
        // New entries may appear on the restore side alone. Folders made there are accepted
        // without being counted; everything else counts as arrived.
        if (!rel.startsWith("orig/"))
            result.problems << QStringLiteral("new entry outside the restore side: %1")
                                   .arg(QString::fromUtf8(rel.left(200)));
        else if (entry.kind != 'd')
            arrived_digests.insert(entry.kind + entry.digest);
    }
    for (const auto& [rel, entry] : before) {
        // A folder that is gone is not reported by itself; the files and links that were in it are
        // checked one by one.
        if (after.count(rel) || entry.kind == 'd')
            continue;
        if (!deleted.count(rel))
            result.problems
                << QStringLiteral("gone without being done: %1").arg(QString::fromUtf8(rel.left(200)));
    }
    // A restored link arrives as the link itself, with its target text unchanged.
    if (restored_digests != arrived_digests) {
        QStringList missing;
        // Lists just the contents that did not arrive at all. If two equal files were restored and
        // one arrived, the list stays empty, and the two counts in the message show the loss.
        for (const QByteArray& d : restored_digests)
            if (!arrived_digests.count(d))
                missing << QString::fromUtf8(restored_names[d].left(200).toPercentEncoding("/"));
        result.problems << QStringLiteral("%1 files restored, %2 arrived whole; not arrived: %3")
                               .arg(restored_digests.size())
                               .arg(arrived_digests.size())
                               .arg(missing.join(QLatin1Char(' ')));
    }
    // Bit 1: something was deleted; bit 2: something was restored; bit 4: at least one step
    // failed.
    result.flags = (removed ? 1 : 0) | (restored_digests.empty() ? 0 : 2) | (failed ? 4 : 0);
    return result;
}

// ---- settings store ---------------------------------------------------------------------------

// A window geometry in the toolkit's stored layout, so that the mutants start from a sound one.
inline QByteArray plausible_geometry() {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The version fixes how the values are encoded, so the bytes do not change with the library's
    // current default.
    stream.setVersion(QDataStream::Qt_4_0);
    // The casts set the width of each field, and order and widths together form the layout, so
    // neither can change alone. The first rectangle starts 20 pixels higher than the second and is
    // 20 taller, so both end at the same lower edge: 20 + 920 = 40 + 900.
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << QRect(10, 20, 1600, 920)
           << QRect(10, 40, 1600, 900) << qint32(0) << quint8(0) << quint8(0) << qint32(1920)
           << QRect(10, 40, 1600, 900);
    return bytes;
}

inline QStringList write_settings_seeds(const QString& seed_dir) {
    QDir().mkpath(seed_dir);
    QStringList seeds;
    lichtsieb::PreparationState plain;
    lichtsieb::PreparationState full;
    full.similarity_threshold = 9;
    full.delete_action_mode = lichtsieb::TargetMode::quarantine;
    full.auto_analyze_similar = true;
    full.quarantine_root = QStringLiteral("/daten/Quarantäne");
    full.keep_target_root = QStringLiteral("/daten/behalten");
    // Comma, equals sign and semicolon have a meaning in the store's text format, so the seed also
    // shows how paths holding them are written.
    full.scan_folders = {QStringLiteral("/fotos"), QStringLiteral("/fotos, mit Komma"),
                         QStringLiteral("/a=b;c")};
    full.exclude_folders = {QStringLiteral("/fotos/alt")};
    int n = 0;
    for (const lichtsieb::PreparationState& state : {plain, full}) {
        const QString file = QDir(seed_dir).filePath(QStringLiteral("settings-%1.conf").arg(++n));
        QFile::remove(file);
        {
            QSettings store(file, QSettings::IniFormat);
            // n has already been raised for the file name, so the first store, with the default
            // state, gets no geometry and the second gets the plausible one. The store is written
            // to disk at the latest when this block ends, which is why the file is looked for
            // after it.
            lichtsieb::write_app_settings(store, state, n == 1 ? QByteArray() : plausible_geometry());
        }
        if (QFileInfo::exists(file))
            seeds << file;
    }
    return seeds;
}

// Every byte as an escape, as the store's text format reads it back.
inline QByteArray escaped_all(const QByteArray& bytes) {
    QByteArray out;
    // A byte below 16 gives one digit, so 00 1f becomes \x0\x1f. No padding is needed, because the
    // next backslash or the closing bracket ends the digits. The cast keeps bytes above 127 from
    // turning into negative numbers.
    for (const char c : bytes)
        out += "\\x" + QByteArray::number(std::uint8_t(c), 16);
    return out;
}

inline QByteArray hostile_setting(Random& random) {
    // Raw text as it would stand in the file, so a double backslash here is a single one there.
    // -2147483649 is one below the signed 32-bit range and 99999999999999999999 exceeds 64 bits;
    // the entries with @ take the form of typed values, some complete and some cut off.
    static const std::vector<QByteArray> plain{"",
                                               "true",
                                               "false",
                                               "-2147483649",
                                               "99999999999999999999",
                                               "1e999",
                                               "nan",
                                               "0x10",
                                               " 7 ",
                                               "7.5",
                                               "-0",
                                               "\"quoted\"",
                                               "a, b, , c",
                                               "\\0",
                                               "\\xd800",
                                               "\\u00e4",
                                               "..//../x",
                                               "relative/path",
                                               "~",
                                               "\\\\\\\\server\\\\share",
                                               "1, 2",
                                               "@Invalid()",
                                               "@Rect(1 2 3 4)",
                                               "@Size(-1 -1)",
                                               "@Point(x y)",
                                               "@ByteArray()",
                                               "@Variant()",
                                               "@Variant(",
                                               "@ByteArray(\\0\\0",
                                               "@DateTime(\\0\\0\\0\\x10\\0)",
                                               "@StringList()",
                                               "@Size(99999999 99999999)",
                                               "@Rect(-2147483648 -2147483648 2147483647 2147483647)",
                                               "quarantine ",
                                               "QUARANTINE",
                                               "trash\\0quarantine"};
    switch (pick(random, 6)) {
    case 0:
        return pick_of(random, plain);
    case 1: {
        // A stored value of a random type in the toolkit's binary form, often damaged after.
        static const std::vector<QVariant> values{QVariant(QRect(0, 0, 100000, 100000)),
                                                  QVariant(QSize(-5, -5)),
                                                  QVariant(QDateTime()),
                                                  QVariant(QVariantMap{{QStringLiteral("a"), 1}}),
                                                  QVariant(QStringList{QStringLiteral("/x"), QString()}),
                                                  QVariant(QVariantList{QVariant(), 3.5, QByteArray("\xff")}),
                                                  QVariant(1e300),
                                                  QVariant(qint64(-1)),
                                                  QVariant(QByteArray(1000, '\x01')),
                                                  QVariant(QPointF(1e308, -1e308)),
                                                  QVariant(QChar(0xD800)),
                                                  QVariant(QUrl(QStringLiteral("file:///x"))),
                                                  QVariant(QLocale()),
                                                  QVariant(QUuid())};
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << pick_of(random, values);
        }
        // Half the values stay well formed, so that they are read and then meet code expecting
        // another type. The other half are damaged, so that the reading itself may fail.
        if (pick(random, 2))
            damage_bytes(bytes, random);
        return "@Variant(" + escaped_all(bytes) + ")";
    }
    case 2: {
        // A type number and a length field of any size, then a few bytes.
        QByteArray bytes(4, '\0');
        // The type number is either below 80, where many real types lie, or any 32-bit number. The
        // zero byte added next stands where the format keeps its null mark.
        put_be(bytes, 0, 4, pick(random, 2) ? pick(random, 80) : std::uint32_t(random()));
        bytes += char(0);
        QByteArray count(4, '\0');
        // This length can announce far more data than follows, since at most 31 bytes come after
        // it.
        put_be(count, 0, 4, interesting_value(random, 4, 0x10));
        bytes += count + random_bytes(random, pick(random, 32));
        return "@Variant(" + escaped_all(bytes) + ")";
    }
    case 3:
        return "@ByteArray(" + escaped_all(random_bytes(random, pick(random, 64))) + ")";
    case 4:
        // One value of 1 MiB or of 70000 letters; both are longer than a 16-bit length can
        // express.
        return QByteArray(pick(random, 2) ? 1 << 20 : 70000, char('a' + pick(random, 26)));
    default: {
        QByteArray list;
        const int entries = int(pick(random, 6));
        // Zero to five entries joined by commas, which the store reads as a list. No entries give
        // an empty value.
        for (int i = 0; i < entries; ++i)
            list += (i ? ", " : "") + pick_of(random, plain);
        return list;
    }
    }
}

inline QByteArray settings_mutant(const QByteArray& seed, Random& random, QString* description) {
    static const std::vector<QByteArray> keys{
        "similarity_threshold", "delete_action_mode",  "auto_analyze_similar", "quarantine_root",
        "keep_target_root",     "scan_folders",        "exclude_folders",      "geometry",
        "settings_version",     "preferred_keep_roots"};
    QList<QByteArray> lines = seed.split('\n');
    const auto set_value = [&](const QByteArray& key, const QByteArray& value) {
        for (QByteArray& line : lines) {
            // The equals sign belongs to the comparison, so a key does not match a longer one that
            // begins with the same letters. Only the first match is replaced.
            if (line.startsWith(key + '=')) {
                line = key + '=' + value;
                return;
            }
        }
        // A key that the seed lacks is added at the end and so belongs to whichever section comes
        // last in the file.
        lines << key + '=' + value;
    };
    switch (pick(random, 5)) {
    case 0:
    case 1: {
        // One to four changes. The same key can be drawn twice, and the later value then replaces
        // the earlier one.
        const int changes = 1 + int(pick(random, 4));
        QStringList changed;
        for (int i = 0; i < changes; ++i) {
            const QByteArray& key = pick_of(random, keys);
            set_value(key, hostile_setting(random));
            changed << QString::fromLatin1(key);
        }
        *description = QStringLiteral("values: ") + changed.join(QLatin1Char(','));
        return lines.join('\n');
    }
    case 2: {
        // Lines that upset the division into sections: headers left open, empty, doubled or
        // written in codes, assignments without a key, a byte order mark in front of a header, and
        // a key carrying its section in its own name.
        static const std::vector<QByteArray> structures{"",
                                                        "[ui",
                                                        "[]",
                                                        "[ui]\n[ui]",
                                                        "[%75%69]",
                                                        "=",
                                                        "==x",
                                                        "\xEF\xBB\xBF[ui]",
                                                        "[General]\nui=1",
                                                        "ui\\similarity_threshold=12"};
        // The added 1 allows a place behind the last line as well as before the first. After the
        // insert the list holds at least one line, so the draw for the removal has something to
        // pick from.
        lines.insert(qsizetype(pick(random, std::uint32_t(lines.size()) + 1)), pick_of(random, structures));
        if (pick(random, 2))
            lines.removeAt(qsizetype(pick(random, std::uint32_t(lines.size()))));
        *description = QStringLiteral("structure");
        // About one mutant in four has its lines joined by carriage returns alone.
        return lines.join(pick(random, 4) ? QByteArray("\n") : QByteArray("\r"));
    }
    case 3: {
        for (int i = 0; i < 5000; ++i)
            lines << "key" + QByteArray::number(i) + "=" + QByteArray::number(i);
        set_value(pick_of(random, keys), hostile_setting(random));
        *description = QStringLiteral("many keys");
        return lines.join('\n');
    }
    default: {
        QByteArray b = seed;
        damage_bytes(b, random);
        *description = QStringLiteral("bytes");
        return b;
    }
    }
}

// The mutant as the settings store of a starting window: the window must come up with values
// inside their ranges, write a readable store back, and keep its frame on the screen.
inline CaseResult run_settings_case(const QByteArray& bytes) {
    CaseResult result;
    // The library itself is asked where the store lies, so the mutant goes to the file belonging
    // to this organisation and application name. The whole folder around it is deleted next, with
    // anything else in it.
    const QString file =
        QSettings(QString::fromLatin1(lichtsieb::APP_ORG), QString::fromLatin1(lichtsieb::APP_NAME))
            .fileName();
    remove_tree(QFileInfo(file).path());
    QDir().mkpath(QFileInfo(file).path());
    write_bytes(file, bytes);
    {
        // The file must be in place before this line, since the window is judged as a program
        // starting with that store. A QApplication has to exist already, as for any widget.
        lichtsieb::MainWindow window;
        window.show();
        // Lets the pending show and layout events run, so that the size checked below is the one
        // the window really takes.
        QCoreApplication::processEvents();
        // The page is found by its object name, and so are folder_list and exclude_list below.
        // Renaming them in the window's code needs the same change here.
        const auto* page = window.findChild<lichtsieb::SettingsPage*>(QStringLiteral("settings_page"));
        const lichtsieb::PreparationState& state = page->preparation();
        if (state.similarity_threshold < lichtsieb::SIMILAR_HASH_MIN ||
            state.similarity_threshold > lichtsieb::SIMILAR_HASH_MAX)
            result.problems << QStringLiteral("threshold %1").arg(state.similarity_threshold);
        // An empty folder means that none is set and is accepted. Any other must already be in
        // normal form, which shows in normalising it once more changing nothing.
        for (const QString& folder : {state.quarantine_root, state.keep_target_root})
            if (!folder.isEmpty() && lichtsieb::normalize_path(folder) != folder)
                result.problems << QStringLiteral("folder not normalised: %1").arg(folder.left(100));
        for (QListWidget* list : {page->findChild<QListWidget*>(QStringLiteral("folder_list")),
                                  page->findChild<QListWidget*>(QStringLiteral("exclude_list"))}) {
            // The entries are read from the visible lists. Each must be filled, normalised and
            // unique within its own list; the same folder may stand in both.
            QSet<QString> seen;
            for (int i = 0; i < list->count(); ++i) {
                const QString entry = list->item(i)->text();
                if (entry.isEmpty() || lichtsieb::normalize_path(entry) != entry || seen.contains(entry))
                    result.problems << QStringLiteral("list entry %1").arg(entry.left(100));
                seen.insert(entry);
            }
        }
        const QRect screen = window.screen() ? window.screen()->geometry() : QRect(0, 0, 1920, 1080);
        // The bound is generous: on a screen of 1920 x 1080 a width of 7680 passes and 7681 does
        // not. It catches sizes taken unchecked from a damaged geometry.
        if (window.width() <= 0 || window.height() <= 0 || window.width() > 4 * screen.width() ||
            window.height() > 4 * screen.height())
            result.problems << QStringLiteral("window of %1 x %2").arg(window.width()).arg(window.height());
        // The bits tell which stored values came through into the window; the rules above are
        // reported separately.
        result.flags = (state.similarity_threshold != 6 ? 1 : 0) |
                       (state.delete_action_mode == lichtsieb::TargetMode::quarantine ? 2 : 0) |
                       (state.scan_folders.isEmpty() ? 0 : 4);
        // The values are copied while the window is open, because state refers to data held by the
        // page. The store is read back after close(), so it shows what closing has left in the
        // file.
        const int threshold = state.similarity_threshold;
        const QString mode = lichtsieb::target_mode_key(state.delete_action_mode);
        window.close();
        QSettings reread(file, QSettings::IniFormat);
        // The status comes first, because an unreadable store would answer with default values. A
        // missing or non-numeric threshold reads as 0 and so differs from any threshold other than
        // 0.
        if (reread.status() != QSettings::NoError)
            result.problems << QStringLiteral("the store written back cannot be read");
        else if (reread.value(QStringLiteral("ui/similarity_threshold")).toInt() != threshold)
            result.problems << QStringLiteral("the store written back holds another threshold");
        // The target mode is one of the two by its type; what is written back must be its text.
        const QString stored_mode = reread.value(QStringLiteral("ui/delete_action_mode")).toString();
        // Two checks in one: the stored text must match the mode the window held, and it must also
        // be one of the two known words, so a wrong result from target_mode_key is noticed even
        // when both sides agree.
        if (reread.status() == QSettings::NoError && (stored_mode != mode ||
            (stored_mode != QLatin1String("trash") && stored_mode != QLatin1String("quarantine"))))
            result.problems << QStringLiteral("mode %1").arg(stored_mode.left(50));
    }
    return result;
}

} // namespace robustness
