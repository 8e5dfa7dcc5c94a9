// Taking back a whole run from its protocol: a run in each mode over a tree of odd names, then
// the undo, and every photo is back at its path with its bytes and its modification time, the
// quarantine and keep-target trees and the trash hold none of them. Conflicts leave both files
// where they are. The real trash is used, but only the one inside a temporary home and those of
// a second volume.
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "disposal/protocol_reader.h"
#include "disposal/protocol_writer.h"
#include "disposal/support_disposal.h"
#include "disposal/undo_texts.h"
#include "disposal/undo_worker.h"
#include "platform/desktop_services.h"
#include "platform/directory_listing.h"
#include "platform/native_names.h"
#include "support/raw_files.h"
#include "support/second_volume.h"
#include "support/small_volume.h"
#include "support/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using lichtsieb::test::create_raw;
using lichtsieb::test::parse_protocol;
using lichtsieb::test::read_raw;
using lichtsieb::test::remove_raw_tree;

Q_DECLARE_METATYPE(lichtsieb::UndoOutcome)

namespace {

enum Column { Timestamp, Mode, Status, Source, Target, Size, Partition, Message };

// Same names in different folders, the protocol's separators, quotes and line breaks, an escape
// that is no escape, umlauts, and names that differ only in a byte that is no UTF-8 (and one
// with the real U+FFFD those used to be written as).
const QList<QByteArray> NAMES = {"IMG_0001.jpg",         "Urlaub; Meer.jpg", "Sag \"K\xC3\xA4se\".jpg",
                                 "Zeile\nUmbruch\r\n.jpg", "Foto%20Strand.jpg", "M\xC3\xBCller \xC3\x9F.png",
                                 "x\xE8.jpg",            "x\xE9.jpg",        "x\xEF\xBF\xBD.jpg"};
const QList<QByteArray> FOLDERS = {"a", "b/c", "\xC3\x9C" "ber; Ordner", "d\xFC"};
constexpr int SUBFOLDERS = 28; // 4 folders x 28 x 9 names: 1008 files

struct Photo {
    QString path;
    QByteArray sha256;
    qint64 size = 0;
    qint64 mtime_ns = 0;
};

QByteArray native(const QString& path) {
    return native_path(path);
}

std::optional<Photo> state_of(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const QByteArray content = read_raw(native(path));
    Photo photo;
    photo.path = path;
    photo.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    photo.size = content.size();
    photo.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return photo;
}

// mkdir -p by the folder's bytes, which Qt's own would decode lossily.
bool make_folders(const QByteArray& folder) {
    for (qsizetype slash = folder.indexOf('/', 1); ; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (::mkdir(part.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

// `count` photos below `base`, each with bytes and a modification time of its own.
QList<Photo> make_tree(const QString& base, int count, quint32 seed) {
    QList<Photo> photos;
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        const QByteArray folder = native(base) + '/' + FOLDERS[i % FOLDERS.size()] + "/s" +
                                  QByteArray::number((i / FOLDERS.size()) % SUBFOLDERS);
        const QByteArray file = folder + '/' + NAMES[(i / (FOLDERS.size() * SUBFOLDERS)) % NAMES.size()];
        if (!make_folders(folder))
            return {};
        QByteArray content(int(random.bounded(1, 3000)), Qt::Uninitialized);
        for (char& byte : content)
            byte = char(random.generate());
        content += QByteArray::number(i);
        if (!create_raw(file, content))
            return {};
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000 + i, 123456789}};
        ::utimensat(AT_FDCWD, file.constData(), times, AT_SYMLINK_NOFOLLOW);
        photos.append(*state_of(path_from_native(file)));
    }
    return photos;
}

QStringList files_below(const QString& folder) {
    QStringList files;
    const std::optional<DirectoryEntries> entries = list_directory(folder);
    if (!entries)
        return files;
    for (const QString& name : entries->files)
        files.append(folder + u'/' + name);
    for (const QString& name : entries->folders)
        files += files_below(folder + u'/' + name);
    return files;
}

QStringList paths_of(const QList<Photo>& photos) {
    QStringList paths;
    for (const Photo& photo : photos)
        paths.append(photo.path);
    return paths;
}

struct Undo {
    std::optional<UndoResult> result;
    QStringList failures;
    QList<UndoStep> steps;
    QList<QStringList> rows; // of the undo protocol, without the header
};

// The trees the settings name for a case's work folder: the quarantine "q", the keep target "k".
UndoTreeRoots trees_of(const QString& work) {
    return {work + u"/q"_qs, work + u"/k"_qs};
}

Undo run_undo(const QString& protocol, const QString& work, bool dry_run = false) {
    Undo undo;
    UndoWorker worker(protocol, work, trees_of(work), dry_run);
    QObject::connect(&worker, &UndoWorker::finished, [&undo](const UndoResult& r) { undo.result = r; });
    QObject::connect(&worker, &UndoWorker::failed, [&undo](const QString& m) { undo.failures.append(m); });
    QObject::connect(&worker, &UndoWorker::step_done, [&undo](const UndoStep& s) { undo.steps.append(s); });
    worker.run();
    if (undo.result && !undo.result->undo_protocol_path.isEmpty()) {
        QString error;
        const QList<QStringList> all = parse_protocol(read_raw(native(undo.result->undo_protocol_path)), &error);
        if (!all.isEmpty())
            undo.rows = all.mid(1);
    }
    return undo;
}

// A protocol of one row as an edited file could hold it; the error, empty when written.
QString write_protocol(const QString& path, const QStringList& row) {
    ProtocolWriter writer(path);
    QString error;
    if (!writer.open(&error) || !writer.write_row(row, &error) || !writer.close(&error))
        return error.isEmpty() ? u"not written"_qs : error;
    return QString();
}

QString summary(const Undo& undo) {
    return undo.failures.join(u'\n') + (undo.result ? undo.result->problems.join(u'\n') : QString());
}

} // namespace

class TestUndoWorker : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return normalize_path(dir_.filePath(name)); }

    // A fresh folder per case, so that cases never see each other's protocols.
    QString fresh(const QString& name) const {
        const QString folder = path(name);
        remove_raw_tree(native(folder));
        QDir().mkpath(folder);
        return folder;
    }

    static FileOperationResult run_delete(const QStringList& paths, const QString& protocol, const QString& mode,
                                          const QString& root) {
        DeleteWorker worker(paths, protocol, mode, mode == ACTION_MODE_QUARANTINE ? root : QString(),
                            mode == ACTION_MODE_KEEP_MOVE ? root : QString());
        FileOperationResult result;
        QObject::connect(&worker, &DeleteWorker::finished, [&result](const FileOperationResult& r) { result = r; });
        worker.run();
        return result;
    }

    // A quarantine run over `count` fresh photos in a fresh folder `name`.
    struct Quarantined {
        QString work;
        QList<Photo> photos;
        QString protocol;
        FileOperationResult run;
    };
    Quarantined quarantined(const QString& name, int count, quint32 seed) const {
        Quarantined q;
        q.work = fresh(name);
        q.photos = make_tree(q.work + u"/Fotos"_qs, count, seed);
        q.protocol = q.work + u"/run.csv"_qs;
        q.run = run_delete(paths_of(q.photos), q.protocol, ACTION_MODE_QUARANTINE, q.work + u"/q"_qs);
        return q;
    }

    static void verify_back(const QList<Photo>& photos) {
        int wrong = 0;
        for (const Photo& photo : photos) {
            const std::optional<Photo> now = state_of(photo.path);
            if (!now || now->sha256 != photo.sha256 || now->size != photo.size || now->mtime_ns != photo.mtime_ns) {
                if (++wrong < 5)
                    qWarning("not back as it was: %s", qPrintable(displayable_path(photo.path)));
            }
        }
        QCOMPARE(wrong, 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        test::isolate_user_folders(path(u"home"_qs), test::StandardPaths::Desktop);
        set_desktop_services(nullptr);
        QVERIFY(detect_trash_available());
    }

    void cleanupTestCase() { remove_raw_tree(native(dir_.path())); }

    void round_trip_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("second_volume");
        QTest::addColumn<int>("count");
        QTest::newRow("quarantine") << ACTION_MODE_QUARANTINE << false << 1008;
        QTest::newRow("keep move") << ACTION_MODE_KEEP_MOVE << false << 1008;
        QTest::newRow("trash") << ACTION_MODE_TRASH << false << 1008;
        QTest::newRow("quarantine from another volume") << ACTION_MODE_QUARANTINE << true << 180;
        QTest::newRow("keep move from another volume") << ACTION_MODE_KEEP_MOVE << true << 180;
        QTest::newRow("trash of another volume") << ACTION_MODE_TRASH << true << 180;
    }

    // Run, undo: every photo back as it was, nothing left in the tree or the trash. A second
    // undo of the same protocol restores nothing and says so for every row.
    void round_trip() {
        QFETCH(QString, mode);
        QFETCH(bool, second_volume);
        QFETCH(int, count);
        const QString work = fresh(u"round-trip"_qs);
        std::unique_ptr<test::SecondVolume> volume;
        QString base = work + u"/Fotos"_qs;
        if (second_volume) {
            volume = std::make_unique<test::SecondVolume>(dir_.path());
            LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(*volume);
            base = normalize_path(volume->folder() + u"/Fotos"_qs);
        }
        const QList<Photo> photos = make_tree(base, count, 21);
        QCOMPARE(photos.size(), count);
        const QString root = mode == ACTION_MODE_KEEP_MOVE ? trees_of(work).keep_target_root : trees_of(work).quarantine_root;
        const QString protocol = work + u"/run.csv"_qs;
        const FileOperationResult run = run_delete(paths_of(photos), protocol, mode, root);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.mid(0, 3).join(u'\n')));
        QCOMPARE(run.processed, count);
        const auto trashed = [&] {
            const QList<TrashFolder> folders = trash_folders_for(base + u"/x"_qs, home_trash_folder());
            QStringList ours;
            for (const TrashFolder& folder : folders)
                for (const TrashRecord& record : read_trash_records(folder))
                    if (record.original.startsWith(base + u'/'))
                        ours.append(record.info_file);
            return ours;
        };
        if (mode == ACTION_MODE_TRASH)
            QCOMPARE(trashed().size(), count);

        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QVERIFY2(undo.result->complete(), qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Restored), count);
        QCOMPARE(undo.rows.size(), count);
        for (const QStringList& row : undo.rows) {
            QCOMPARE(row.size(), 8);
            QCOMPARE(row[Mode], ACTION_MODE_UNDO);
            QCOMPARE(row[Status], u"restored"_qs);
        }
        QVERIFY(QFileInfo(undo.result->undo_protocol_path).fileName().startsWith(u"undo_protocol_"_qs));
        verify_back(photos);
        QCOMPARE(files_below(root), QStringList());
        // The emptied tree is pruned up to its root, the partition folder too; the root stays.
        if (mode != ACTION_MODE_TRASH) {
            QVERIFY(QFileInfo(root).isDir());
            QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        }
        QCOMPARE(trashed(), QStringList());
        // No journal left beside the protocols.
        QCOMPARE(QDir(work).entryList({u"*.journal"_qs}, QDir::Files | QDir::Hidden), QStringList());

        const Undo again = run_undo(protocol, work);
        QVERIFY2(again.result, qPrintable(summary(again)));
        QCOMPARE(again.result->count(UndoOutcome::Restored), 0);
        QCOMPARE(again.result->count(UndoOutcome::AlreadyBack), count);
        QVERIFY(again.result->complete());
        for (const QStringList& row : again.rows) {
            QCOMPARE(row[Status], u"missing"_qs);
            QVERIFY2(row[Message].startsWith(u"Bereits an ihrem alten Platz"_qs), qPrintable(row[Message]));
        }
        verify_back(photos);
    }

    // What would go back, without touching anything or writing a protocol.
    void dry_run_changes_nothing() {
        const QString work = fresh(u"dry-run"_qs);
        const QList<Photo> photos = make_tree(work + u"/Fotos"_qs, 40, 7);
        const QString root = work + u"/q"_qs;
        const QString protocol = work + u"/run.csv"_qs;
        QVERIFY(run_delete(paths_of(photos), protocol, ACTION_MODE_QUARANTINE, root).errors.isEmpty());
        const QStringList in_tree = files_below(root);
        const QStringList before = QDir(work).entryList(QDir::Files);
        const Undo undo = run_undo(protocol, work, true);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 40);
        QVERIFY(undo.result->undo_protocol_path.isEmpty());
        QCOMPARE(files_below(root), in_tree);
        QCOMPARE(QDir(work).entryList(QDir::Files), before);
        for (const Photo& photo : photos)
            QVERIFY(!state_of(photo.path));
    }

    // A new file at an old place, a target replaced by another file, a target removed by hand:
    // nothing is overwritten, and each is reported with both places.
    void conflicts_leave_both_files() {
        const auto [work, photos, protocol, run] = quarantined(u"conflicts"_qs, 5, 3);
        QCOMPARE(run.moved_targets.size(), 5);
        const QString newcomer = photos[0].path;
        QVERIFY(create_raw(native(newcomer), "neu"));
        const QString replaced = run.moved_targets[1].second;
        QVERIFY(::unlink(native(replaced).constData()) == 0);
        QVERIFY(create_raw(native(replaced), "eine ganz andere Datei"));
        const QString removed = run.moved_targets[2].second;
        QVERIFY(::unlink(native(removed).constData()) == 0);
        // Same size as the moved photo, put at its old place: it counts as back, and stays.
        const QString same_size = photos[3].path;
        QVERIFY(create_raw(native(same_size), QByteArray(int(photos[3].size), 'z')));
        QVERIFY(::unlink(native(run.moved_targets[3].second).constData()) == 0);

        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QVERIFY(!undo.result->complete());
        QCOMPARE(undo.result->count(UndoOutcome::Conflict), 2);
        QCOMPARE(undo.result->count(UndoOutcome::Missing), 1);
        QCOMPARE(undo.result->count(UndoOutcome::AlreadyBack), 1);
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 1);
        QCOMPARE(undo.rows.size(), 5);
        const QStringList statuses = {undo.rows[0][Status], undo.rows[1][Status], undo.rows[2][Status],
                                      undo.rows[3][Status], undo.rows[4][Status]};
        QCOMPARE(statuses, (QStringList{u"conflict"_qs, u"conflict"_qs, u"missing"_qs, u"missing"_qs,
                                        u"restored"_qs}));
        // Both places named in the report of each conflict.
        for (int i : {0, 1}) {
            QVERIFY2(undo.steps[i].message.contains(displayable_path(photos[i].path)), qPrintable(undo.steps[i].message));
            QVERIFY2(undo.steps[i].message.contains(displayable_path(run.moved_targets[i].second)),
                     qPrintable(undo.steps[i].message));
        }
        QCOMPARE(undo.result->problems.size(), 3);
        QCOMPARE(read_raw(native(newcomer)), QByteArray("neu"));
        QCOMPARE(state_of(run.moved_targets[0].second)->sha256, photos[0].sha256);
        QCOMPARE(read_raw(native(replaced)), QByteArray("eine ganz andere Datei"));
        QVERIFY(!state_of(photos[1].path));
        QVERIFY(!state_of(photos[2].path));
        QCOMPARE(read_raw(native(same_size)), QByteArray(int(photos[3].size), 'z'));
        verify_back({photos[4]});
    }

    // A link in place of a folder of the tree, or of the folder a photo goes back into: never
    // followed, the photo stays, nothing arrives where the link leads.
    void links_are_never_followed_data() {
        QTest::addColumn<bool>("in_tree");
        QTest::newRow("folder of the tree") << true;
        QTest::newRow("folder of the old place") << false;
    }

    void links_are_never_followed() {
        QFETCH(bool, in_tree);
        const auto [work, photos, protocol, run] = quarantined(u"links"_qs, 1, 5);
        QCOMPARE(run.moved_targets.size(), 1);
        const QString target = run.moved_targets[0].second;
        const QString elsewhere = work + u"/anderswo"_qs;
        QVERIFY(QDir().mkpath(elsewhere));
        const QString folder = parent_path(in_tree ? target : photos[0].path);
        const QString moved_away = work + u"/weggeraeumt"_qs;
        QVERIFY(QDir().rename(folder, moved_away) || !in_tree);
        if (!in_tree)
            QVERIFY(QDir(folder).removeRecursively());
        if (in_tree) {
            // What the link leads to looks like the photo: same name and size.
            QVERIFY(create_raw(native(elsewhere + u'/' + base_name(target)), QByteArray(int(photos[0].size), 'y')));
        }
        QVERIFY(::symlink(native(elsewhere).constData(), native(folder).constData()) == 0);

        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Conflict), 1);
        QCOMPARE(undo.rows[0][Status], u"conflict"_qs);
        if (in_tree) {
            QCOMPARE(read_raw(native(elsewhere + u'/' + base_name(target))), QByteArray(int(photos[0].size), 'y'));
            QCOMPARE(state_of(moved_away + u'/' + base_name(target))->sha256, photos[0].sha256);
        } else {
            QCOMPARE(files_below(elsewhere), QStringList());
            QCOMPARE(state_of(target)->sha256, photos[0].sha256);
        }
    }

    // A folder on either way swapped for a link in the instant between the checks and the move:
    // the move does not follow it. What the link leads to stays where it is, and so does the photo.
    void folder_swapped_before_the_move_data() {
        QTest::addColumn<bool>("in_tree");
        QTest::newRow("folder of the tree") << true;
        QTest::newRow("folder of the old place") << false;
    }

    void folder_swapped_before_the_move() {
        QFETCH(bool, in_tree);
        const auto [work, photos, protocol, run] = quarantined(u"swapped"_qs, 1, 17);
        QCOMPARE(run.moved_targets.size(), 1);
        const QString target = run.moved_targets[0].second;
        const QString folder = parent_path(in_tree ? target : photos[0].path);
        const QString elsewhere = work + u"/anderswo"_qs;
        QVERIFY(QDir().mkpath(elsewhere));
        // What the tree's link leads to looks like the photo: same name and size.
        const QString decoy = elsewhere + u'/' + base_name(target);
        if (in_tree)
            QVERIFY(create_raw(native(decoy), QByteArray(int(photos[0].size), 'y')));
        const QString moved_away = work + u"/weggeraeumt"_qs;
        QString error;
        const std::optional<QList<ProtocolRow>> rows = read_protocol(protocol, &error);
        QVERIFY2(rows && rows->size() == 1, qPrintable(error));
        bool swapped = false;
        RowUndoer undoer(run_window(*rows), trees_of(work), home_trash_folder(),
                         [&](const UndoStep& step, const UndoWay& way) {
                             swapped = QDir().rename(folder, moved_away) &&
                                       ::symlink(native(elsewhere).constData(), native(folder).constData()) == 0;
                             return rename_back(step, way);
                         });
        const UndoStep step = undoer.undo(rows->first());
        QVERIFY(swapped);
        QVERIFY2(step.outcome != UndoOutcome::Restored, qPrintable(step.message));
        if (in_tree) {
            QCOMPARE(read_raw(native(decoy)), QByteArray(int(photos[0].size), 'y'));
            QVERIFY(!test::raw_exists(native(photos[0].path)));
            QCOMPARE(state_of(moved_away + u'/' + base_name(target))->sha256, photos[0].sha256);
        } else {
            QCOMPARE(files_below(elsewhere), QStringList());
            QCOMPARE(state_of(target)->sha256, photos[0].sha256);
        }
    }

    // The trash's side of a conflict: the photo stays in the trash with its record.
    void trash_conflict_keeps_the_record() {
        const QString work = fresh(u"trash-conflict"_qs);
        const QList<Photo> photos = make_tree(work + u"/Fotos"_qs, 2, 9);
        const QString protocol = work + u"/run.csv"_qs;
        QVERIFY(run_delete(paths_of(photos), protocol, ACTION_MODE_TRASH, QString()).errors.isEmpty());
        QVERIFY(create_raw(native(photos[0].path), "neu"));
        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Conflict), 1);
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 1);
        QCOMPARE(read_raw(native(photos[0].path)), QByteArray("neu"));
        QVERIFY(undo.steps[0].from.startsWith(home_trash_folder() + u"/files/"_qs));
        QCOMPARE(state_of(undo.steps[0].from)->sha256, photos[0].sha256);
        QVERIFY(test::raw_exists(native(home_trash_folder() + u"/info/"_qs + base_name(undo.steps[0].from) +
                                        u".trashinfo"_qs)));
        verify_back({photos[1]});
        // Taken away by hand, the trashed copy can still go back.
        QVERIFY(::unlink(native(photos[0].path).constData()) == 0);
        const Undo again = run_undo(protocol, work);
        QVERIFY2(again.result && again.result->complete(), qPrintable(summary(again)));
        QCOMPARE(again.result->count(UndoOutcome::Restored), 1);
        verify_back(photos);
    }

    // Rows that moved nothing are reported and left alone; a file that is no protocol fails the
    // undo before anything is touched.
    void rows_without_a_move_and_foreign_files() {
        const QString work = fresh(u"rows"_qs);
        const QList<Photo> photos = make_tree(work + u"/Fotos"_qs, 1, 11);
        const QString protocol = work + u"/run.csv"_qs;
        const QStringList paths = {photos[0].path, work + u"/fehlt.jpg"_qs, photos[0].path};
        QVERIFY(!run_delete(paths, protocol, ACTION_MODE_QUARANTINE, work + u"/q"_qs).errors.isEmpty());
        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 1);
        QCOMPARE(undo.result->count(UndoOutcome::NothingToDo), 2);
        QVERIFY(undo.result->complete());
        verify_back(photos);

        // The undo's own protocol is not taken back: that would clear the photo away again.
        QVERIFY(undo.result);
        const Undo of_undo = run_undo(undo.result->undo_protocol_path, work);
        QVERIFY(!of_undo.result);
        QCOMPARE(of_undo.failures, QStringList{undo_of_undo_refusal()});
        verify_back(photos);

        const QString foreign = work + u"/liste.csv"_qs;
        QVERIFY(create_raw(native(foreign), "a;b;c\r\n"));
        const Undo refused = run_undo(foreign, work);
        QVERIFY(!refused.result);
        QCOMPARE(refused.failures.size(), 1);
        QVERIFY2(refused.failures[0].contains(u"kein Protokoll"_qs), qPrintable(refused.failures[0]));
    }

    // A protocol anyone could have edited: a row pointing at a file that the run never moved
    // there (a photo in folders that happen to look like a mirror tree, under another name, or
    // a link standing in for the file) moves nothing.
    void crafted_rows_move_nothing_data() {
        QTest::addColumn<QString>("source"); // below the work folder: the old place the row names
        QTest::addColumn<bool>("as_link");   // the row's target is a link to the photo
        QTest::newRow("another name") << u"neu/geklaut.jpg"_qs << false;
        QTest::newRow("a link in the tree") << u"neu/katze.jpg"_qs << true;
    }

    void crafted_rows_move_nothing() {
        QFETCH(QString, source);
        QFETCH(bool, as_link);
        const QString work = fresh(u"crafted"_qs);
        const QString photo = work + u"/Bilder/katze.jpg"_qs;
        QVERIFY(QDir().mkpath(parent_path(photo)));
        QVERIFY(create_raw(native(photo), "ein Foto, das niemand verschoben hat"));
        const qint64 size = state_of(photo)->size;
        const QString old_place = work + u'/' + source;
        // Folders that look like a tree's mirror of the old place's folder.
        const QString tree_folder = work + u"/q/ROOT"_qs + parent_path(old_place);
        QVERIFY(QDir().mkpath(tree_folder));
        QString target = tree_folder + u'/' + base_name(photo);
        if (as_link)
            QVERIFY(::symlink(native(photo).constData(), native(target).constData()) == 0);
        else
            QVERIFY(QDir().rename(photo, target));
        const QString moved_photo = as_link ? photo : target;

        const QString protocol = work + u"/run.csv"_qs;
        const QString written = write_protocol(protocol, {u"2026-12-21 10:00:00"_qs, ACTION_MODE_QUARANTINE, u"moved"_qs,
                                                         old_place, target, QString::number(size), u"ROOT"_qs,
                                                         QString()});
        QVERIFY2(written.isEmpty(), qPrintable(written));

        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 0);
        QVERIFY(!undo.result->complete());
        QVERIFY(!test::raw_exists(native(old_place)));
        QCOMPARE(read_raw(native(moved_photo)), QByteArray("ein Foto, das niemand verschoben hat"));
        QVERIFY(test::raw_exists(native(target)));
    }

    // Rows no run could have written: a file in a "ROOT" folder that is no tree the settings name,
    // a row of the one tree pointing into the other, an old place that is not a whole path as runs
    // write them, one in a system folder. Each is refused with its reason, and nothing moves.
    void rows_no_run_writes_move_nothing_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tree");   // below the work folder
        QTest::addColumn<QString>("source"); // the old place the row names; "@" is the work folder
        QTest::addColumn<QString>("place");  // where the row's file would arrive; "@" as above
        QTest::addColumn<QString>("reason");
        QTest::newRow("a ROOT folder in the photos")
            << u"moved"_qs << u"Fotos/Alben"_qs << u"@/neu/katze.jpg"_qs << u"@/neu/katze.jpg"_qs
            << u"nicht im eingestellten Quarantäneordner"_qs;
        QTest::newRow("a keep move's row from the quarantine")
            << u"moved_keep"_qs << u"q"_qs << u"@/neu/katze.jpg"_qs << u"@/neu/katze.jpg"_qs
            << u"nicht im eingestellten Zielordner für Behaltene"_qs;
        QTest::newRow("a quarantine row from the keep target")
            << u"moved"_qs << u"k"_qs << u"@/neu/katze.jpg"_qs << u"@/neu/katze.jpg"_qs
            << u"nicht im eingestellten Quarantäneordner"_qs;
        QTest::newRow("an old place with ..")
            << u"moved"_qs << u"q"_qs << u"@/neu/../anders/katze.jpg"_qs << u"@/anders/katze.jpg"_qs
            << u"kein vollständiger Pfad"_qs;
        QTest::newRow("a relative old place")
            << u"moved"_qs << u"q"_qs << u"anders/katze.jpg"_qs << u"@/anders/katze.jpg"_qs
            << u"kein vollständiger Pfad"_qs;
        QTest::newRow("a file leaving the quarantine by ..")
            << u"moved"_qs << u"q/../Fotos"_qs << u"@/neu/katze.jpg"_qs << u"@/neu/katze.jpg"_qs
            << u"nicht an der Stelle des Spiegelbaums"_qs;
        QTest::newRow("a system folder")
            << u"moved"_qs << u"q"_qs << u"/proc/lichtsieb/katze.jpg"_qs << u"/proc/lichtsieb/katze.jpg"_qs
            << u"Systemordner"_qs;
    }

    void rows_no_run_writes_move_nothing() {
        QFETCH(QString, status);
        QFETCH(QString, tree);
        QFETCH(QString, source);
        QFETCH(QString, place);
        QFETCH(QString, reason);
        const QString work = fresh(u"foreign-rows"_qs);
        source.replace(u'@', work);
        place.replace(u'@', work);
        QVERIFY(QDir().mkpath(work + u"/neu"_qs));
        // The photo lies at the mirror place of where the row's old place leads.
        const QString tree_file = work + u'/' + tree + u"/ROOT"_qs + place;
        QVERIFY(QDir().mkpath(parent_path(tree_file)));
        QVERIFY(create_raw(native(tree_file), "ein Foto, das kein Lauf verschoben hat"));
        const QString protocol = work + u"/run.csv"_qs;
        const QString written = write_protocol(
            protocol, {u"2026-12-21 10:00:00"_qs, status == u"moved" ? ACTION_MODE_QUARANTINE : ACTION_MODE_KEEP_MOVE,
                       status, source, tree_file, QString::number(state_of(tree_file)->size), u"ROOT"_qs, QString()});
        QVERIFY2(written.isEmpty(), qPrintable(written));

        // A relative old place is read against the folder the undo runs in.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        const Undo undo = run_undo(protocol, work);
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.steps.size(), 1);
        QCOMPARE(undo.steps[0].outcome, UndoOutcome::Failed);
        QVERIFY2(undo.steps[0].message.contains(reason), qPrintable(undo.steps[0].message));
        QCOMPARE(undo.rows[0][Status], u"error"_qs);
        QVERIFY(!undo.result->complete());
        QVERIFY(!test::raw_exists(native(place)));
        QCOMPARE(read_raw(native(tree_file)), QByteArray("ein Foto, das kein Lauf verschoben hat"));
    }

    // A trash record of the place whose file in the trash is a link to a file of the row's size:
    // the link is not put back in the photo's place.
    void trashed_link_stays() {
        const QString work = fresh(u"trashed-link"_qs);
        const QString elsewhere = work + u"/anderswo.jpg"_qs;
        QVERIFY(create_raw(native(elsewhere), "irgendein anderes Foto"));
        const QString old_place = work + u"/Fotos/katze.jpg"_qs;
        QVERIFY(QDir().mkpath(work + u"/Fotos"_qs));
        const QString trash = home_trash_folder();
        QVERIFY(QDir().mkpath(trash + u"/files"_qs) && QDir().mkpath(trash + u"/info"_qs));
        const QString trashed = trash + u"/files/katze-link.jpg"_qs;
        QVERIFY(::symlink(native(elsewhere).constData(), native(trashed).constData()) == 0);
        QVERIFY(create_raw(native(trash + u"/info/katze-link.jpg.trashinfo"_qs),
                           "[Trash Info]\nPath=" + QUrl::toPercentEncoding(old_place, "/") +
                               "\nDeletionDate=2026-12-21T10:00:00\n"));
        const QString protocol = work + u"/run.csv"_qs;
        const QString written =
            write_protocol(protocol, {u"2026-12-21 10:00:00"_qs, ACTION_MODE_TRASH, u"deleted"_qs, old_place, QString(),
                                      QString::number(state_of(elsewhere)->size), u"ROOT"_qs, QString()});
        QVERIFY2(written.isEmpty(), qPrintable(written));

        const Undo undo = run_undo(protocol, work);
        QVERIFY2(undo.result, qPrintable(summary(undo)));
        QCOMPARE(undo.result->count(UndoOutcome::Restored), 0);
        QCOMPARE(undo.result->count(UndoOutcome::Conflict), 1);
        QVERIFY(!test::raw_exists(native(old_place)));
        QVERIFY(test::raw_exists(native(trashed)));
        QVERIFY(::unlink(native(trashed).constData()) == 0);
        QVERIFY(::unlink(native(trash + u"/info/katze-link.jpg.trashinfo"_qs).constData()) == 0);
    }

    // The disk of the undo's protocol fills up: no photo stands at its old place without its row,
    // the undo stops at the first row it cannot write and says so, nothing after it moves, and
    // once there is room again the next undo finishes the job.
    void full_disk_moves_no_file_without_its_row() {
        const auto [work, photos, protocol, run] = quarantined(u"full-disk"_qs, 60, 23);
        QCOMPARE(run.moved_targets.size(), 60);
        const test::SmallVolume small(work + u"/Protokolle"_qs, 256 * 1024);
        if (!small.mounted())
            QSKIP("no small volume can be mounted here");
        const QString filler = small.path() + u"/Fueller"_qs;
        // After the first row every free block goes; the rows then fill what is left of the
        // protocol's last block.
        const auto fill = [&] {
            const int fd = ::open(native(filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const QByteArray block(4096, 'f');
            while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            return fd >= 0 && ::close(fd) == 0;
        };
        bool filled = false;
        QStringList failures;
        {
            UndoWorker worker(protocol, small.path(), trees_of(work));
            QObject::connect(&worker, &UndoWorker::failed, [&](const QString& m) { failures.append(m); });
            QObject::connect(&worker, &UndoWorker::step_done, [&](const UndoStep&) { filled = filled || fill(); });
            worker.run();
        }
        QVERIFY(filled);
        QCOMPARE(failures.size(), 1);
        const QStringList written = QDir(small.path()).entryList({u"undo_protocol_*.csv"_qs}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QString error;
        const std::optional<QList<ProtocolRow>> rows = read_protocol(small.path() + u'/' + written[0], &error);
        QVERIFY2(rows, qPrintable(error));
        QSet<QString> with_row;
        for (const ProtocolRow& row : *rows)
            if (row.status == u"restored")
                with_row.insert(row.target_path);
        QSet<QString> back;
        for (qsizetype i = 0; i < photos.size(); ++i) {
            if (state_of(photos[i].path))
                back.insert(photos[i].path);
            else
                QVERIFY2(state_of(run.moved_targets[i].second), qPrintable(photos[i].path));
        }
        QCOMPARE(back, with_row);
        QVERIFY(!back.isEmpty());
        QVERIFY(back.size() < photos.size());
        QVERIFY2(failures[0].contains(u"nichts weiter wurde zurückgelegt"_qs), qPrintable(failures[0]));

        QVERIFY(::unlink(native(filler).constData()) == 0);
        const Undo rest = run_undo(protocol, work);
        QVERIFY2(rest.result && rest.result->complete(), qPrintable(summary(rest)));
        QCOMPARE(rest.result->count(UndoOutcome::Restored) + rest.result->count(UndoOutcome::AlreadyBack), 60);
        verify_back(photos);
    }

    // The way the window runs it: on its own thread, with progress and a cancel between rows.
    void cancel_on_its_own_thread() {
        const QString work = fresh(u"thread"_qs);
        const QList<Photo> photos = make_tree(work + u"/Fotos"_qs, 600, 13);
        const QString protocol = work + u"/run.csv"_qs;
        QVERIFY(run_delete(paths_of(photos), protocol, ACTION_MODE_QUARANTINE, work + u"/q"_qs).errors.isEmpty());
        auto* worker = new UndoWorker(protocol, work, trees_of(work));
        QThread thread;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &UndoWorker::run);
        connect(worker, &UndoWorker::finished, &thread, &QThread::quit);
        connect(worker, &UndoWorker::failed, &thread, &QThread::quit);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // The cancel comes from the worker's own thread at row 260, as a click would between two rows.
        connect(
            worker, &UndoWorker::step_done, worker,
            [worker](const UndoStep& step) {
                if (step.row == 260)
                    worker->request_cancel();
            },
            Qt::DirectConnection);
        QSignalSpy progress(worker, &UndoWorker::progress);
        QSignalSpy finished(worker, &UndoWorker::finished);
        thread.start();
        QVERIFY(finished.wait(60000));
        QVERIFY(thread.wait(20000));
        const auto result = finished.first().first().value<UndoResult>();
        QVERIFY(result.cancelled);
        QCOMPARE(result.processed, 260);
        QCOMPARE(result.count(UndoOutcome::Restored), 260);
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress[0][0].toInt(), 250);
        QCOMPARE(progress[1][0].toInt(), 260);
        // The rest goes back with the next undo.
        const Undo rest = run_undo(protocol, work);
        QVERIFY2(rest.result && rest.result->complete(), qPrintable(summary(rest)));
        QCOMPARE(rest.result->count(UndoOutcome::Restored), 340);
        QCOMPARE(rest.result->count(UndoOutcome::AlreadyBack), 260);
        verify_back(photos);
    }
};

QTEST_GUILESS_MAIN(TestUndoWorker)
#include "tst_undo_worker.moc"
