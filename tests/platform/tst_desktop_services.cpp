/*
 * Tests the desktop services against a real trash in a temporary home: deciding whether a trash
 * folder can be used, recognising paths inside a trash, moving files there, and building file
 * URLs. initTestCase redirects the user folders before any test asks for the home trash. Nothing
 * is reset between tests, so they share one folder and keep apart by using their own subfolders or
 * by undoing what would disturb a later one. QtTest runs them in the order declared, and that
 * matters: detects_the_home_trash needs the trash folder not to exist yet, while the later moves
 * create it.
 */
#include "platform/desktop_services.h"
#include "platform/native_names.h"
#include "support/raw_files.h"
#include "support/recording_desktop_services.h"
#include "support/small_volume.h"
#include "support/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using lichtsieb::test::create_raw;
using lichtsieb::test::read_raw;
using lichtsieb::test::SmallVolume;

namespace {

// Reports failure instead of asserting, so that the macro in the calling test stops that test; a
// short write counts as failure too.
bool write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestDesktopServices : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString data_home() const { return path(u"home/.local/share"_qs); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The real trash is used below, but only the one inside this temporary home.
        test::isolate_user_folders(path(u"home"_qs), test::StandardPaths::Desktop);
        QVERIFY(QFileInfo(data_home()).isDir());
    }

    void home_trash_follows_xdg_data_home() { QCOMPARE(home_trash_folder(), data_home() + u"/Trash"_qs); }

