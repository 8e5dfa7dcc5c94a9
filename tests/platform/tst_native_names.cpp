/*
 * Checks that file names which are not valid UTF-8 survive the way from bytes to QString and back.
 * A byte that cannot be decoded is carried as one lone low surrogate, which native_path turns into
 * the byte again and displayable_path shows as a replacement character. Table rows and random
 * names test the mapping and the file URIs; the remaining tests create such names with system
 * calls and then reach them through the platform functions. Those names are also removed by raw
 * bytes.
 */
#include "platform/directory_listing.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/native_names.h"
#include "platform/read_only_file.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;

namespace {

QString units(std::initializer_list<char16_t> code_units) {
    QString text;
    for (const char16_t unit : code_units)
        text.append(QChar(unit));
    return text;
}

QString carried(unsigned char byte) {
    return QString(QChar(char16_t(0xDC00 + byte)));
}

// Creates a file by its raw bytes, past every text conversion.
void create_raw(const QByteArray& path, const QByteArray& content) {
    // O_EXCL makes an existing name an error, so a test cannot quietly reuse a file left there.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A failure here leaves this helper only; the calling test continues.
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// Qt cannot remove what it cannot name, so the names it would encode lossily go by hand.
struct RawCleanup {
    // Full paths as raw bytes. Files come first in the initialiser, then folders.
    QList<QByteArray> files;
    QList<QByteArray> folders;
    ~RawCleanup() {
        // Files go before folders because rmdir takes only empty ones. Results are ignored, since
        // a listed name may have been moved away or never made.
        for (const QByteArray& file : files)
            ::unlink(file.constData());
        for (const QByteArray& folder : folders)
            ::rmdir(folder.constData());
    }
};

// lstat looks at the entry itself, so a dangling link would count as existing; any error counts as
// absent.
bool raw_exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

class TestNativeNames : public QObject {
    Q_OBJECT

private slots:
    void mapping_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString fffd(QChar::ReplacementCharacter);
        QTest::newRow("ascii") << QByteArray("/fotos/a.jpg") << QStringLiteral("/fotos/a.jpg")
                               << QStringLiteral("/fotos/a.jpg");
        QTest::newRow("valid umlauts")
            << QByteArray("/M\xC3\xBCnchen/\xC3\x9F.png") << QStringLiteral("/München/ß.png")
            << QStringLiteral("/München/ß.png");
        QTest::newRow("four-byte sequence")
            << QByteArray("\xF0\x9F\x93\xB7.jpg") << QStringLiteral("📷.jpg") << QStringLiteral("📷.jpg");
        QTest::newRow("latin-1 byte")
            << QByteArray("M\xFCnchen.png") << (u"M"_qs + carried(0xFC) + u"nchen.png"_qs)
            << (u"M"_qs + fffd + u"nchen.png"_qs);
        // The literal is split because a hex escape swallows all hex digits after it: written in
        // one piece, the final e would become part of the \xDF escape.
        QTest::newRow("two latin-1 bytes")
            << QByteArray("Gr\xFC\xDF"
                          "e")
            << (u"Gr"_qs + carried(0xFC) + carried(0xDF) + u"e"_qs) << (u"Gr"_qs + fffd + fffd + u"e"_qs);
        QTest::newRow("lone continuation") << QByteArray("\x80") << carried(0x80) << fffd;
        // E2 opens a three-byte sequence and the third byte is missing. Each byte is carried by
        // itself, giving two replacement characters, not one for the whole fragment.
        QTest::newRow("sequence cut short at the end")
            << QByteArray("a\xE2\x82") << (u"a"_qs + carried(0xE2) + carried(0x82))
            << (u"a"_qs + fffd + fffd);
        QTest::newRow("sequence cut short before ascii") << QByteArray("\xC3"
                                                                       "a")
                                                         << (carried(0xC3) + u"a"_qs) << (fffd + u"a"_qs);
        // Decoded loosely, C0 AF would give 0x2F, a slash, and so a path separator that the bytes
        // do not contain.
        QTest::newRow("overlong slash")
            << QByteArray("\xC0\xAF") << (carried(0xC0) + carried(0xAF)) << (fffd + fffd);
        // Decoded loosely, ED B3 BC would give U+DCFC, the very unit that carries the single byte
        // FC. Two different names would then share one text, so the three bytes are carried
        // separately.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xB3\xBC") << (carried(0xED) + carried(0xB3) + carried(0xBC))
            << (fffd + fffd + fffd);
        // These bytes would come to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                       << (carried(0xF4) + carried(0x90) + carried(0x80) + carried(0x80))
                                       << QString(4, QChar::ReplacementCharacter);
        // C3 A9 decodes to U+00E9 while the lone byte E9 becomes U+DCE9, so the two stay distinct
        // in one name.
        QTest::newRow("valid then invalid")
            << QByteArray("\xC3\xA9\xE9") << (units({0xE9}) + carried(0xE9)) << (units({0xE9}) + fffd);
    }
    void mapping() {
        QFETCH(QByteArray, native);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(path_from_native(native), text);
        QCOMPARE(native_path(text), native);
        QCOMPARE(displayable_path(text), shown);
        // The shown text differs from the real one exactly when some byte was carried.
        QCOMPARE(holds_undecodable_bytes(text), text != shown);
        if (text == shown)
            QCOMPARE(text, QString::fromUtf8(native));
    }

    // Any byte string comes back unchanged, and valid UTF-8 decodes as Qt decodes it.
    void random_names_round_trip() {
        // A fixed seed gives the same names on each run, so a failure can be repeated.
        QRandomGenerator random(20261221);
        for (int round = 0; round < 5000; ++round) {
            // The upper bound is exclusive: 1 to 23 bytes, all filled by the loop below.
            QByteArray bytes(int(random.bounded(1, 24)), Qt::Uninitialized);
            for (char& byte : bytes) {
                // Mostly high bytes, so that valid and invalid sequences both occur often.
                const quint32 pick = random.bounded(4);
                // One byte in four is from 0x20 to 0x7F, the others from 0x80 to 0xFF.
                byte = char(pick == 0 ? random.bounded(0x20, 0x80) : random.bounded(0x80, 0x100));
            }
            const QString text = path_from_native(bytes);
            QCOMPARE(native_path(text), bytes);
            if (!holds_undecodable_bytes(text))
                QCOMPARE(text, QString::fromUtf8(bytes));
        }
    }

    // The file URI of any name gives its bytes back; a URI that is not well-formed names nothing.
    void file_uri_round_trip() {
        QRandomGenerator random(20261222);
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes("/");
            // Zero is left out because it ends a path in system calls.
            for (int i = int(random.bounded(1, 24)); i > 0; --i)
                bytes += char(random.bounded(1, 0x100));
            const QString path = path_from_native(bytes);
            const QByteArray uri = native_file_uri(path);
            QVERIFY(uri.startsWith("file:///"));
            // High bytes fail this whether char is signed (negative, so below 0x20) or unsigned
            // (above 0x7f).
            for (const char c : uri)
                QVERIFY(c > 0x20 && c < 0x7f);
            QCOMPARE(path_from_file_uri(uri), std::optional<QString>(path));
        }
        // The carried byte is escaped as itself, %FC, not as the UTF-8 of a surrogate. The percent
        // sign must become %25, or reading back would take it for the start of an escape.
        QCOMPARE(native_file_uri(u"/a/M"_qs + carried(0xFC) + u"nchen 1%.jpg"_qs),
                 QByteArray("file:///a/M%FCnchen%201%25.jpg"));
        // Lower-case hex digits are accepted when reading, although writing uses capitals.
        QCOMPARE(path_from_file_uri("file:///a/b%c3%a4"), std::optional<QString>(u"/a/b\u00E4"_qs));
        // In turn: no path, a host, no slashes, an escape cut after no digit and after one, a
        // digit that is not hex, a bare space, no scheme, and raw high bytes.
        for (const char* bad : {"file://", "file://host/a", "file:a", "file:///a%", "file:///a%4", "file:///a%G0",
                                "file:///a b", "/a/b", "file:///a\xC3\xA4"})
            QVERIFY2(!path_from_file_uri(QByteArray(bad)), bad);
    }

