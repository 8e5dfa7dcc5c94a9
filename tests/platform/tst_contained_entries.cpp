/*
 * Tests that checking, removing and moving out a file, named by its path components, acts only on
 * entries reached through real folders below a root. QtTest runs init before each data row, so a
 * row starts from a fresh tree; the row's arrange word then selects how that tree is disturbed
 * before the calls are made. The removal test puts its rows through check_one twice, once per
 * setting of a global switch, and rebuilds the tree by hand each time. The move test arranges its
 * tree itself and compares contents on both sides afterwards.
 */
#include "platform/contained_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lichtsieb;

namespace {

// Creates missing parent folders and replaces old content. The macros return only from this
// helper: a failure marks the test as failed, but the caller runs on.
void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// The tree of every row: root/P/sub/photo.jpg (5 bytes) inside, outside/photo.jpg (7 bytes) beside
// it; each row then puts something at root/P/sub/<name> or changes the way there.
class TestContainedEntries : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString root() const { return dir_.filePath(u"root"_qs); }
    QString outside() const { return dir_.filePath(u"outside"_qs); }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // This deletes the temporary folder itself as well; the mkpath inside write brings it
        // back.
        QDir(dir_.path()).removeRecursively();
        write(root() + u"/P/sub/photo.jpg"_qs, "12345");
        write(outside() + u"/photo.jpg"_qs, "outside");
    }

    void remove_only_what_lies_inside_data() {
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<QStringList>("relative");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("size");     // -1: none read
        QTest::addColumn<bool>("entry_left"); // something still at the path afterwards
        const QStringList photo{u"P"_qs, u"sub"_qs, u"photo.jpg"_qs};
        const int done = int(ContainedOutcome::Done);
        const int missing = int(ContainedOutcome::Missing);
        const int failed = int(ContainedOutcome::Failed);
        QTest::newRow("regular file") << u"none"_qs << photo << done << qint64(5) << false;
        QTest::newRow("vanished file") << u"vanish"_qs << photo << missing << qint64(-1) << false;
        QTest::newRow("vanished folder") << u"vanish folder"_qs << photo << missing << qint64(-1) << false;
        QTest::newRow("folder in the file's place") << u"folder"_qs << photo << failed << qint64(-1) << true;
        QTest::newRow("named pipe") << u"fifo"_qs << photo << failed << qint64(-1) << true;
        // The size is that of the file the link leads to: "outside" has 7 bytes, while the photo
        // replaced by the link had 5.
        QTest::newRow("link to a file outside: the link goes")
            << u"file link"_qs << photo << done << qint64(7) << false;
        QTest::newRow("dangling link: the link goes, counting 0 bytes")
            << u"dangling"_qs << photo << done << qint64(0) << false;
        QTest::newRow("link to itself: the link goes, counting 0 bytes")
            << u"looping"_qs << photo << done << qint64(0) << false;
        // sub now leads to outside, which has a photo.jpg of its own, so the path still finds an
        // entry afterwards: the outside file, which must survive.
        QTest::newRow("folder swapped for a link outside")
            << u"folder link"_qs << photo << failed << qint64(-1) << true;
        // Resolved, P/../P/sub/photo.jpg is the regular photo inside the root, yet the ".." alone
        // makes the call fail, and the photo stays.
        QTest::newRow("parent component is \"..\"")
            << u"none"_qs << QStringList{u"P"_qs, u".."_qs, u"P"_qs, u"sub"_qs, u"photo.jpg"_qs} << failed
            << qint64(-1) << true;
        QTest::newRow("nothing below the root")
            << u"none"_qs << QStringList() << failed << qint64(-1) << true;
    }

    void remove_only_what_lies_inside() {
        QFETCH(QString, arrange);
        QFETCH(QStringList, relative);
        QFETCH(int, outcome);
        QFETCH(qint64, size);
        QFETCH(bool, entry_left);
        // Both ways to the entry's folder judge every case alike.
        for (const bool single_call : {true, false}) {
            set_single_call_folder_open(single_call);
            // QtTest has run init only once for this row, and the first pass may have removed or
            // replaced entries, so each pass builds the tree anew.
            init();
            check_one(arrange, relative, outcome, size, entry_left);
            // Reset before the check below, because QFAIL returns at once and could leave the
            // switch off for later tests. A failed macro in check_one ends only check_one, hence
            // the question to currentTestFailed.
            set_single_call_folder_open(true);
            if (QTest::currentTestFailed())
                QFAIL(single_call ? "with the single call" : "one folder at a time");
        }
    }

    // A move out of the tree puts the file in its new place only along real folders, never over
    // an entry, and only while it is the file of the size checked.
    void rename_only_along_real_folders_data() {
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<QStringList>("target"); // below the temporary folder
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("outcome");
        const int moved = int(MoveOutcome::Moved);
        const int taken = int(MoveOutcome::NameTaken);
        const int failed = int(MoveOutcome::Failed);
        const QStringList back{u"back"_qs, u"photo.jpg"_qs};
        QTest::newRow("into a folder that exists") << u"back"_qs << back << qint64(5) << moved;
        QTest::newRow("missing folders are made")
            << u"none"_qs << QStringList{u"back"_qs, u"deep"_qs, u"photo.jpg"_qs} << qint64(5) << moved;
        QTest::newRow("the name is taken") << u"taken"_qs << back << qint64(5) << taken;
        QTest::newRow("a folder of the target is a link") << u"back link"_qs << back << qint64(5) << failed;
        QTest::newRow("a folder of the tree is a link") << u"folder link"_qs << back << qint64(5) << failed;
        // 7 is the size of the file behind the link, so a size comparison that follows the link
        // would match; the refusal has to come from the entry being a link.
        QTest::newRow("a link in the file's place") << u"file link"_qs << back << qint64(7) << failed;
        // photo.jpg has 5 bytes; asking for 4 stands for a file that changed since it was checked.
        QTest::newRow("not the size checked") << u"none"_qs << back << qint64(4) << failed;
    }

    void rename_only_along_real_folders() {
        QFETCH(QString, arrange);
        QFETCH(QStringList, target);
        QFETCH(qint64, size);
        QFETCH(int, outcome);
        const QString sub = root() + u"/P/sub"_qs;
        const QString photo = sub + u"/photo.jpg"_qs;
        const QString place = dir_.filePath(target.join(u'/'));
        if (arrange == u"back" || arrange == u"taken")
            QVERIFY(QDir().mkpath(dir_.filePath(u"back"_qs)));
        if (arrange == u"taken")
            write(place, "schon da");
        if (arrange == u"back link")
            QVERIFY(QFile::link(outside(), dir_.filePath(u"back"_qs)));
        if (arrange == u"folder link") {
            QVERIFY(QDir(sub).removeRecursively());
            QVERIFY(QFile::link(outside(), sub));
        }
        if (arrange == u"file link") {
            QVERIFY(QFile::remove(photo));
            QVERIFY(QFile::link(outside() + u"/photo.jpg"_qs, photo));
        }
        const MoveResult result =
            rename_file_beneath(root(), {u"P"_qs, u"sub"_qs, u"photo.jpg"_qs}, size, dir_.path(), target);
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.outcome == MoveOutcome::Failed, !result.error.isEmpty());
        const auto content = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (outcome == int(MoveOutcome::Moved)) {
            QCOMPARE(content(place), QByteArray("12345"));
            QVERIFY(!QFileInfo::exists(photo));
        } else if (arrange != u"folder link" && arrange != u"file link") {
            // In the two rows left out, the arrangement itself has replaced the photo or its
            // folder; the checks on outside below cover them.
            QCOMPARE(content(photo), QByteArray("12345"));
        }
        if (arrange == u"taken")
            QCOMPARE(content(place), QByteArray("schon da"));
        // Whatever lies outside is never touched, and nothing arrives there.
        QCOMPARE(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"photo.jpg"_qs});
        QCOMPARE(content(outside() + u"/photo.jpg"_qs), QByteArray("outside"));
    }

