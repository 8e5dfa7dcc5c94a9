/*
 * Checks how folders are told apart by identity rather than by spelling, so that links and bind
 * mounts lead to the same folder. The tests build small trees in a temporary folder and compare
 * what the folder functions return with the identity read through read_file_status for the plain
 * path. The two helpers supply those expected values. Checks that need a bind mount come after the
 * ones that do not, so a run without the privilege still covers the rest before it skips.
 */
#include "platform/file_status.h"
#include "platform/folder_identity.h"
#include "support/bind_mount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace lichtsieb;

namespace {

// Collects the walk from the folder at the path upwards, nearest first. Returning true asks for
// the next folder; the walk's own result is dropped, so a failure shows here only as a missing
// tail.
std::vector<FileIdentity> lineage(const QString& path) {
    std::vector<FileIdentity> seen;
    walk_up_folders(path, [&](const FileIdentity& folder) {
        seen.push_back(folder);
        return true;
    });
    return seen;
}

// A path whose status cannot be read gives a default FileIdentity and no failure of its own.
FileIdentity identity(const QString& path) {
    const std::optional<FileStatus> status = read_file_status(path);
    return status ? status->identity : FileIdentity{};
}

} // namespace

class TestFolderIdentity : public QObject {
    Q_OBJECT

private slots:
    void identity_is_the_folder_reached() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(u"real/S"_qs)));
        QVERIFY(QFile::link(dir.filePath(u"real"_qs), dir.filePath(u"alias"_qs)));
        QFile file(dir.filePath(u"real/a.jpg"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // The link stands in the middle of the first path and at the end of the second, so both
        // places must be followed.
        QCOMPARE(folder_identity(dir.filePath(u"alias/S"_qs)), identity(dir.filePath(u"real/S"_qs)));
        QCOMPARE(folder_identity(dir.filePath(u"alias"_qs)), identity(dir.filePath(u"real"_qs)));
        QVERIFY(!folder_identity(dir.filePath(u"real/a.jpg"_qs)));
        QVERIFY(!folder_identity(dir.filePath(u"real/gone"_qs)));

        // Declared after dir, so it is destroyed first, before the temporary folder is deleted.
        test::BindMount mount(dir.filePath(u"real"_qs), dir.filePath(u"bound"_qs));
        if (!mount.mounted())
            QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        QCOMPARE(folder_identity(dir.filePath(u"bound/S"_qs)), identity(dir.filePath(u"real/S"_qs)));
    }

    // Up from alias/S the walk meets `real`, the folder the link leads to, never `alias`'s own parent
    // twice; it ends at the root of the file system.
    void walk_goes_up_the_folders_on_disk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(u"deep/real/S"_qs)));
        QVERIFY(QFile::link(dir.filePath(u"deep/real"_qs), dir.filePath(u"alias"_qs)));

        const std::vector<FileIdentity> up = lineage(dir.filePath(u"alias/S"_qs));
        const std::vector<FileIdentity> expected = lineage(dir.filePath(u"deep/real/S"_qs));
        // S, real, deep and the temporary folder make at least four; this also guards the at(1)
        // and at(2) below.
        QVERIFY(up.size() >= 4);
        QVERIFY(up == expected);
        QCOMPARE(up.at(1), identity(dir.filePath(u"deep/real"_qs)));
        QCOMPARE(up.at(2), identity(dir.filePath(u"deep"_qs)));
        QCOMPARE(up.back(), identity(u"/"_qs));

        int visits = 0;
        // The second visit returns false (2 < 2) and ends the walk, yet the result is true:
        // stopping early is no failure, unlike a path that does not exist.
        QVERIFY(
            walk_up_folders(dir.filePath(u"alias/S"_qs), [&](const FileIdentity&) { return ++visits < 2; }));
        QCOMPARE(visits, 2);
        QVERIFY(!walk_up_folders(dir.filePath(u"nowhere"_qs), [](const FileIdentity&) { return true; }));
        QVERIFY(lineage(u"/"_qs).size() == 1);
    }

    // A subfolder mounted elsewhere is found from the folder above it, however that folder is
    // spelt and whatever blanks the mount point's name holds; a mount outside it is not.
    void mounts_of_folders_inside() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(u"real/S/T"_qs)));
        QVERIFY(QDir().mkpath(dir.filePath(u"other"_qs)));
        QVERIFY(QFile::link(dir.filePath(u"real"_qs), dir.filePath(u"alias"_qs)));
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"real"_qs)).empty());
        const test::BindMount inside(dir.filePath(u"real/S/T"_qs), dir.filePath(u"top/view with\tblanks"_qs));
        if (!inside.mounted())
            QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        const test::BindMount outside(dir.filePath(u"other"_qs), dir.filePath(u"top/other"_qs));
        QVERIFY(outside.mounted());

        // A bind mount shows the same folder in a second place, so the source's identity stands
        // for it.
        const std::vector<FileIdentity> expected{identity(dir.filePath(u"real/S/T"_qs))};
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"real"_qs)) == expected);
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"alias/S"_qs)) == expected);
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"real/S/T"_qs)) == expected);
        // top holds the mount points, not the folders mounted there, so nothing is mounted from
        // inside it.
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"top"_qs)).empty());
        QVERIFY(folders_mounted_from_inside(dir.filePath(u"gone"_qs)).empty());
    }
};

QTEST_GUILESS_MAIN(TestFolderIdentity)
#include "tst_folder_identity.moc"
