/*
 * Pins the exact bytes of a protocol on disk: how fields are quoted, how rows end, how paths are
 * spelled, and where writing goes on after an interrupted run. The formatting and scanning
 * functions are checked on bytes in memory. The other tests take a ProtocolWriter through open or
 * reopen, then write_row and close, and compare the whole file with the expected bytes. open
 * writes the header itself, so the expected contents begin with HEADER_ROW. A failed call reports
 * through the QString it is given.
 */
#include "disposal/protocol_paths.h"
#include "disposal/protocol_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace lichtsieb;

namespace {

// A file that cannot be opened reads as empty. No comparison here can pass by that, because each
// one expects at least the header row.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing check in here ends only this helper. The test is marked as failed, but its own
// function runs on after the call.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Spelled out instead of taken from ProtocolWriter::header(), so that a changed column name or
// order fails the tests.
const QByteArray HEADER_ROW =
    "timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n";
// Eight fields, the last one an empty message, which is why a semicolon stands right before the CR
// LF.
const QByteArray MOVED_ROW = "2026-12-21 10:00:00;quarantine;moved;/p/a.jpg;/q/ROOT/p/a.jpg;5;ROOT;\r\n";

} // namespace

class TestProtocolWriter : public QObject {
    Q_OBJECT

private slots:
    // A field is quoted only if it holds a semicolon, a double quote, a line feed or a carriage
    // return. Commas, spaces, apostrophes and umlauts leave it bare.
    void escape_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"/home/anna/bild.jpg"_qs << u"/home/anna/bild.jpg"_qs;
        QTest::newRow("empty stays unquoted") << QString() << QString();
        QTest::newRow("umlauts and spaces")
            << u"Kein Quarantäneordner gesetzt"_qs << u"Kein Quarantäneordner gesetzt"_qs;
        QTest::newRow("comma is no separator") << u"a,b"_qs << u"a,b"_qs;
        QTest::newRow("semicolon") << u"a;b"_qs << u"\"a;b\""_qs;
        // Each inner quote is doubled and the field gets a pair around it, so the text ends in
        // three quotes: two for the one after hi, one to close.
        QTest::newRow("double quote doubled") << u"say \"hi\""_qs << u"\"say \"\"hi\"\"\""_qs;
        QTest::newRow("line feed") << u"a\nb"_qs << u"\"a\nb\""_qs;
        QTest::newRow("carriage return") << u"a\rb"_qs << u"\"a\rb\""_qs;
        QTest::newRow("single quote is plain") << u"it's"_qs << u"it's"_qs;
        // A name byte that is no UTF-8, as the listing carries it, shows as U+FFFD.
        QTest::newRow("byte that is no UTF-8") << (u"/alt/M"_qs + QChar(char16_t(0xDCFC)) + u"nchen;1.png"_qs)
                                               << u"\"/alt/M\uFFFDnchen;1.png\""_qs;
    }

    void escape() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(ProtocolWriter::escape_field(field), written);
    }

    void row_bytes() {
        // The null string leaves nothing between its two semicolons, ä becomes the two UTF-8 bytes
        // C3 A4, and the row brings its own CR LF.
        const QByteArray row = ProtocolWriter::format_row({u"ä"_qs, QString(), u"x;y"_qs, u"0"_qs});
        QCOMPARE(row, QByteArray("\xC3\xA4;;\"x;y\";0\r\n"));
        QCOMPARE(
            ProtocolWriter::format_row(ProtocolWriter::header()),
            QByteArray("timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n"));
    }

    // A kill in the middle of a write can leave part of a row; only rows ending in CR LF outside
    // quotes count, so that half a row is never read as a move.
    void whole_rows_end_data() {
        // The column end is the byte offset just past the last whole row, and rows counts the
        // header as a row. That differs from reopen(), which leaves the header out of its count.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("header only") << HEADER_ROW << int(HEADER_ROW.size()) << 1;
        QTest::newRow("torn row after a whole one")
            << HEADER_ROW + MOVED_ROW + "2026-12-21 10:00:01;quarantine;moved;/p/fi"
            << int(HEADER_ROW.size() + MOVED_ROW.size()) << 2;
        // The CR LF follows an opened quote, so it is content and ends no row. A search for the
        // last CR LF alone would take this half row for a whole one.
        QTest::newRow("torn inside a quoted line break")
            << HEADER_ROW + "2026-12-21 10:00:01;quarantine;moved;\"/p/a\r\n"
            << int(HEADER_ROW.size()) << 1;
        // A doubled quote leaves the scanner inside the field, so the first CR LF and the
        // semicolon after b are content. Only the CR LF at the very end closes the row.
        const QByteArray quoted_row = "t;m;moved;\"/p/\"\"a\"\"\r\nb;\";;0;ROOT;\r\n";
        QTest::newRow("whole row with quotes and a line break")
            << HEADER_ROW + quoted_row << int(HEADER_ROW.size() + quoted_row.size()) << 2;
        // All fields are there, but a CR without its LF ends no row, so the result is the end of
        // the header.
        QTest::newRow("cut between CR and LF")
            << HEADER_ROW + "t;m;moved;/p;;0;ROOT;\r" << int(HEADER_ROW.size()) << 1;
    }

    void whole_rows_end() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, end);
        QFETCH(int, rows);
        // Starts at a value no case expects, so a counter that is left untouched fails even where
        // 0 rows are right.
        int counted = -1;
        QCOMPARE(ProtocolWriter::whole_rows_end(bytes, &counted), qsizetype(end));
        QCOMPARE(counted, rows);
    }

    // A full disk is named in words, not as the toolkit's "Unknown error".
    void full_disk_is_named() {
        // On Linux this device can be opened, but every write to it fails for lack of space.
        // open() must fail here because it writes the header and notices that this did not get
        // through.
        ProtocolWriter writer(u"/dev/full"_qs);
        QString error;
        QVERIFY(!writer.open(&error));
        QVERIFY2(error.contains(u"Datenträger voll"_qs), qPrintable(error));
        QVERIFY2(error.contains(u"/dev/full"_qs), qPrintable(error));
    }

    // A row that the disk takes only in part is taken back whole: the file ends with the last
    // whole row, and the next row starts there.
    void refused_row_leaves_nothing_of_itself() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
        ProtocolWriter writer(path);
        QString error;
        QVERIFY(writer.open(&error));
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // A write past the file size limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored, the write fails with an error that the writer can handle.
        const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        struct rlimit limited = saved;
        // The header has 76 bytes, so the limit is 96. Of the 71 bytes of the row only the first
        // 20, the timestamp and its semicolon, still fit, which makes the write stop in the
        // middle.
        limited.rlim_cur = rlim_t(HEADER_ROW.size() + 20);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QStringList fields = {u"2026-12-21 10:00:00"_qs, u"quarantine"_qs, u"moved"_qs, u"/p/a.jpg"_qs,
                                    u"/q/ROOT/p/a.jpg"_qs,     u"5"_qs,          u"ROOT"_qs,  QString()};
        // The result is kept and checked only after the limit and the signal handler are restored.
        // A failing QVERIFY returns at once and would leave both in force for the tests that
        // follow.
        const bool written = writer.write_row(fields, &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_handler);
        QVERIFY(!written);
        // Read while the writer is still open: the part of the row that did fit must already be
        // gone.
        QCOMPARE(read_file(path), HEADER_ROW);
        // The same writer goes on after the refusal, without a reopen.
        QVERIFY(writer.write_row(fields, &error));
        QVERIFY(writer.close(&error));
        QCOMPARE(read_file(path), HEADER_ROW + ProtocolWriter::format_row(fields));
    }

    void reopen_data() {
        // The column rows is the number of whole rows after the header, and kept is what must
        // stand in the file before the next row is added.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("whole rows") << HEADER_ROW + MOVED_ROW << 1 << HEADER_ROW + MOVED_ROW;
        QTest::newRow("torn last row")
            << HEADER_ROW + MOVED_ROW + "2026-12-21;quarantine;moved;/p/fi" << 1 << HEADER_ROW + MOVED_ROW;
        QTest::newRow("header only") << HEADER_ROW << 0 << HEADER_ROW;
        QTest::newRow("empty file gets its header") << QByteArray() << 0 << HEADER_ROW;
        // Not even the header is whole, so nothing of the file is kept and it starts again with a
        // full header, as an empty file does.
        QTest::newRow("torn header") << QByteArray("timestamp;mo") << 0 << HEADER_ROW;
    }

    // The protocol of a killed run gets the rows it lacks after its last whole one.
    void reopen() {
        QFETCH(QByteArray, before);
        QFETCH(int, rows);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
        write_file(path, before);
        ProtocolWriter writer(path);
        int counted = -1;
        QString error;
        QVERIFY2(writer.reopen(&counted, &error), qPrintable(error));
        QCOMPARE(counted, rows);
        const QStringList fields = {u"t"_qs,   u"quarantine"_qs, u"moved"_qs, u"/p/b.jpg"_qs,
                                    QString(), u"0"_qs,          u"ROOT"_qs,  QString()};
        // Shows that the writing position is right as well as the count: the row must follow the
        // kept bytes directly, with no rest of a torn row between them.
        QVERIFY(writer.write_row(fields, &error));
        QVERIFY(writer.close(&error));
        QCOMPARE(read_file(path), kept + ProtocolWriter::format_row(fields));
    }

    // Three names that differ only in a byte each, one of them no UTF-8, must be three names in
    // the protocol; names that are valid UTF-8 are written exactly as always.
    void path_columns_name_every_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
        // A byte that is no UTF-8 travels in a QString as U+DC00 plus its value, so U+DCE8 is the
        // byte E8. escape_field alone would show this name, the next one and the real U+FFFD below
        // alike.
        const QString e8 = u"/alt/x"_qs + QChar(char16_t(0xDCE8)) + u".jpg"_qs;
        const QString e9 = u"/alt/x"_qs + QChar(char16_t(0xDCE9)) + u".jpg"_qs;
        const QString fffd = u"/alt/x\uFFFD.jpg"_qs;
        const QString percent = u"/alt/x%E8.jpg"_qs;
        const QString odd = u"/alt/a;b \"c\"\r\nM\u00FCnchen%20.jpg"_qs;
        ProtocolWriter writer(path);
        QString error;
        QVERIFY(writer.open(&error));
        for (const QString& name : {e8, e9, fffd, percent, odd})
            QVERIFY(writer.write_row({u"t"_qs, u"quarantine"_qs, u"moved"_qs, name, u"/q/ROOT"_qs + name, u"1"_qs,
                                      u"ROOT"_qs, QString()},
                                     &error));
        QVERIFY(writer.close(&error));
        const QByteArray written = read_file(path);
        // Joins the columns without quoting them, so the caller passes each path just as it must
        // stand in the file.
        const auto row = [](const QByteArray& source, const QByteArray& target) {
            return "t;quarantine;moved;" + source + ';' + target + ";1;ROOT;\r\n";
        };
        QCOMPARE(written, HEADER_ROW + row("file:///alt/x%E8.jpg", "file:///q/ROOT/alt/x%E8.jpg") +
                              row("file:///alt/x%E9.jpg", "file:///q/ROOT/alt/x%E9.jpg") +
                              row("/alt/x\xEF\xBF\xBD.jpg", "/q/ROOT/alt/x\xEF\xBF\xBD.jpg") +
                              row("/alt/x%E8.jpg", "/q/ROOT/alt/x%E8.jpg") +
                              row("\"/alt/a;b \"\"c\"\"\r\nM\xC3\xBCnchen%20.jpg\"",
                                  "\"/q/ROOT/alt/a;b \"\"c\"\"\r\nM\xC3\xBCnchen%20.jpg\""));
    }

    // What a path column says gives the path back, byte for byte; a "file:" text that is no
    // well-formed URI names nothing rather than some other file.
    void path_columns_read_back() {
        // The paths cover both spellings, the two ends of the carried byte range (U+DC80 and
        // U+DCFF) and an empty path, which must come back as a path and not as a failure.
        for (const QString& path : {u"/alt/x"_qs + QChar(char16_t(0xDCE8)) + u".jpg"_qs, u"/alt/x\uFFFD.jpg"_qs,
                                    u"/alt/x%E8.jpg"_qs, u"/a;b \"c\"\nd%20\u00E4.jpg"_qs,
                                    u"/"_qs + QChar(char16_t(0xDC80)) + QChar(char16_t(0xDCFF)), QString()}) {
            QCOMPARE(path_from_protocol_text(protocol_path_text(path)), std::optional<QString>(path));
            // Compares in both directions: a path with a carried byte must take the URI form, and
            // the others must not. The two characters looked for are enough for the paths in this
            // list.
            QCOMPARE(protocol_path_text(path).startsWith(u"file:"_qs),
                     path.contains(QChar(char16_t(0xDCE8))) || path.contains(QChar(char16_t(0xDC80))));
        }
        // A lone E4 is no UTF-8, so it becomes the carried byte U+DCE4 and not the letter ä, which
        // it would be in Latin-1.
        QCOMPARE(path_from_protocol_text(u"file:///a/b%E4c"_qs),
                 std::optional<QString>(u"/a/b"_qs + QChar(char16_t(0xDCE4)) + u"c"_qs));
        // In turn: an escape without its digits, a character that a URI must hold escaped, and a
        // scheme without an absolute path.
        for (const QString& bad : {u"file:///a%"_qs, u"file:///\u00E4"_qs, u"file:relative"_qs})
            QVERIFY2(!path_from_protocol_text(bad), qPrintable(bad));
    }

    // reopen() only continues a file and does not create one. The error has to name the path.
    void reopen_of_a_missing_file_fails() {
        QTemporaryDir dir;
        ProtocolWriter writer(dir.filePath(u"none.csv"_qs));
        QString error;
        QVERIFY(!writer.reopen(nullptr, &error));
        QVERIFY2(error.contains(dir.filePath(u"none.csv"_qs)), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestProtocolWriter)
#include "tst_protocol_writer.moc"