private:
    // Disturbs the fresh tree as arrange says, then calls the check and the removal on the same
    // path and compares both with the row. The word "none" matches no branch and leaves the tree
    // as it is.
    void check_one(const QString& arrange, const QStringList& relative, int outcome, qint64 size,
                   bool entry_left) {
        const QString sub = root() + u"/P/sub"_qs;
        const QString photo = sub + u"/photo.jpg"_qs;
        if (arrange == u"vanish") {
            QVERIFY(QFile::remove(photo));
        } else if (arrange == u"vanish folder") {
            QVERIFY(QDir(sub).removeRecursively());
        } else if (arrange == u"folder") {
            QVERIFY(QFile::remove(photo));
            write(photo + u"/inner.jpg"_qs, "inner");
        } else if (arrange == u"fifo") {
            QVERIFY(QFile::remove(photo));
            // Opening a pipe for reading can wait for a writer, so the calls have to refuse it
            // without hanging.
            QCOMPARE(::mkfifo(QFile::encodeName(photo).constData(), 0600), 0);
        } else if (arrange == u"file link" || arrange == u"dangling") {
            QVERIFY(QFile::remove(photo));
            const QString target =
                arrange == u"file link" ? outside() + u"/photo.jpg"_qs : dir_.filePath(u"gone"_qs);
            QVERIFY(QFile::link(target, photo));
        } else if (arrange == u"looping") {
            QVERIFY(QFile::remove(photo));
            QVERIFY(QFile::link(photo, photo));
        } else if (arrange == u"folder link") {
            QVERIFY(QDir(sub).removeRecursively());
            QVERIFY(QFile::link(outside(), sub));
        }

        // The check comes first, since a successful removal leaves it nothing to judge. It must
        // not change the entry either, or the removal's outcome would differ.
        const ContainedResult checked = check_file_beneath(root(), relative);
        const ContainedResult removed = remove_file_beneath(root(), relative);
        QCOMPARE(int(removed.outcome), outcome);
        QCOMPARE(removed.size.value_or(-1), size);
        QCOMPARE(removed.outcome == ContainedOutcome::Failed, !removed.error.isEmpty());
        // The check judges the entry as the removal does.
        QCOMPARE(int(checked.outcome), outcome);
        QFileInfo left(photo);
        // exists follows links and is false for a dangling or looping one, so isSymLink is asked
        // too; otherwise a link left behind would pass as gone.
        QCOMPARE(left.exists() || left.isSymLink(), entry_left);
        // Whatever lies outside is never touched.
        QCOMPARE(QFileInfo(outside() + u"/photo.jpg"_qs).size(), qint64(7));
        if (arrange == u"folder")
            QVERIFY(QFileInfo::exists(photo + u"/inner.jpg"_qs));
    }
};

QTEST_GUILESS_MAIN(TestContainedEntries)
#include "tst_contained_entries.moc"
