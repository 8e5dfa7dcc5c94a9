// What the desktop's trash keeps of each file: the file in files/ and, in info/, a record of its
// place that the desktop's restore follows. The record must name the place byte for byte, or the
// photo comes back under another name. The real trash is used, but only the one inside a
// temporary home and the ones on volumes this test mounts or owns.
#include "platform/desktop_services.h"
#include "platform/native_names.h"
#include "platform/record_file.h"
#include "support/immutable_flag.h"
#include "support/raw_files.h"
#include "support/second_volume.h"
#include "support/small_volume.h"
#include "support/user_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using lichtsieb::test::create_raw;
using lichtsieb::test::raw_exists;
using lichtsieb::test::read_raw;
using lichtsieb::test::SecondVolume;
using lichtsieb::test::SmallVolume;

namespace {

// Percent-decoding written for this test alone: "%XX" is the byte XX, every other byte stands
// for itself; a "%" without two hex digits makes the text malformed.
std::optional<QByteArray> percent_decoded(const QByteArray& text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.append(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return bytes;
}

// An escaped URI path holds only unreserved characters, "/" and escapes.
bool only_uri_path_characters(const QByteArray& text) {
    static const QByteArray marks = "-_.!~*'()/%";
    for (const char c : text) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && !marks.contains(c))
            return false;
    }
    return true;
}

struct TrashRecord {
    bool well_formed = false;
    QByteArray path;          // as written, still escaped
    QByteArray deletion_date; // as written
};

// The three lines of a record, each ended by a line feed, and nothing else.
TrashRecord parse_record(const QByteArray& content) {
    TrashRecord record;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() != 4 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=") ||
        !lines[2].startsWith("DeletionDate=") || !lines[3].isEmpty())
        return record;
    record.well_formed = true;
    record.path = lines[1].mid(5);
    record.deletion_date = lines[2].mid(13);
    return record;
}

QSet<QByteArray> raw_entries(const QByteArray& folder) {
    QSet<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

QByteArray uid_text() {
    return QByteArray::number(::getuid());
}

// The names a record must carry unchanged, from the ones a desktop tool got wrong to bytes that
// are no text at all.
void add_name_rows() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("escape-like %42") << QByteArray("A%42C.jpg");
    QTest::newRow("escape-like %20") << QByteArray("Foto%20Urlaub.jpg");
    QTest::newRow("lone percent") << QByteArray("100% echt.jpg");
    QTest::newRow("line break") << QByteArray("Zeile\nzwei.jpg");
    QTest::newRow("carriage return and line break") << QByteArray("Zeile\r\nzwei.jpg");
    QTest::newRow("semicolon") << QByteArray("Urlaub; Meer.jpg");
    QTest::newRow("quotes") << QByteArray("Sag \"Cheese\" und 'Hallo'.jpg");
    QTest::newRow("umlauts") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                           "e aus M\xC3\xBCnchen.jpg");
    QTest::newRow("hash, question mark, plus, equals") << QByteArray("#1 ?+&=[x].jpg");
    QTest::newRow("tab and backslash") << QByteArray("a\tb\\c.jpg");
    QTest::newRow("latin-1 byte") << QByteArray("M\xFCnchen.png");
    QTest::newRow("bytes that are no UTF-8") << QByteArray("\x80\xFE\xFF.jpg");
    QTest::newRow("name of 255 bytes") << QByteArray(251, 'a') + ".jpg";
    QTest::newRow("name of 255 bytes with umlauts") << QByteArray("\xC3\xBC").repeated(125) + "b.jpg";
}

} // namespace