    // Listing, status, reading and moving reach the file with the very bytes of its name.
    void file_system_calls_keep_the_bytes() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        // Declared after dir so that it runs first and the folder holds no such names when
        // QTemporaryDir deletes it. K\xF6ln.png is listed although it appears only through the
        // move below.
        const RawCleanup cleanup{{root + "/M\xFCnchen.png",
                                  root + "/Gr\xFC\xDF"
                                         "e/K\xF6ln.png",
                                  root + "/Gr\xFC\xDF"
                                         "e/bild.png"},
                                 {root + "/Gr\xFC\xDF"
                                         "e"}};
        QVERIFY(::mkdir((root + "/Gr\xFC\xDF"
                                "e")
                            .constData(),
                        0755) == 0);
        create_raw(root + "/M\xFCnchen.png", "bytes of munich");
        create_raw(root + "/Gr\xFC\xDF"
                          "e/bild.png",
                   "inside");

        const std::optional<DirectoryEntries> top = list_directory(dir.path());
        QVERIFY(top);
        // The listing gives bare names, which is why the paths below are joined from the folder
        // and the name.
        QCOMPARE(top->files, QStringList{path_from_native("M\xFCnchen.png")});
        QCOMPARE(top->folders, QStringList{path_from_native("Gr\xFC\xDF"
                                                            "e")});

