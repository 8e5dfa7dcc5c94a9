// Reading a protocol back: the dialect's quotes and line breaks, a row cut off by a kill, path
// columns in either form, and files that are no protocol.
#include "disposal/protocol_reader.h"
#include "disposal/protocol_writer.h"
#include "platform/native_names.h"
#include "support/raw_files.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

namespace {

const QByteArray HEADER = "timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n";

} // namespace

class TestProtocolReader : public QObject {
    Q_OBJECT

private slots:
    void fields_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("empty") << QByteArray() << true << QList<QStringList>();
        QTest::newRow("plain") << QByteArray("a;b;;c\r\n") << true << QList<QStringList>{{u"a"_qs, u"b"_qs, u""_qs, u"c"_qs}};
        QTest::newRow("quotes, doubled quotes, line breaks")
            << QByteArray("\"a;b\";\"say \"\"hi\"\"\";\"x\r\ny\"\r\n") << true
            << QList<QStringList>{{u"a;b"_qs, u"say \"hi\""_qs, u"x\r\ny"_qs}};
        QTest::newRow("row cut off by a kill") << QByteArray("a;b\r\nc;\"d\r\n") << true
                                               << QList<QStringList>{{u"a"_qs, u"b"_qs}};
        QTest::newRow("umlauts") << QByteArray("M\xC3\xBCnchen\r\n") << true
                                 << QList<QStringList>{{u"München"_qs}};
        QTest::newRow("text after a closing quote") << QByteArray("\"a\"b;c\r\n") << false << QList<QStringList>();
        QTest::newRow("quote inside a field") << QByteArray("a\"b\"c\r\n") << false << QList<QStringList>();
        QTest::newRow("bare line feed") << QByteArray("a\nb\r\n") << false << QList<QStringList>();
    }

    void fields() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(QList<QStringList>, rows);
        const std::optional<QList<QStringList>> parsed = parse_protocol_rows(bytes);
        QCOMPARE(bool(parsed), readable);
        if (parsed)
            QCOMPARE(*parsed, rows);
    }

    // What the writer writes comes back field for field, every path exactly.
    void rows_written_are_read_back() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.csv"_qs);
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
        QCOMPARE(rows->at(0).number, 1);
        QCOMPARE(rows->at(0).source_path, odd);
        QCOMPARE(rows->at(0).target_path, u"/q/ROOT"_qs + odd);
        QCOMPARE(rows->at(0).size_bytes, 17);
        QVERIFY(rows->at(0).defect.isEmpty());
        QCOMPARE(rows->at(1).status, u"error"_qs);
        QCOMPARE(rows->at(1).message, u"kaputt; sehr"_qs);
    }

    void damaged_rows_and_foreign_files_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<QString>("defect");
        QTest::newRow("no header") << QByteArray("a;b\r\n") << false << QString();
        QTest::newRow("empty file") << QByteArray() << false << QString();
        QTest::newRow("broken dialect") << HEADER + "a\"b\"c\r\n" << false << QString();
        QTest::newRow("too few fields") << HEADER + "t;m;moved\r\n" << true << u"Zeile mit 3 statt 8 Feldern"_qs;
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
        if (!rows) {
            QVERIFY2(error.contains(u"kein Protokoll"_qs), qPrintable(error));
            return;
        }
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->front().defect, defect);
    }
};

QTEST_GUILESS_MAIN(TestProtocolReader)
#include "tst_protocol_reader.moc"