    void trash_folder_usability_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing, parent writable") << u""_qs << true;
        QTest::newRow("missing, ancestors missing too") << u"deep"_qs << true;
        QTest::newRow("existing") << u"trash"_qs << true;
        QTest::newRow("existing with subfolders") << u"subfolders"_qs << true;
        QTest::newRow("a file in its place") << u"file"_qs << false;
        QTest::newRow("a file in place of files/") << u"files-file"_qs << false;
        QTest::newRow("ancestor is a file") << u"ancestor-file"_qs << false;
    }

    void trash_folder_usability() {
        QFETCH(QString, layout);
        QFETCH(bool, usable);
        // Each row gets its own folder, named after its tag, because nothing is cleaned between
        // rows: "existing" becomes case-existing. The slash that ends the tag of the files/ row
        // only doubles the separator before Trash.
        const QString base =
            path(u"case-"_qs + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(QDir().mkpath(base));
        QString trash = base + u"/Trash"_qs;
        if (layout == u"deep")
            trash = base + u"/not/yet/Trash"_qs;
        else if (layout == u"trash")
            QVERIFY(QDir().mkpath(trash));
        else if (layout == u"subfolders")
            QVERIFY(QDir().mkpath(trash + u"/files"_qs) && QDir().mkpath(trash + u"/info"_qs));
        else if (layout == u"file")
            QVERIFY(write_file(trash, "x"));
        else if (layout == u"files-file")
            QVERIFY(write_file(trash + u"/files"_qs, "x"));
        else if (layout == u"ancestor-file") {
            QVERIFY(write_file(base + u"/blocker"_qs, "x"));
            trash = base + u"/blocker/Trash"_qs;
        }
        QCOMPARE(trash_folder_usable(trash), usable);
        // Deciding creates nothing.
        if (layout.isEmpty() || layout == u"deep")
            QVERIFY(!QFileInfo::exists(trash));
    }

    void unwritable_trash_is_unusable() {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        const QString trash = path(u"ro/Trash"_qs);
        QVERIFY(QDir().mkpath(trash));
        // Read and search remain and only write is taken away: the folder exists and can be
        // listed, yet nothing can be put into it.
        QVERIFY(QFile::setPermissions(trash, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!trash_folder_usable(trash));
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void detects_the_home_trash() {
        // Must run while no trash folder exists: the file written next takes exactly that name. It
        // could not be opened for writing if the detection, or an earlier test, had created the
        // folder.
        QVERIFY(detect_trash_available());
        QVERIFY(write_file(home_trash_folder(), "not a folder"));
        QVERIFY(!detect_trash_available());
        // The blocking file has to go, or the tests that move files to the home trash would find
        // it in place of the folder.
        QVERIFY(QFile::remove(home_trash_folder()));
    }

    // Comparing addresses shows which service is installed, and passing null brings back the real
    // one. The inner block ends the double's life, so that the last comparison shows the real
    // service in place again once the double is destroyed.
    void installed_double_replaces_the_desktop() {
        DesktopServices* real = &desktop_services();
        {
            // The double installs itself; here it is taken out and put back by hand.
            test::RecordingDesktopServices double_services;
            set_desktop_services(nullptr);
            QCOMPARE(&desktop_services(), real);
            set_desktop_services(&double_services);
            QCOMPARE(&desktop_services(), static_cast<DesktopServices*>(&double_services));
            desktop_services().open_path(u"/some/file.jpg"_qs);
            QCOMPARE(double_services.opened(), QStringList{u"/some/file.jpg"_qs});
        }
        QCOMPARE(&desktop_services(), real);
    }

    // The real trash, inside the temporary home: the file arrives there and nothing is left.
    void real_trash_in_temporary_home() {
        const QString file = path(u"home/Bilder/IMG.jpg"_qs);
        QVERIFY(write_file(file, "photo"));
        QString error;
        QVERIFY2(desktop_services().move_to_trash(file, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(file));
        // The trash layout of the freedesktop.org specification: the file goes to files/, and a
        // record of the same name plus .trashinfo to info/.
        QFile trashed(home_trash_folder() + u"/files/IMG.jpg"_qs);
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        QCOMPARE(trashed.readAll(), QByteArray("photo"));
        QVERIFY(QFileInfo::exists(home_trash_folder() + u"/info/IMG.jpg.trashinfo"_qs));
    }

    void trash_files_location_data() {
        QTest::addColumn<QString>("trashed");
        QTest::addColumn<QString>("volume_root");
        QTest::addColumn<bool>("in_trash");
        const QString home = u"/home/anna/.local/share/Trash"_qs;
        QTest::newRow("home trash") << home + u"/files/IMG.jpg"_qs << u"/"_qs << true;
        QTest::newRow("home trash, not cleaned") << home + u"/./files/IMG.jpg"_qs << u"/"_qs << true;
        QTest::newRow("home trash info folder") << home + u"/info/IMG.jpg"_qs << u"/"_qs << false;
        QTest::newRow("below files") << home + u"/files/sub/IMG.jpg"_qs << u"/"_qs << false;
        QTest::newRow("volume .Trash-UID")
            << u"/media/usb/.Trash-1000/files/IMG.jpg"_qs << u"/media/usb"_qs << true;
        QTest::newRow("volume .Trash/UID")
            << u"/media/usb/.Trash/1000/files/IMG.jpg"_qs << u"/media/usb"_qs << true;
        QTest::newRow("root volume .Trash-UID") << u"/.Trash-1000/files/IMG.jpg"_qs << u"/"_qs << true;
        QTest::newRow("another user's trash")
            << u"/media/usb/.Trash-1001/files/IMG.jpg"_qs << u"/media/usb"_qs << false;
        // A volume's trash folder counts only at the volume's root; here Fotos lies between them.
        QTest::newRow(".Trash-UID below the volume's top")
            << u"/media/usb/Fotos/.Trash-1000/files/IMG.jpg"_qs << u"/media/usb"_qs << false;
        QTest::newRow("working folder") << u"/media/usb/work/files/IMG.jpg"_qs << u"/media/usb"_qs << false;
        QTest::newRow("no volume known") << u"/media/usb/.Trash-1000/files/IMG.jpg"_qs << QString() << false;
    }

    void trash_files_location() {
        QFETCH(QString, trashed);
        QFETCH(QString, volume_root);
        QFETCH(bool, in_trash);
        // None of these paths is created here, so the verdict rests on the strings. User id 1000
        // makes .Trash-1000 the user's own and .Trash-1001 another's.
        QCOMPARE(lies_in_trash_files(trashed, u"/home/anna/.local/share/Trash"_qs, volume_root, 1000),
                 in_trash);
    }

    // A volume whose trash is blocked by a file and a home trash that cannot be made: the toolkit's
    // trash made "files" in the working folder, put the photo there and said it succeeded. The
    // call fails, and the photo never left its place (its change time is what it was).
    void broken_trash_leaves_the_file_in_place() {
        const SmallVolume small(path(u"volume"_qs), 1024 * 1024);
        if (!small.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        const QString volume = small.path();
        const QString previous_cwd = QDir::currentPath();
        const QByteArray previous_data_home = qgetenv("XDG_DATA_HOME");
        // Declared after small, so it runs before small is destroyed: the process leaves the
        // volume first, because a file system that holds a working folder is busy and cannot be
        // unmounted in the normal way.
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(previous_cwd);
            qputenv("XDG_DATA_HOME", previous_data_home);
        });
        QVERIFY(
            write_file(volume + u"/.Trash-"_qs + QString::number(::getuid()), "blocks the volume's trash"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(u"no such folder"_qs)));
        QVERIFY(QDir().mkpath(volume + u"/work"_qs));
        // An empty working folder on the volume shows whether anything is created relative to the
        // current folder; it must still be empty at the end.
        QVERIFY(QDir::setCurrent(volume + u"/work"_qs));
        const QString photo = volume + u"/Bilder/IMG.jpg"_qs;
        QVERIFY(write_file(photo, "photo"));
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(photo).constData(), &before) == 0);
        // File times advance in steps of the kernel's clock tick, typically some milliseconds.
        // Without the wait, a move away and back could land on the same tick and leave the change
        // time looking untouched.
        QTest::qWait(20);

        QString error;
        QVERIFY(!desktop_services().move_to_trash(photo, &error));
        QVERIFY2(error.contains(u"keinen nutzbaren Papierkorb"_qs), qPrintable(error));
        QFile back(photo);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("photo"));
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(photo).constData(), &after) == 0);
        // The same inode number and change time show that the photo was not moved away and back or
        // replaced by a copy; equal content alone would not.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        QCOMPARE(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        QCOMPARE(QDir(volume + u"/work"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(QDir(volume).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{u".Trash-"_qs + QString::number(::getuid()), u"Bilder"_qs, u"work"_qs}));
    }

    // A Latin-1 name goes to the trash itself; its lossily decoded twin (a copy made by a tool
    // that turned the byte into U+FFFD) stays where it is.
    void real_trash_takes_a_name_that_is_not_utf8() {
        const QByteArray folder = QFile::encodeName(path(u"home/Alt"_qs));
        QVERIFY(QDir().mkpath(path(u"home/Alt"_qs)));
        // 0xFC is ü in Latin-1 but not valid UTF-8; EF BF BD is the UTF-8 form of U+FFFD. A hex
        // escape in C++ takes in every hex digit that follows, so this spelling works because n is
        // not one.
        const QByteArray latin = folder + "/M\xFCnchen.png";
        const QByteArray twin = folder + "/M\xEF\xBF\xBDnchen.png";
        QVERIFY(create_raw(latin, "latin"));
        QVERIFY(create_raw(twin, "twin"));
        const QByteArray trash = QFile::encodeName(home_trash_folder());
        // Qt cannot remove what it cannot name.
        const auto cleanup = qScopeGuard([&] {
            // The second name is one the repeated move below may leave in the trash; unlink on a
            // name that is absent just fails.
            for (const QByteArray& name : {QByteArray("M\xFCnchen.png"), QByteArray("M\xFCnchen.png.2")}) {
                ::unlink((trash + "/files/" + name).constData());
                ::unlink((trash + "/info/" + name + ".trashinfo").constData());
            }
            ::unlink(latin.constData());
        });
        QString error;
        QVERIFY2(desktop_services().move_to_trash(path_from_native(latin), &error), qPrintable(error));
        QCOMPARE(read_raw(twin), QByteArray("twin"));
        QCOMPARE(read_raw(latin), QByteArray("(missing)"));
        QCOMPARE(read_raw(trash + "/files/M\xFCnchen.png"), QByteArray("latin"));
        const QByteArray info = read_raw(trash + "/info/M\xFCnchen.png.trashinfo");
        // The record keeps the path percent-encoded byte by byte, so 0xFC appears as %FC and a
        // space as %20. The date differs per run, so the comparison stops before it.
        QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QByteArray(folder).replace(' ', "%20") +
                                 "/M%FCnchen.png\nDeletionDate="),
                 info.constData());

        // A second file of that name gets a name of its own in the trash.
        QVERIFY(create_raw(latin, "latin 2"));
        QVERIFY2(desktop_services().move_to_trash(path_from_native(latin), &error), qPrintable(error));
        QCOMPARE(read_raw(latin), QByteArray("(missing)"));
        // The file trashed first keeps its name and content, so the newcomer did not overwrite it.
        QCOMPARE(read_raw(trash + "/files/M\xFCnchen.png"), QByteArray("latin"));
        QCOMPARE(read_raw(twin), QByteArray("twin"));
    }

    void file_url_carries_the_bytes_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("ascii") << QByteArray("/fotos/a b.jpg") << QByteArray("file:///fotos/a%20b.jpg");
        QTest::newRow("umlaut") << QByteArray("/M\xC3\xBCnchen/x.jpg")
                                << QByteArray("file:///M%C3%BCnchen/x.jpg");
        QTest::newRow("latin-1 byte")
            << QByteArray("/Alt/M\xFCnchen.png") << QByteArray("file:///Alt/M%FCnchen.png");
        // The name itself contains %20 and #. The percent sign must become %25, giving %2520, or
        // the URL would decode to a space; a bare # would start the fragment.
        QTest::newRow("percent and hash")
            << QByteArray("/a%20#1.jpg") << QByteArray("file:///a%2520%231.jpg");
    }

    // What the opener hands to the desktop names the very file, and valid names as Qt names them.
    void file_url_carries_the_bytes() {
        QFETCH(QByteArray, native);
        QFETCH(QByteArray, encoded);
        const QString path = path_from_native(native);
        const QUrl url = local_file_url(path);
        QCOMPARE(url.toEncoded(), encoded);
        QVERIFY(url.isLocalFile());
        if (!holds_undecodable_bytes(path))
            QCOMPARE(url, QUrl::fromLocalFile(path));
    }

    // The text names the actual reason, not a guess that the drive has no trash.
    void real_trash_refusal_has_a_text() {
        QString error;
        QVERIFY(!desktop_services().move_to_trash(path(u"home/nothing-here.jpg"_qs), &error));
        QVERIFY2(error.contains(u"Papierkorb"_qs), qPrintable(error));
        // The file is never created, so the cause is ENOENT; asking strerror here keeps the
        // comparison independent of the C library's language.
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(error));
        QVERIFY2(!error.contains(u"keinen nutzbaren Papierkorb"_qs), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestDesktopServices)

#include "tst_desktop_services.moc"
