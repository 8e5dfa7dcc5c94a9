// One table of result fields makes the results table's columns and the command line's CSV and
// JSON: both follow its order, and a row reads the same through each of them.
#include "app/results_model.h"
#include "cli/cli_report.h"
#include "platform/native_names.h"
#include "review/result_columns.h"
#include "support/csv_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lichtsieb;

namespace {

// Needs the explicit length because a string view carries no terminating zero. toString() copies,
// so the result stays valid apart from the table's text.
QString text_of(std::u16string_view text) {
    return QStringView(text.data(), qsizetype(text.size())).toString();
}

// The content string stands for the file's bytes: its characters are repeated and cut to 64, the
// length of a SHA-256 in hex. "a" gives 64 times "a", so two records made with the same string
// count as exact copies. Size and resolution are not derived from it; callers that want no
// resolution reset it afterwards.
ImageRecord record(const QString& path, qint64 size, const char* content) {
    ImageRecord r;
    r.path = path;
    r.file_size = size;
    r.sha256 = QString::fromLatin1(content).repeated(64).left(64);
    r.width = 4000;
    r.height = 3000;
    r.dhash = QStringLiteral("0f0f0f0f0f0f0f0f");
    return r;
}

// Two groups; the first with every optional field, the second without them and with a name byte
// that is no UTF-8.
GroupList groups() {
    // The comma and the quotes in the name force the CSV to quote this cell and double its inner
    // quotes. The size is exactly 2 * 1024 * 1024, so the MB text is 2.00 without rounding.
    ImageRecord kept = record(QStringLiteral("/fotos/a, \"b\".jpg"), 2'097'152, "a");
    kept.exif_datetime = QStringLiteral("2023:05:01 10:00:00");
    kept.camera_model = QStringLiteral("Kamera X");
    kept.gps_lat = 48.1;
    kept.gps_lon = -11.5;
    ImageRecord copy = record(QStringLiteral("/fotos/kopie/a.jpg"), 1'048'576, "a");
    // The escape ends before the n, which is no hex digit, so the name holds the single byte 0xFC.
    // The tests below expect U+FFFD in its place.
    ImageRecord odd = record(path_from_native("/fotos/M\xfcnchen.png"), 10, "b");
    odd.width.reset();
    odd.height.reset();
    ImageRecord odd_copy = record(QStringLiteral("/fotos/z.png"), 10, "b");
    odd_copy.width.reset();
    odd_copy.height.reset();
    // The order matters: the tests address CSV rows, groups and members by position, so the rows
    // are kept 1, copy 2, odd 3 and odd_copy 4, after the header in row 0.
    return {{kept, copy}, {odd, odd_copy}};
}

} // namespace

// Each slot builds its own model and result, so the tests share no state and can run alone or in
// any order.
class TestResultColumns : public QObject {
    Q_OBJECT

private slots:
    void headers_and_csv_header_follow_the_table() {
        ResultsModel model;
        QStringList model_headers;
        for (int column = 0; column < model.columnCount(); ++column)
            model_headers << model.headerData(column, Qt::Horizontal).toString();
        // A default result has no groups, which leaves the header as the only CSV row.
        bool well_formed = false;
        const QList<QStringList> csv = test::parse_csv(QString::fromUtf8(cli_result_csv(CliResult())),
                                                       &well_formed);
        QVERIFY(well_formed);
        QCOMPARE(csv.size(), 1);

        // Walking the table once gives both, each field in its place.
        QStringList table_headers;
        QStringList table_csv;
        for (const ResultColumn& entry : RESULT_COLUMNS) {
            if (!entry.header.empty()) {
                // The headers collected so far are the entry's expected column: the first entry
                // with a header must be at 0, the next at 1. Entries without a header take up no
                // table column and are not counted.
                QCOMPARE(table_column_of(entry.field), int(table_headers.size()));
                table_headers << text_of(entry.header);
            }
            if (!entry.csv_name.empty())
                table_csv << text_of(entry.csv_name);
        }
        QCOMPARE(model_headers, table_headers);
        QCOMPARE(csv.front(), table_csv);

        // The texts users and scripts know.
        QCOMPARE(model_headers, (QStringList{u"Löschen?"_qs, u"Gruppe"_qs, u"Vorschau"_qs, u"Behalten"_qs,
                                             u"Pfad"_qs, u"Größe (MB)"_qs, u"Auflösung"_qs,
                                             u"EXIF-Datum"_qs, u"Kamera"_qs, u"GPS"_qs,
                                             u"Begründung"_qs}));
        QCOMPARE(csv.front(), (QStringList{u"ansicht"_qs, u"gruppe"_qs, u"behalten"_qs,
                                           u"vorausgewaehlt"_qs, u"pfad"_qs, u"groesse_bytes"_qs,
                                           u"groesse_mb"_qs, u"aufloesung"_qs, u"exif_datum"_qs,
                                           u"kamera"_qs, u"gps"_qs, u"begruendung"_qs}));
        // These constants must name the places of "Löschen?", "Pfad" and "Begründung" in the list
        // above. A new column in front of one of them moves it, and the constant has to follow.
        QCOMPARE(ResultsModel::TICK_COLUMN, 0);
        QCOMPARE(ResultsModel::PATH_COLUMN, 4);
        QCOMPARE(ResultsModel::REASON_COLUMN, 10);
    }

