// Reading a protocol back: the dialect's quotes and line breaks, a row cut off by a kill, path
// columns in either form, and files that are no protocol.
#include "disposal/protocol_reader.h"
#include "disposal/protocol_writer.h"
#include "disposal/undo_texts.h"
#include "platform/native_names.h"
#include "support/raw_files.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

namespace {

// Names eight columns, so a data row needs eight fields. The cases below that are to pass as a
// protocol start with this line, but having it is not enough: "broken dialect" has it too and is
// refused.
const QByteArray HEADER = "timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n";

} // namespace

class TestProtocolReader : public QObject {
    Q_OBJECT

private slots:
    // Covers parse_protocol_rows alone, which knows nothing of headers. Where readable is false,
    // the rows column is only a filler, because fields() compares rows only after a successful
    // parse.
    void fields_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QList<QStringList>>("rows");
        // No bytes are a readable text with zero rows at this level. read_protocol refuses the
        // same empty input, as "empty file" further down shows.
        QTest::newRow("empty") << QByteArray() << true << QList<QStringList>();
        QTest::newRow("plain") << QByteArray("a;b;;c\r\n") << true << QList<QStringList>{{u"a"_qs, u"b"_qs, u""_qs, u"c"_qs}};
        // A quoted field may hold the separator and CR LF, and a doubled quote stands for one. In
        // the second field the closing run of three quotes is one doubled quote, which ends the
        // text hi", plus the quote that closes the field.
        QTest::newRow("quotes, doubled quotes, line breaks")
            << QByteArray("\"a;b\";\"say \"\"hi\"\"\";\"x\r\ny\"\r\n") << true
            << QList<QStringList>{{u"a;b"_qs, u"say \"hi\""_qs, u"x\r\ny"_qs}};
        // The quote before d never closes, so the final CR LF belongs to that field and the second
        // row has no end. It is dropped without failing the parse: only a;b comes back.
        QTest::newRow("row cut off by a kill") << QByteArray("a;b\r\nc;\"d\r\n") << true
                                               << QList<QStringList>{{u"a"_qs, u"b"_qs}};
        QTest::newRow("umlauts") << QByteArray("M\xC3\xBCnchen\r\n") << true
                                 << QList<QStringList>{{u"München"_qs}};
        // A breach of the dialect fails the whole parse instead of costing one row, unlike the
        // cut-off row above. Here a closing quote is followed by b, where only a separator or the
        // row end may come.
        QTest::newRow("text after a closing quote") << QByteArray("\"a\"b;c\r\n") << false << QList<QStringList>();
        QTest::newRow("quote inside a field") << QByteArray("a\"b\"c\r\n") << false << QList<QStringList>();
        // Outside quotes only the pair CR LF ends a row. A lone line feed is an error, not a
        // second kind of line end.
        QTest::newRow("bare line feed") << QByteArray("a\nb\r\n") << false << QList<QStringList>();
    }

    void fields() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(QList<QStringList>, rows);
        const std::optional<QList<QStringList>> parsed = parse_protocol_rows(bytes);
        QCOMPARE(bool(parsed), readable);
        // An empty optional must not be dereferenced, so the rows are compared only if there are
        // some.
        if (parsed)
            QCOMPARE(*parsed, rows);
    }

    // What the writer writes comes back field for field, every path exactly.
    void rows_written_are_read_back() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
        // Puts the hard cases in one path: U+DCE8 carries the byte E8, which is no UTF-8 by
        // itself, and after it come the separator, a quote and a line feed.
        const QString odd = u"/a/x"_qs + QChar(char16_t(0xDCE8)) + u";\"\n.jpg"_qs;
        ProtocolWriter writer(path);
        QString error;
        QVERIFY(writer.open(&error));
        QVERIFY(writer.write_row({u"2026-12-21 10:00:00"_qs, u"quarantine"_qs, u"moved"_qs, odd, u"/q/ROOT"_qs + odd,
                                  u"17"_qs, u"ROOT"_qs, QString()},
                                 &error));
        QVERIFY(writer.write_row({u"t"_qs, u"trash"_qs, u"error"_qs, u"/a/b.jpg"_qs, QString(), u"0"_qs, u"ROOT"_qs,
                                  u"kaputt; sehr"_qs},
                                 &error));
        QVERIFY(writer.close(&error));
        const std::optional<QList<ProtocolRow>> rows = read_protocol(path, &error);
        QVERIFY2(rows, qPrintable(error));
        QCOMPARE(rows->size(), 2);
        // Numbers start at 1 with the first row after the header, which is not returned as a row
        // itself.
        QCOMPARE(rows->at(0).number, 1);
        QCOMPARE(rows->at(0).source_path, odd);
        QCOMPARE(rows->at(0).target_path, u"/q/ROOT"_qs + odd);
        QCOMPARE(rows->at(0).size_bytes, 17);
        QVERIFY(rows->at(0).defect.isEmpty());
        QCOMPARE(rows->at(1).status, u"error"_qs);
        QCOMPARE(rows->at(1).message, u"kaputt; sehr"_qs);
    }

    // What the window lists of a protocol: its kind by the mode of its rows, the files it moved.
    void kind_and_count_data() {
        // The statuses deleted, moved and moved_keep count as a moved file; missing, error and
        // restored do not. So the "trash" case has two rows but a count of 1.
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("moved");
        QTest::newRow("trash") << QStringList{u"trash"_qs, u"trash"_qs} << QStringList{u"deleted"_qs, u"missing"_qs}
                               << u"Papierkorb"_qs << 1;
        QTest::newRow("quarantine") << QStringList{u"quarantine"_qs} << QStringList{u"moved"_qs} << u"Quarantäne"_qs
                                    << 1;
        QTest::newRow("keep move") << QStringList{u"keep_move"_qs, u"keep_move"_qs}
                                   << QStringList{u"moved_keep"_qs, u"error"_qs} << u"Behaltene verschoben"_qs << 1;
        // An undo's protocol has no kind text and nothing to put back, the same answer as for a
        // protocol without rows.
        QTest::newRow("an undo's own") << QStringList{u"undo"_qs} << QStringList{u"restored"_qs} << QString() << 0;
        QTest::newRow("empty") << QStringList{} << QStringList{} << QString() << 0;
    }

    void kind_and_count() {
        QFETCH(QStringList, modes);
        QFETCH(QStringList, statuses);
        QFETCH(QString, kind);
        QFETCH(int, moved);
        QList<ProtocolRow> rows;
        // The two lists run in parallel, so a case must give as many statuses as modes, or the
        // index runs past the end.
        for (qsizetype i = 0; i < modes.size(); ++i) {
            ProtocolRow row;
            row.mode = modes[i];
            row.status = statuses[i];
            rows.append(row);
        }
        QCOMPARE(protocol_kind_text(rows), kind);
        QCOMPARE(moved_file_count(rows), moved);
        QCOMPARE(undo_question_text(moved), QString::number(moved) + u" Datei(en) an ihren alten Platz zurücklegen?"_qs);
    }

    void damaged_rows_and_foreign_files_data() {
        // The column protocol tells whether the file is accepted at all, and defect is the text on
        // its single row. For a refused file defect is not looked at.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<QString>("defect");
        QTest::newRow("no header") << QByteArray("a;b\r\n") << false << QString();
        QTest::newRow("empty file") << QByteArray() << false << QString();
        QTest::newRow("broken dialect") << HEADER + "a\"b\"c\r\n" << false << QString();
        // Damage inside a well-formed row does not fail the read. The row is returned with its
        // defect set, so the rest of the file stays usable.
        QTest::newRow("too few fields") << HEADER + "t;m;moved\r\n" << true << u"Zeile mit 3 statt 8 Feldern"_qs;
        // %G1 is no escape, since G is no hex digit. The defect quotes the column as written.
        QTest::newRow("path URI that is not well-formed")
            << HEADER + "t;m;moved;file:///a%G1;/b;1;ROOT;\r\n" << true
            << u"Pfad im Protokoll nicht lesbar: file:///a%G1"_qs;
        QTest::newRow("size that is no number")
            << HEADER + "t;m;moved;/a;/b;viel;ROOT;\r\n" << true << u"Größe im Protokoll nicht lesbar: viel"_qs;
    }

    void damaged_rows_and_foreign_files() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, protocol);
        QFETCH(QString, defect);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
        QVERIFY(test::create_raw(native_path(path), bytes));
        QString error;
        const std::optional<QList<ProtocolRow>> rows = read_protocol(path, &error);
        QCOMPARE(bool(rows), protocol);
        // A refusal must say in its error that the file is no protocol. The return also keeps the
        // lines below from dereferencing an empty optional.
        if (!rows) {
            QVERIFY2(error.contains(u"kein Protokoll"_qs), qPrintable(error));
            return;
        }
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->front().defect, defect);
    }
};

// The main made here runs on a QCoreApplication and needs no display. The moc include below it is
// required because a class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestProtocolReader)
#include "tst_protocol_reader.moc"
