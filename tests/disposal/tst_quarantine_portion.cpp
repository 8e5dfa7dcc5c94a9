/*
 * Deletes quarantined files for good, or puts them back, one file per call, and checks the outcome
 * on real folders. Below the quarantine root lies a partition folder such as ROOT, and below that
 * a file keeps its original absolute path. Both calls take the file, its partition folder and the
 * root, and return a step, a size and an error text. The tests arrange the disk, make the call and
 * then look at the disk as well as the result, since the result alone would not show a lost file
 * outside or a removed partition folder. The sandbox is shared by the tests and is cleared before
 * each of them.
 */
#include "disposal/quarantine_portion.h"
#include "disposal/support_disposal.h"
#include "support/quarantine_sandbox.h"
#include "support/second_volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::read_file;
using lichtsieb::test::SecondVolume;
using lichtsieb::test::write_file;

namespace {

// exists() follows a link and is false for one that leads nowhere. The second test catches that
// case, so a link left behind is noticed.
bool entry_at(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// QObject has to be the first base for moc. The sandbox base supplies the paths used below, such
// as root(), partition(), quarantined() and original().
class TestQuarantinePortion : public QObject, private test::QuarantineSandbox {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no case sees
    // what an earlier one left.
    void init() {
        QVERIFY(valid());
        clear();
    }

    void delete_removes_the_file_and_emptied_folders() {
        write_file(quarantined(u"album/deep/IMG.jpg"_qs), "12345");
        write_file(quarantined(u"album/keep.jpg"_qs), "k");
        const PortionFileResult result =
            delete_quarantine_file(quarantined(u"album/deep/IMG.jpg"_qs), partition(), root());
        // The steps are compared as int so that a failure prints both numbers.
        QCOMPARE(int(result.step), int(PortionStep::Done));
        QCOMPARE(result.size_bytes, qint64(5));
        // Only folders that became empty go: deep held nothing else, while its parent album still
        // holds keep.jpg.
        QVERIFY(!QFileInfo::exists(quarantined(u"album/deep"_qs)));
        QVERIFY(QFileInfo::exists(quarantined(u"album/keep.jpg"_qs)));

        // The last file goes, its folders go, the partition folder stays.
        QCOMPARE(int(delete_quarantine_file(quarantined(u"album/keep.jpg"_qs), partition(), root()).step),
                 int(PortionStep::Done));
        QVERIFY(QFileInfo(partition()).isDir());
        QCOMPARE(QDir(partition()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Nothing outside the quarantine is ever deleted, and nothing but a file or a link inside it.
    void delete_refuses_data() {
        // The column arrange selects the setup that delete_refuses() makes before the call.
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<int>("step");
        QTest::addColumn<qint64>("size");
        // A file that is already gone gets a step of its own, apart from the refusals, which are
        // Failed.
        QTest::newRow("vanished") << u"vanish"_qs << int(PortionStep::Vanished) << qint64(0);
        QTest::newRow("folder in its place") << u"folder"_qs << int(PortionStep::Failed) << qint64(0);
        QTest::newRow("its folder swapped for a link outside")
            << u"folder link"_qs << int(PortionStep::Failed) << qint64(0);
        QTest::newRow("partition folder swapped for a link outside")
            << u"partition link"_qs << int(PortionStep::Failed) << qint64(0);
        QTest::newRow("a path outside the partition")
            << u"outside path"_qs << int(PortionStep::Failed) << qint64(0);
    }

    void delete_refuses() {
        QFETCH(QString, arrange);
        QFETCH(int, step);
        QFETCH(qint64, size);
        const QString file = quarantined(u"album/IMG.jpg"_qs);
        write_file(file, "12345");
        const QString outside = path(u"outside"_qs);
        // This copy lies below home() so that the swapped partition link leads exactly to it by
        // the usual path. A delete that followed the links would hit this file.
        write_file(outside + home() + u"/album/IMG.jpg"_qs, "precious");
        QString target = file;
        if (arrange == u"vanish") {
            QVERIFY(QFile::remove(file));
        } else if (arrange == u"folder") {
            QVERIFY(QFile::remove(file));
            // Writing a file below the old path turns IMG.jpg into a folder with content.
            write_file(file + u"/inner.jpg"_qs, "inner");
        } else if (arrange == u"folder link") {
            QVERIFY(QDir(quarantined(u"album"_qs)).removeRecursively());
            QVERIFY(QFile::link(outside + home() + u"/album"_qs, quarantined(u"album"_qs)));
        } else if (arrange == u"partition link") {
            // The real partition folder has to go first, because QFile::link does not replace an
            // entry that exists.
            QVERIFY(QDir(partition()).removeRecursively());
            QVERIFY(QFile::link(outside, partition()));
        } else if (arrange == u"outside path") {
            // The path names a real file with the same tail as the quarantined one. Only its place
            // outside the partition folder gives a reason to refuse it.
            target = outside + home() + u"/album/IMG.jpg"_qs;
        }
        const PortionFileResult result = delete_quarantine_file(target, partition(), root());
        QCOMPARE(int(result.step), step);
        // Expected as 0 in all these cases, although the quarantined file had 5 bytes: only what
        // was really deleted counts.
        QCOMPARE(result.size_bytes, size);
        QCOMPARE(read_file(outside + home() + u"/album/IMG.jpg"_qs), QByteArray("precious"));
        if (arrange == u"folder")
            QVERIFY(QFileInfo::exists(file + u"/inner.jpg"_qs));
    }

    void delete_of_a_link_removes_only_the_link_data() {
        QTest::addColumn<QString>("target"); // below the temporary folder
        QTest::addColumn<qint64>("size");
        // The size is that of the file the link leads to, the 8 bytes of "precious", even though
        // that file stays where it is.
        QTest::newRow("link to a file outside: its size") << u"elsewhere/photo.jpg"_qs << qint64(8);
        // A link that leads nowhere holds no photo; it could never be deleted before.
        QTest::newRow("dangling link: 0 bytes") << u"elsewhere/gone.jpg"_qs << qint64(0);
    }

    void delete_of_a_link_removes_only_the_link() {
        QFETCH(QString, target);
        QFETCH(qint64, size);
        const QString outside_file = path(u"elsewhere/photo.jpg"_qs);
        write_file(outside_file, "precious");
        QDir().mkpath(quarantined(u"album"_qs));
        QVERIFY(QFile::link(path(target), quarantined(u"album/link.jpg"_qs)));
        const PortionFileResult result =
            delete_quarantine_file(quarantined(u"album/link.jpg"_qs), partition(), root());
        QCOMPARE(int(result.step), int(PortionStep::Done));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.size_bytes, size);
        // Needs entry_at(): for the dangling link, QFileInfo::exists() would be false even if the
        // link were still there.
        QVERIFY(!entry_at(quarantined(u"album/link.jpg"_qs)));
        QCOMPARE(read_file(outside_file), QByteArray("precious"));
    }

    void restore_data() {
        QTest::addColumn<QString>("arrange");
        // A taken name gets a counter before its suffix: IMG.jpg becomes IMG__001.jpg, and if that
        // is taken too, IMG__002.jpg.
        QTest::addColumn<QString>("expected_name"); // where the file lands, below <tmp>/home/album
        QTest::newRow("free place") << u"none"_qs << u"IMG.jpg"_qs;
        QTest::newRow("missing folder is created") << u"no folder"_qs << u"IMG.jpg"_qs;
        QTest::newRow("occupied place: counter name beside it") << u"occupied"_qs << u"IMG__001.jpg"_qs;
        QTest::newRow("occupied by a folder") << u"folder there"_qs << u"IMG__001.jpg"_qs;
        QTest::newRow("counter names taken too") << u"occupied twice"_qs << u"IMG__002.jpg"_qs;
    }

    void restore() {
        QFETCH(QString, arrange);
        QFETCH(QString, expected_name);
        const QString file = quarantined(u"album/IMG.jpg"_qs);
        write_file(file, "mine");
        // Only "no folder" leaves album missing, so that case shows that the restore creates the
        // folder itself.
        if (arrange != u"no folder")
            QDir().mkpath(original(u"album"_qs));
        // The prefix matches "occupied" and "occupied twice", so the second of them has both
        // IMG.jpg and IMG__001.jpg taken.
        if (arrange.startsWith(u"occupied"))
            write_file(original(u"album/IMG.jpg"_qs), "occupant");
        if (arrange == u"occupied twice")
            write_file(original(u"album/IMG__001.jpg"_qs), "occupant 2");
        // A folder of that name blocks the place just as a file does. The restored file goes
        // beside it, not into it.
        if (arrange == u"folder there")
            QDir().mkpath(original(u"album/IMG.jpg"_qs));

        const PortionFileResult result = restore_quarantine_file(file, partition(), root());
        QCOMPARE(int(result.step), int(PortionStep::Done));
        QCOMPARE(read_file(original(u"album/"_qs + expected_name)), QByteArray("mine"));
        QVERIFY(!entry_at(file));
        QVERIFY(!QFileInfo::exists(partition() + folder())); // emptied folders pruned
        QVERIFY(QFileInfo(partition()).isDir());
        // A restore must not overwrite what has taken the place in the meantime.
        if (arrange.startsWith(u"occupied"))
            QCOMPARE(read_file(original(u"album/IMG.jpg"_qs)), QByteArray("occupant"));
    }

    // A quarantine on another volume than the file's place: copied, then removed.
    void restore_across_volumes() {
        // Asks for a folder on another volume than the sandbox's, where a plain rename cannot
        // work. Without such a volume the test is skipped.
        const SecondVolume other(folder());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(other);
        const QString quarantine = other.folder() + u"/q"_qs;
        const QString file = quarantine + u"/ROOT"_qs + original(u"album/IMG.jpg"_qs);
        // One byte differs from the rest, so a copy with its parts out of place would not pass as
        // equal.
        QByteArray content(300000, 'p');
        content[1234] = 'x';
        write_file(file, content);
        const PortionFileResult result = restore_quarantine_file(file, quarantine + u"/ROOT"_qs, quarantine);
        QCOMPARE(int(result.step), int(PortionStep::Done));
        QCOMPARE(read_file(original(u"album/IMG.jpg"_qs)), content);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(QFileInfo(quarantine + u"/ROOT"_qs).isDir());
        // Hidden entries are listed too, so a leftover with a leading dot would also fail the
        // check.
        QCOMPARE(
            QDir(quarantine + u"/ROOT"_qs).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList());
    }

    // What cannot be put back stays in quarantine; nothing outside is moved.
    void restore_fails_data() {
        // The label is the name of the partition folder and tells where its files came from. The
        // first two cases fail by the label alone, the other three by what lies at the file's
        // path.
        QTest::addColumn<QString>("partition_label");
        QTest::addColumn<QString>("arrange");
        QTest::newRow("share label") << u"servershare"_qs << u"none"_qs;
        QTest::newRow("drive letter on a system without drives") << u"C"_qs << u"none"_qs;
        QTest::newRow("vanished") << u"ROOT"_qs << u"vanish"_qs;
        QTest::newRow("its folder swapped for a link outside") << u"ROOT"_qs << u"folder link"_qs;
        QTest::newRow("a folder in its place") << u"ROOT"_qs << u"folder"_qs;
    }

    void restore_fails() {
        QFETCH(QString, partition_label);
        QFETCH(QString, arrange);
        const QString part = root() + u'/' + partition_label;
        // The path below the partition folder is /album/IMG.jpg, so with the label ROOT the file's
        // old place would be at the top of the file system, outside the sandbox.
        const QString file = part + u"/album/IMG.jpg"_qs;
        write_file(file, "mine");
        const QString outside = path(u"outside/album"_qs);
        write_file(outside + u"/IMG.jpg"_qs, "precious");
        if (arrange == u"vanish") {
            QVERIFY(QFile::remove(file));
        } else if (arrange == u"folder link") {
            QVERIFY(QDir(part + u"/album"_qs).removeRecursively());
            QVERIFY(QFile::link(outside, part + u"/album"_qs));
        } else if (arrange == u"folder") {
            QVERIFY(QFile::remove(file));
            write_file(file + u"/inner.jpg"_qs, "inner");
        }
        const PortionFileResult result = restore_quarantine_file(file, part, root());
        // Unlike delete, a restore reports a vanished file as Failed, with an error text.
        QCOMPARE(int(result.step), int(PortionStep::Failed));
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(read_file(outside + u"/IMG.jpg"_qs), QByteArray("precious"));
        // With nothing else arranged, the unusable label is the only obstacle, and the file must
        // still be in quarantine with its content.
        if (arrange == u"none")
            QCOMPARE(read_file(file), QByteArray("mine"));
        if (arrange == u"folder")
            QVERIFY(QFileInfo::exists(file + u"/inner.jpg"_qs));
        // Checks the real top of the file system: none of the refused restores may have put a file
        // there.
        QVERIFY(!QFileInfo::exists(u"/album/IMG.jpg"_qs));
    }
};

QTEST_GUILESS_MAIN(TestQuarantinePortion)
#include "tst_quarantine_portion.moc"