        const QString folder = dir.path() + u'/' + top->folders.front();
        const std::optional<DirectoryEntries> inner = list_directory(folder);
        QVERIFY(inner);
        QCOMPARE(inner->files, QStringList{QStringLiteral("bild.png")});

        const QString file = dir.path() + u'/' + top->files.front();
        QString error;
        const std::optional<FileStatus> status = read_file_status(file, &error);
        QVERIFY2(status, qPrintable(error));
        // "bytes of munich" is 15 bytes long.
        QCOMPARE(status->size, qint64(15));
        QVERIFY(status->is_regular_file);
        QVERIFY(read_file_status(folder)->is_directory);
        QVERIFY(entry_exists(file));

        QFile reader;
        QVERIFY2(open_read_only(reader, file, &error), qPrintable(error));
        QCOMPARE(reader.readAll(), QByteArray("bytes of munich"));
        reader.close();
        QFile missing;
        QVERIFY(!open_read_only(missing, file + u'x', &error));
        QVERIFY(!error.isEmpty());

        const QString moved = folder + u'/' + path_from_native("K\xF6ln.png");
        // Both the target's folder and its new name hold undecodable bytes, so each part of the
        // path is tested.
        QVERIFY(move_file_no_replace(file, moved).moved());
        QVERIFY(raw_exists(root + "/Gr\xFC\xDF"
                                  "e/K\xF6ln.png"));
        QVERIFY(!raw_exists(root + "/M\xFCnchen.png"));
        // The move above has taken this name, so a second file must be refused it.
        QCOMPARE(move_file_no_replace(folder + u"/bild.png"_qs, moved).outcome, MoveOutcome::NameTaken);
        QVERIFY(copy_move_no_replace(moved, file).moved());
        QVERIFY(raw_exists(root + "/M\xFCnchen.png"));
    }

    // Relative paths are made absolute against it, so it must name the folder it is.
    void working_directory_keeps_the_bytes() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path()) + "/Gr\xFC\xDF"
                                                                  "e";
        const RawCleanup cleanup{{}, {folder}};
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QString before = current_working_directory();
        QVERIFY(::chdir(folder.constData()) == 0);
        const QString inside = current_working_directory();
        // The working directory belongs to the whole process. Going back comes before the
        // comparison, since a failing QCOMPARE returns at once and would leave later code inside a
        // folder about to be removed.
        QVERIFY(::chdir(QFile::encodeName(before).constData()) == 0);
        QCOMPARE(inside, path_from_native(folder));
    }
};

QTEST_GUILESS_MAIN(TestNativeNames)
#include "tst_native_names.moc"