    // The same row through the model, the CSV and the JSON: a field shown in the table and written
    // in the CSV has one text, whatever its column in each.
    void a_row_reads_the_same_everywhere_data() {
        // Qt Test pairs this slot with the test of the same name without "_data" and runs that
        // test once for each row here.
        QTest::addColumn<bool>("similar_view");
        QTest::newRow("exact") << false;
        QTest::newRow("similar") << true;
    }

    void a_row_reads_the_same_everywhere() {
        QFETCH(bool, similar_view);
        const GroupList list = groups();
        ResultsModel model;
        model.start(list, similar_view, 6);
        // Asks for all rows at once, since the comparisons below read every member from the model.
        model.append_rows(model.total_rows());
        CliResult result;
        if (similar_view) {
            result.similar_groups = list;
            // The same threshold as given to model.start(), so both sides describe the same
            // result.
            result.similar_threshold = 6;
        } else {
            result.exact_groups = list;
        }
        bool well_formed = false;
        const QList<QStringList> csv =
            test::parse_csv(QString::fromUtf8(cli_result_csv(result)), &well_formed);
        QVERIFY(well_formed);
        const QJsonObject json = QJsonDocument::fromJson(cli_result_json(result)).object();
        const QJsonArray json_groups =
            json.value(similar_view ? u"similar_groups"_qs : u"exact_groups"_qs).toArray();
        QCOMPARE(csv.size(), 1 + model.rowCount());

        // Counts across groups and is not reset for each one, as the model and the CSV are flat
        // lists: the second member of the second group is model row 3 and, after the header,
        // csv[4].
        int row = 0;
        for (qsizetype g = 0; g < json_groups.size(); ++g) {
            const QJsonArray members = json_groups[g].toObject().value(u"members"_qs).toArray();
            for (const QJsonValue& member_value : members) {
                const QJsonObject member = member_value.toObject();
                const QStringList& csv_row = csv[1 + row];
                int csv_column = 0;
                QStringList json_keys;
                for (const ResultColumn& entry : RESULT_COLUMNS) {
                    const int column = table_column_of(entry.field);
                    // Column 0 is the tick box and has no text to compare. Entries with their own
                    // csv_text may differ from the table on purpose; keep and preselected are
                    // checked as ja or nein further down.
                    if (column > 0 && !entry.csv_name.empty() && !entry.csv_text)
                        QCOMPARE(csv_row[csv_column], model.index(row, column).data().toString());
                    if (!entry.json_key.empty()) {
                        json_keys << text_of(entry.json_key);
                        if (column > 0 && !entry.json_value)
                            QCOMPARE(member.value(text_of(entry.json_key)).toString(),
                                     model.index(row, column).data().toString());
                    }
                    // Must advance for every entry with a CSV name, even when its comparison was
                    // skipped, or all later cells would be read one place too far left.
                    if (!entry.csv_name.empty())
                        ++csv_column;
                }
                // QJsonObject::keys() returns its keys sorted, so the table's keys are sorted too.
                // The comparison then fails on a missing key as well as on an extra one.
                json_keys.sort();
                QCOMPARE(member.keys(), json_keys);
                // The path in the table, shown; in the CSV and the JSON the same text.
                const QString path = model.index(row, ResultsModel::PATH_COLUMN).data().toString();
                // Cells 4, 2 and 3 are pfad, behalten and vorausgewaehlt in the header checked by
                // the first test.
                QCOMPARE(csv_row[4], path);
                QCOMPARE(member.value(u"path"_qs).toString(), path);
                QCOMPARE(csv_row[2], model.payload(row).keep ? u"ja"_qs : u"nein"_qs);
                QCOMPARE(member.value(u"keep"_qs).toBool(), model.payload(row).keep);
                QCOMPARE(csv_row[3], model.payload(row).auto_checked ? u"ja"_qs : u"nein"_qs);
                ++row;
            }
        }
        // Without this, JSON with no groups would skip the loops and pass with nothing compared.
        QCOMPARE(row, model.rowCount());
    }

