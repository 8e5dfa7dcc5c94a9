/*
 * Checks that removing an empty folder deletes just that and reports why it refused anything else.
 * The data function names an arrangement, the outcome and whether something must remain at the
 * path; the test builds the arrangement in a fresh temporary folder, calls the function once and
 * looks at the disk afterwards. A new arrangement needs a row and, unless a plain folder will do,
 * a branch that builds it.
 */
#include "platform/folder_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

class TestFolderRemoval : public QObject {
    Q_OBJECT

private slots:
    void remove_empty_folder_data() {
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("still_there");
        QTest::newRow("empty folder") << u"empty"_qs << int(FolderRemoval::Removed) << false;
        QTest::newRow("holds a file") << u"file inside"_qs << int(FolderRemoval::NotEmpty) << true;
        QTest::newRow("holds a hidden file") << u"hidden inside"_qs << int(FolderRemoval::NotEmpty) << true;
        QTest::newRow("holds an empty folder") << u"folder inside"_qs << int(FolderRemoval::NotEmpty) << true;
        QTest::newRow("nothing there") << u"missing"_qs << int(FolderRemoval::NotAFolder) << false;
        QTest::newRow("a file, not a folder") << u"file"_qs << int(FolderRemoval::NotAFolder) << true;
        QTest::newRow("below a file") << u"below file"_qs << int(FolderRemoval::NotAFolder) << false;
        QTest::newRow("link to an empty folder") << u"link"_qs << int(FolderRemoval::NotAFolder) << true;
    }

    void remove_empty_folder() {
        QFETCH(QString, arrange);
        QFETCH(int, outcome);
        QFETCH(bool, still_there);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(u"f"_qs);
        // QVERIFY returns from the lambda alone; the test then carries on with the failure already
        // recorded.
        const auto touch = [](const QString& file) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        // The four names listed here must start without a folder at the path. "empty" has no
        // branch further down because this folder is its whole arrangement.
        if (arrange != u"missing" && arrange != u"file" && arrange != u"below file" && arrange != u"link")
            QVERIFY(QDir().mkpath(path));
        if (arrange == u"file inside")
            touch(path + u"/a.jpg"_qs);
        else if (arrange == u"hidden inside")
            touch(path + u"/.a"_qs);
        else if (arrange == u"folder inside")
            QVERIFY(QDir().mkpath(path + u"/sub"_qs));
        else if (arrange == u"file")
            touch(path);
        else if (arrange == u"below file") {
            // The file is f and the path becomes f/x, so the lookup fails at a parent that is no
            // folder.
            touch(path);
            path += u"/x"_qs;
        } else if (arrange == u"link") {
            QVERIFY(QDir().mkpath(dir.filePath(u"target"_qs)));
            QVERIFY(QFile::link(dir.filePath(u"target"_qs), path));
        }
        // The namespace is spelt out because this slot has the same name and would hide the
        // function.
        QCOMPARE(int(lichtsieb::remove_empty_folder(path)), outcome);
        const QFileInfo info(path);
        // exists() follows links and would call a dangling one absent; isSymLink() sees the link
        // itself.
        QCOMPARE(info.exists() || info.isSymLink(), still_there);
        if (arrange == u"link")
            QVERIFY(QFileInfo(dir.filePath(u"target"_qs)).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFolderRemoval)
#include "tst_folder_removal.moc"