class TestTrashRecords : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int layouts_ = 0;

    QByteArray path(const char* name) const { return QFile::encodeName(dir_.path()) + '/' + name; }
    QByteArray home_trash() const { return native_path(home_trash_folder()); }

    // Hands `source` to the trash of `trash` and checks what arrived: the file under a new name
    // in files/ with the content `content`, nothing left at the source, a well-formed record
    // whose Path, unescaped, is `recorded`, and a deletion time in local time. Removes the entry
    // and its record again so that each case sees the trash as it was.
    void check_trashed(const QByteArray& source, const QByteArray& content, const QByteArray& trash,
                       const QByteArray& recorded) {
        const QSet<QByteArray> before = raw_entries(trash + "/files");
        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        QString error;
        QVERIFY2(desktop_services().move_to_trash(path_from_native(source), &error), qPrintable(error));
        const QDateTime end = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(!raw_exists(source));

        const QSet<QByteArray> added = raw_entries(trash + "/files") - before;
        QCOMPARE(added.size(), 1);
        const QByteArray entry = trash + "/files/" + *added.begin();
        const QByteArray record_file = trash + "/info/" + *added.begin() + ".trashinfo";
        const auto cleanup = qScopeGuard([&] {
            ::unlink(entry.constData());
            ::unlink(record_file.constData());
        });
        QCOMPARE(read_raw(entry), content);

        const QByteArray written = read_raw(record_file);
        const TrashRecord record = parse_record(written);
        QVERIFY2(record.well_formed, written.toPercentEncoding(" []=/").constData());
        QVERIFY2(only_uri_path_characters(record.path), record.path.constData());
        const std::optional<QByteArray> decoded = percent_decoded(record.path);
        QVERIFY2(decoded.has_value(), record.path.constData());
        QCOMPARE(decoded->toPercentEncoding("/"), recorded.toPercentEncoding("/"));

        static const QRegularExpression local_time(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
        const QString date = QString::fromLatin1(record.deletion_date);
        QVERIFY2(local_time.match(date).hasMatch(), qPrintable(date));
        const QDateTime deleted = QDateTime::fromString(date, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        QVERIFY2(deleted >= start.addMSecs(-start.time().msec()) && deleted <= end, qPrintable(date));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        test::isolate_user_folders(QFile::decodeName(path("home")), test::StandardPaths::Desktop);
        QVERIFY(QFileInfo(QFile::decodeName(path("home/.local/share"))).isDir());
        set_desktop_services(nullptr);
    }

    void home_trash_record_data() { add_name_rows(); }

    // A file on the home's volume goes to the home trash, its record naming it absolutely.
    void home_trash_record() {
        QFETCH(QByteArray, name);
        const QByteArray folder = path("home/Fotos %41 & Meer");
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray source = folder + '/' + name;
        QVERIFY(create_raw(source, "photo " + name));
        check_trashed(source, "photo " + name, home_trash(), source);
    }

    void home_trash_record_as_the_desktop_writes_it_data() { add_name_rows(); }

    // The desktop's own trash tool, where it is installed, writes the same Path for the same file.
    void home_trash_record_as_the_desktop_writes_it() {
        QFETCH(QByteArray, name);
        if (QStandardPaths::findExecutable(u"gio"_qs).isEmpty())
            QSKIP("the desktop's trash tool gio is not installed");
        const QByteArray folder = path("home/Vergleich");
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray source = folder + '/' + name;
        const QByteArray trash = home_trash();
        QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/info")));
        const auto record_path = [&](const QSet<QByteArray>& before) -> QByteArray {
            const QSet<QByteArray> added = raw_entries(trash + "/info") - before;
            if (added.size() != 1)
                return "(" + QByteArray::number(added.size()) + " records)";
            const QByteArray record_file = trash + "/info/" + *added.begin();
            const TrashRecord record = parse_record(read_raw(record_file));
            ::unlink(record_file.constData());
            ::unlink((trash + "/files/" + added.begin()->chopped(int(sizeof ".trashinfo") - 1)).constData());
            return record.well_formed ? record.path : QByteArray("(malformed)");
        };

        QVERIFY(create_raw(source, "photo"));
        const QSet<QByteArray> before_tool = raw_entries(trash + "/info");
        // The name goes through the shell's glob, so that its bytes reach the tool unchanged.
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"GIO_USE_VFS"_qs, u"local"_qs);
        tool.setProcessEnvironment(environment);
        tool.setWorkingDirectory(QFile::decodeName(folder));
        tool.start(u"sh"_qs, {u"-c"_qs, u"exec gio trash -- *"_qs});
        QVERIFY(tool.waitForFinished(20000));
        if (tool.exitCode() != 0) {
            ::unlink(source.constData());
            QSKIP(qPrintable(u"gio refuses this name: "_qs +
                             QString::fromLocal8Bit(tool.readAllStandardError())));
        }
        const QByteArray tool_path = record_path(before_tool);

        QVERIFY(create_raw(source, "photo"));
        const QSet<QByteArray> before_ours = raw_entries(trash + "/info");
        QString error;
        QVERIFY2(desktop_services().move_to_trash(path_from_native(source), &error), qPrintable(error));
        QCOMPARE(record_path(before_ours), tool_path);
    }

    void home_trash_of_a_fresh_account_data() {
        QTest::addColumn<QByteArray>("data_home"); // XDG_DATA_HOME; "-" leaves it unset
        QTest::addColumn<QByteArray>("trash");     // relative to the account's home
        QTest::newRow("no data folder yet") << QByteArray("-") << QByteArray(".local/share/Trash");
        QTest::newRow("data folder set, not made yet")
            << QByteArray("@/Daten/neu/share") << QByteArray("Daten/neu/share/Trash");
        QTest::newRow("data folder set relative, so not valid")
            << QByteArray("share") << QByteArray(".local/share/Trash");
    }

    // An account that never trashed anything has no trash, often not even the folders above it:
    // the first file makes them, as the desktop does, and nothing appears in the working folder.
    void home_trash_of_a_fresh_account() {
        QFETCH(QByteArray, data_home);
        QFETCH(QByteArray, trash);
        const QByteArray home = path("fresh-") + QByteArray::number(++layouts_);
        QVERIFY(QDir().mkpath(QFile::decodeName(home + "/Bilder")));
        QVERIFY(QDir().mkpath(QFile::decodeName(home + "/work")));
        const QByteArray previous_home = qgetenv("HOME");
        const QByteArray previous_data_home = qgetenv("XDG_DATA_HOME");
        const QString previous_cwd = QDir::currentPath();
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", previous_home);
            qputenv("XDG_DATA_HOME", previous_data_home);
            QDir::setCurrent(previous_cwd);
        });
        qputenv("HOME", home);
        if (data_home == "-")
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", data_home.replace('@', home));
        QVERIFY(QDir::setCurrent(QFile::decodeName(home + "/work")));

        QCOMPARE(QFile::encodeName(home_trash_folder()), home + '/' + trash);
        QVERIFY(detect_trash_available());
        const QByteArray source = home + "/Bilder/IMG 1.jpg";
        QVERIFY(create_raw(source, "photo"));
        check_trashed(source, "photo", home + '/' + trash, source);
        QCOMPARE(raw_entries(home + "/work"), QSet<QByteArray>());
    }

    void volume_trash_record_data() { add_name_rows(); }

    // A file on another volume goes to that volume's own trash at its top, whatever its name
    // is made of, its record naming it relative to the top.
    void volume_trash_record() {
        QFETCH(QByteArray, name);
        const SecondVolume volume(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume);
        const QByteArray folder = QFile::encodeName(volume.folder()) + "/Fotos %41 & Meer";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray source = folder + '/' + name;
        QVERIFY(create_raw(source, "photo " + name));
        const QSet<QByteArray> home_before = raw_entries(home_trash() + "/files");
        check_trashed(source, "photo " + name, volume.top() + "/.Trash-" + uid_text(),
                      source.mid(volume.top().size() + 1));
        QCOMPARE(raw_entries(home_trash() + "/files"), home_before);
    }

    void volume_trash_folder_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("trash"); // relative to the top; empty: refused
        const QByteArray own = ".Trash-" + uid_text();
        const QByteArray shared = ".Trash/" + uid_text();
        QTest::newRow("nothing there yet") << u""_qs << own;
        QTest::newRow("shared .Trash with sticky bit") << u"sticky"_qs << shared;
        QTest::newRow("shared .Trash with its user folder") << u"sticky with user"_qs << shared;
        QTest::newRow("shared .Trash without sticky bit") << u"not sticky"_qs << own;
        QTest::newRow("shared .Trash a link to a sticky folder") << u"link to sticky"_qs << own;
        QTest::newRow("shared .Trash a file") << u"file"_qs << own;
        QTest::newRow("user folder in .Trash a link") << u"user link"_qs << own;
        QTest::newRow("own trash a link") << u"own link"_qs << QByteArray();
        QTest::newRow("own trash a file") << u"own file"_qs << QByteArray();
        QTest::newRow("own trash's files/ a file") << u"own files file"_qs << QByteArray();
    }

    // Which folder of a volume is its trash: the shared .Trash only when it is a real folder with
    // the sticky bit, else the user's own .Trash-UID, which must be a real folder too. A link is
    // never followed: it could lead the file anywhere on the volume.
    void volume_trash_folder() {
        QFETCH(QString, layout);
        QFETCH(QByteArray, trash);
        const QString mount = dir_.filePath(u"layout-"_qs + QString::number(++layouts_));
        const SmallVolume small(mount, 4 * 1024 * 1024);
        if (!small.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        const QByteArray top = QFile::encodeName(small.path());
        const QByteArray uid = uid_text();
        QVERIFY(::mkdir((top + "/elsewhere").constData(), 01777) == 0);
        QVERIFY(::chmod((top + "/elsewhere").constData(), 01777) == 0);
        if (layout.startsWith(u"sticky") || layout == u"user link") {
            QVERIFY(::mkdir((top + "/.Trash").constData(), 0777) == 0);
            QVERIFY(::chmod((top + "/.Trash").constData(), 01777) == 0);
        }
        if (layout == u"sticky with user")
            QVERIFY(::mkdir((top + "/.Trash/" + uid).constData(), 0700) == 0);
        if (layout == u"user link")
            QVERIFY(::symlink("../elsewhere", (top + "/.Trash/" + uid).constData()) == 0);
        if (layout == u"not sticky")
            QVERIFY(::mkdir((top + "/.Trash").constData(), 0777) == 0);
        if (layout == u"link to sticky")
            QVERIFY(::symlink("elsewhere", (top + "/.Trash").constData()) == 0);
        if (layout == u"file")
            QVERIFY(create_raw(top + "/.Trash", "not a folder"));
        if (layout == u"own link")
            QVERIFY(::symlink("elsewhere", (top + "/.Trash-" + uid).constData()) == 0);
        if (layout == u"own file")
            QVERIFY(create_raw(top + "/.Trash-" + uid, "not a folder"));
        if (layout == u"own files file") {
            QVERIFY(::mkdir((top + "/.Trash-" + uid).constData(), 0700) == 0);
            QVERIFY(create_raw(top + "/.Trash-" + uid + "/files", "not a folder"));
        }
        QVERIFY(::mkdir((top + "/Bilder").constData(), 0755) == 0);
        const QByteArray source = top + "/Bilder/IMG.jpg";
        QVERIFY(create_raw(source, "photo"));

        if (!trash.isEmpty()) {
            check_trashed(source, "photo", top + '/' + trash, "Bilder/IMG.jpg");
        } else {
            QString error;
            QVERIFY(!desktop_services().move_to_trash(path_from_native(source), &error));
            QVERIFY2(error.contains(u"Papierkorb"_qs), qPrintable(error));
            QCOMPARE(read_raw(source), QByteArray("photo"));
        }
        QCOMPARE(raw_entries(top + "/elsewhere"), QSet<QByteArray>());
    }

    void a_link_goes_to_the_trash_as_itself_data() {
        QTest::addColumn<QString>("target"); // where the link leads
        QTest::newRow("to a photo beside it") << u"beside"_qs;
        QTest::newRow("to a photo on another volume") << u"other volume"_qs;
        QTest::newRow("to nothing") << u"nothing"_qs;
    }

    // A link that was ticked goes to the trash as the link it is; what it leads to stays.
    void a_link_goes_to_the_trash_as_itself() {
        QFETCH(QString, target);
        const SecondVolume volume(dir_.path());
        if (target == u"other volume")
            LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume);
        const QByteArray folder = path("home/Verweise");
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray photo =
            target == u"other volume" ? QFile::encodeName(volume.folder()) + "/IMG.jpg" : folder + "/IMG.jpg";
        if (target != u"nothing")
            QVERIFY(create_raw(photo, "photo"));
        const auto cleanup = qScopeGuard([&] { ::unlink(photo.constData()); });
        const QByteArray link = folder + "/Verweis.jpg";
        QVERIFY(::symlink(photo.constData(), link.constData()) == 0);

        const QByteArray trash = home_trash();
        const QSet<QByteArray> before = raw_entries(trash + "/files");
        QString error;
        QVERIFY2(desktop_services().move_to_trash(path_from_native(link), &error), qPrintable(error));
        const QSet<QByteArray> added = raw_entries(trash + "/files") - before;
        QCOMPARE(added.size(), 1);
        const QByteArray entry = trash + "/files/" + *added.begin();
        const QByteArray record_file = trash + "/info/" + *added.begin() + ".trashinfo";
        const auto remove_entry = qScopeGuard([&] {
            ::unlink(entry.constData());
            ::unlink(record_file.constData());
        });
        struct stat st {};
        QVERIFY(::lstat(link.constData(), &st) != 0);
        QVERIFY(::lstat(entry.constData(), &st) == 0 && S_ISLNK(st.st_mode));
        char led_to[4096] = {};
        QVERIFY(::readlink(entry.constData(), led_to, sizeof led_to - 1) > 0);
        QCOMPARE(QByteArray(led_to), photo);
        if (target != u"nothing")
            QCOMPARE(read_raw(photo), QByteArray("photo"));
        const TrashRecord record = parse_record(read_raw(record_file));
        QVERIFY(record.well_formed);
        QCOMPARE(percent_decoded(record.path).value_or("(malformed)"), link);
    }

    void stray_entries_are_never_replaced_data() {
        QTest::addColumn<bool>("stray_record");
        QTest::newRow("a file in files/ without its record") << false;
        QTest::newRow("a record in info/ without its file") << true;
    }

    // What is already in the trash under the file's name stays as it is; the file gets a name
    // of its own there.
    void stray_entries_are_never_replaced() {
        QFETCH(bool, stray_record);
        const QByteArray trash = home_trash();
        QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/files")));
        QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/info")));
        const QByteArray stray =
            stray_record ? trash + "/info/Stray.jpg.trashinfo" : trash + "/files/Stray.jpg";
        QVERIFY(create_raw(stray, "stray"));
        const auto cleanup = qScopeGuard([&] { ::unlink(stray.constData()); });
        QVERIFY(QDir().mkpath(QFile::decodeName(path("home/Neu"))));
        const QByteArray source = path("home/Neu/Stray.jpg");
        QVERIFY(create_raw(source, "new photo"));
        check_trashed(source, "new photo", trash, source);
        QCOMPARE(read_raw(stray), QByteArray("stray"));
    }

    // A volume too full for the record: the file stays, no record is left, and the text says why.
    void full_volume_keeps_the_file_and_says_so() {
        const SmallVolume small(dir_.filePath(u"full"_qs), 1024 * 1024);
        if (!small.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        const QByteArray top = QFile::encodeName(small.path());
        const QByteArray trash = top + "/.Trash-" + uid_text();
        QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/files")));
        QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/info")));
        QVERIFY(QDir().mkpath(QFile::decodeName(top + "/Bilder")));
        const QByteArray source = top + "/Bilder/IMG.jpg";
        QVERIFY(create_raw(source, "photo"));
        QFile filler(QFile::decodeName(top + "/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        QString error;
        QVERIFY(!desktop_services().move_to_trash(path_from_native(source), &error));
        QVERIFY2(error.contains(RecordFile::error_text(ENOSPC)), qPrintable(error));
        QCOMPARE(read_raw(source), QByteArray("photo"));
        QCOMPARE(raw_entries(trash + "/info"), QSet<QByteArray>());
        QCOMPARE(raw_entries(trash + "/files"), QSet<QByteArray>());
    }

    // A move that fails takes its record back: no record without a file in the trash.
    void failed_move_leaves_no_record() {
        const SecondVolume volume(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume);
        const QByteArray folder = QFile::encodeName(volume.folder()) + "/Gesperrt";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray source = folder + "/IMG.jpg";
        QVERIFY(create_raw(source, "photo"));
        const QByteArray trash = volume.top() + "/.Trash-" + uid_text();
        const QSet<QByteArray> records_before = raw_entries(trash + "/info");
        const auto cleanup = qScopeGuard([&] { ::unlink(source.constData()); });
        const test::ImmutableFlag flag(QFile::decodeName(folder));
        if (!flag.set())
            QSKIP("no immutable flag here (needs CAP_LINUX_IMMUTABLE and a file system that has it)");
        QString error;
        QVERIFY(!desktop_services().move_to_trash(path_from_native(source), &error));
        QVERIFY2(error.contains(u"Papierkorb"_qs), qPrintable(error));
        QCOMPARE(read_raw(source), QByteArray("photo"));
        QCOMPARE(raw_entries(trash + "/info"), records_before);
    }
};

QTEST_GUILESS_MAIN(TestTrashRecords)

#include "tst_trash_records.moc"