    // Every cell of the first view, written out: what the command line prints stays as it was.
    void csv_rows_and_json_members_as_written() {
        CliResult result;
        result.exact_groups = groups();
        bool well_formed = false;
        const QList<QStringList> csv =
            test::parse_csv(QString::fromUtf8(cli_result_csv(result)), &well_formed);
        QVERIFY(well_formed);
        QCOMPARE(csv.size(), 5);
        // The last cell is filled in from the row itself, as the full reason is not fixed here;
        // only its beginning is checked, in the next statement.
        QCOMPARE(csv[1], (QStringList{u"exact"_qs, u"1"_qs, u"ja"_qs, u"nein"_qs, u"/fotos/a, \"b\".jpg"_qs,
                                      u"2097152"_qs, u"2.00"_qs, u"4000 x 3000"_qs,
                                      u"2023:05:01 10:00:00"_qs, u"Kamera X"_qs,
                                      u"48.100000, -11.500000"_qs, csv[1][11]}));
        QVERIFY(csv[1][11].startsWith(u"Behalten, weil "_qs));
        QCOMPARE(csv[2], (QStringList{u"exact"_qs, u"1"_qs, u"nein"_qs, u"ja"_qs, u"/fotos/kopie/a.jpg"_qs,
                                      u"1048576"_qs, u"1.00"_qs, u"4000 x 3000"_qs, QString(), QString(),
                                      QString(), u"Zum Löschen vorausgewählt"_qs}));
        QCOMPARE(csv[3][4], u"/fotos/M\uFFFDnchen.png"_qs);
        // Without width and height the resolution cell is empty, but it keeps its place in the
        // row.
        QCOMPARE(csv[3][7], QString());

        const QJsonObject json = QJsonDocument::fromJson(cli_result_json(result)).object();
        const QJsonArray first = json.value(u"exact_groups"_qs).toArray();
        const QJsonObject copy = first[0].toObject().value(u"members"_qs).toArray()[1].toObject();
        QCOMPARE(copy.value(u"file_name"_qs).toString(), u"a.jpg"_qs);
        QCOMPARE(copy.value(u"size_bytes"_qs).toDouble(), 1048576.0);
        QCOMPARE(copy.value(u"size_mb"_qs).toString(), u"1.00"_qs);
        QCOMPARE(copy.value(u"width"_qs).toInt(), 4000);
        // value() gives Undefined for a missing key, and isNull() is false for that, so the key
        // must be present and hold null.
        QVERIFY(copy.value(u"exif_datetime"_qs).isNull());
        QVERIFY(copy.value(u"camera_model"_qs).isNull());
        QCOMPARE(copy.value(u"gps"_qs).toString(), QString());
        QCOMPARE(copy.value(u"preselected"_qs).toBool(), true);
        const QJsonObject odd = first[1].toObject().value(u"members"_qs).toArray()[0].toObject();
        QVERIFY(odd.value(u"width"_qs).isNull());
        QCOMPARE(odd.value(u"file_name"_qs).toString(), u"M\uFFFDnchen.png"_qs);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed; the model is only asked for its
// data.
QTEST_GUILESS_MAIN(TestResultColumns)
#include "tst_result_columns.moc"
