#include "disposal/protocol_writer.h"

#include <QTest>

using namespace lichtsieb;

class TestProtocolWriter : public QObject {
    Q_OBJECT

private slots:
    void escape_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"/home/anna/bild.jpg"_qs << u"/home/anna/bild.jpg"_qs;
        QTest::newRow("empty stays unquoted") << QString() << QString();
        QTest::newRow("umlauts and spaces")
            << u"Kein Quarantäneordner gesetzt"_qs << u"Kein Quarantäneordner gesetzt"_qs;
        QTest::newRow("comma is no separator") << u"a,b"_qs << u"a,b"_qs;
        QTest::newRow("semicolon") << u"a;b"_qs << u"\"a;b\""_qs;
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
        const QByteArray row = ProtocolWriter::format_row({u"ä"_qs, QString(), u"x;y"_qs, u"0"_qs});
        QCOMPARE(row, QByteArray("\xC3\xA4;;\"x;y\";0\r\n"));
        QCOMPARE(
            ProtocolWriter::format_row(ProtocolWriter::header()),
            QByteArray("timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestProtocolWriter)
#include "tst_protocol_writer.moc"
