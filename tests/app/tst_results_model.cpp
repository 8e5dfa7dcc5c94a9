// The rows of the results table without a window: payloads of both views, text forms, the same
// file reached twice, ticks and batches of the model, and the paths handed to processing.
#include "analysis/review_notes.h"
#include "app/detail_texts.h"
#include "app/results_model.h"
#include "review/row_plan.h"
#include "support/records.h"

#include <QBrush>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

using namespace lichtsieb;

namespace {

// Content text and hash text are the same in each record made here, so two records differ only in
// path, size and, where the caller passes them, width and height. Passing an empty optional for a
// side replaces the 100 x 80 default with "unknown".
ImageRecord record(const QString& path, qint64 size, std::optional<int> width = 100,
                   std::optional<int> height = 80) {
    return test::similar_record(path, QStringLiteral("gleich"), width, height, QStringLiteral("0f0f0f0f0f0f0f0f"),
                                size);
}

// The larger file of equal resolution is kept: /b/x.jpg.
Group three_copies() {
    // The three sizes differ so that each rule picks a traceable winner: with nothing protected
    // 2000 bytes wins, with /a and /c protected 1500 beats 1000, and with /a alone protected the
    // smallest file wins over both larger ones.
    return {record(QStringLiteral("/a/x.jpg"), 1000), record(QStringLiteral("/b/x.jpg"), 2000),
            record(QStringLiteral("/c/x.jpg"), 1500)};
}

} // namespace

// QTest runs the private slots as tests, except those ending in _data, which fill the table for
// the test of the same name. Two levels are checked: build_row_payloads, which turns groups into a
// flat list of rows, and ResultsModel, which takes the same groups in start(), holds the rows back
// as pending and shows them through append_rows(). No state is shared, so a test has to build its
// own groups and model.
class TestResultsModel : public QObject {
    Q_OBJECT

private slots:
    void presets_of_the_views_data();
    void presets_of_the_views();
    void text_forms_data();
    void text_forms();
    void same_file_twice_data();
    void same_file_twice();
    void ticks_are_kept_per_row_and_reset_in_place();
    void protected_files_are_never_ticked_data();
    void protected_files_are_never_ticked();
    void rows_arrive_in_batches();
    void keep_paths_one_per_group();
    void name_byte_that_is_not_utf8_shows_as_replacement();
    void groups_share_a_band_and_the_kept_file_is_marked();
};

void TestResultsModel::presets_of_the_views_data() {
    QTest::addColumn<bool>("similar");
    QTest::newRow("exact view") << false;
    QTest::newRow("similar view") << true;
}

void TestResultsModel::presets_of_the_views() {
    QFETCH(bool, similar);
    const GroupList groups = {
        three_copies(), {record(QStringLiteral("/d/y.jpg"), 10), record(QStringLiteral("/e/y.jpg"), 10)}};
    // Groups are flattened in order: rows 0 to 2 come from the first group and rows 3 and 4 from
    // the second. Group numbers count from 1, because they are shown to the user.
    const QList<RowPayload> rows = build_row_payloads(groups, similar, 6);
    QCOMPARE(rows.size(), 5);
    const QList<int> groups_seen = {rows[0].group_index, rows[1].group_index, rows[2].group_index,
                                    rows[3].group_index, rows[4].group_index};
    QCOMPARE(groups_seen, (QList<int>{1, 1, 1, 2, 2}));
    QCOMPARE(rows[1].path, QStringLiteral("/b/x.jpg"));
    QVERIFY(rows[1].keep);
    QVERIFY(!rows[1].auto_checked);
    QVERIFY(rows[1].reason_text.startsWith(QStringLiteral("Behalten, weil ")));
    // On a full tie the greatest path wins.
    QVERIFY(rows[4].keep);
    // These are the rows that are not kept. Row 3 is member 0 of the second group, hence i - 3,
    // and its kept file is member 1 there. The exact view ticks such rows in advance, the similar
    // view leaves them alone and explains the likeness instead.
    for (int i : {0, 2, 3}) {
        QVERIFY(!rows[i].keep);
        QCOMPARE(rows[i].auto_checked, !similar);
        const ImageRecord& kept = i < 3 ? groups[0][1] : groups[1][1];
        const ImageRecord& member = i < 3 ? groups[0][i] : groups[1][i - 3];
        if (similar)
            QCOMPARE(rows[i].reason_text, build_similar_reason_text(member, &kept, 6));
        else
            QCOMPARE(rows[i].reason_text, QStringLiteral("Zum Löschen vorausgewählt"));
    }
    QCOMPARE(rows[0].file_name, QStringLiteral("x.jpg"));
}

void TestResultsModel::text_forms_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<std::optional<int>>("width");
    QTest::addColumn<std::optional<int>>("height");
    QTest::addColumn<std::optional<double>>("lat");
    QTest::addColumn<std::optional<double>>("lon");
    QTest::addColumn<QString>("size_mb");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("gps");
    const std::optional<int> none;
    const std::optional<double> nowhere;
    // 1048576 bytes are 1024 x 1024, so one megabyte is the binary one. The latitude has a seventh
    // decimal to show rounding: 48.1371549 becomes 48.137155, where cutting it off would give
    // 48.137154.
    QTest::newRow("one megabyte, all present")
        << qint64(1048576) << std::optional<int>(4000) << std::optional<int>(3000)
        << std::optional<double>(48.1371549) << std::optional<double>(-11.5) << QStringLiteral("1.00")
        << QStringLiteral("4000 x 3000") << QStringLiteral("48.137155, -11.500000");
    QTest::newRow("zero bytes, nothing known") << qint64(0) << none << none << nowhere << nowhere
                                               << QStringLiteral("0.00") << QString() << QString();
    // A width of 0 counts as unknown, so no "0 x 10" appears, and a latitude without its longitude
    // gives no position at all.
    QTest::newRow("width 0, only latitude")
        << qint64(1572864) << std::optional<int>(0) << std::optional<int>(10) << std::optional<double>(1.0)
        << nowhere << QStringLiteral("1.50") << QString() << QString();
    // 5243 / 1048576 is just above 0.005 and rounds up to 0.01; one byte less would show 0.00.
    // Coordinates must be tested for presence and not for being non-zero, since 0.0, 0.0 is a
    // valid position.
    QTest::newRow("coordinates of 0 count")
        << qint64(5243) << std::optional<int>(1) << std::optional<int>(1) << std::optional<double>(0.0)
        << std::optional<double>(0.0) << QStringLiteral("0.01") << QStringLiteral("1 x 1")
        << QStringLiteral("0.000000, 0.000000");
}

void TestResultsModel::text_forms() {
    QFETCH(qint64, size);
    QFETCH(std::optional<int>, width);
    QFETCH(std::optional<int>, height);
    QFETCH(std::optional<double>, lat);
    QFETCH(std::optional<double>, lon);
    ImageRecord r = record(QStringLiteral("/a/b.jpg"), size, width, height);
    r.gps_lat = lat;
    r.gps_lon = lon;
    // The second record only makes up the pair. Rows keep the order of the group, so row 0 is r
    // whichever of the two files is recommended.
    const QList<RowPayload> rows = build_row_payloads({{r, record(QStringLiteral("/a/c.jpg"), 0)}}, false, 6);
    QTEST(rows[0].size_mb, "size_mb");
    QTEST(rows[0].resolution, "resolution");
    QTEST(rows[0].gps, "gps");
    // The free functions are held to the same expected texts as the payload, so the table and
    // other callers cannot drift apart.
    QTEST(format_resolution(r), "resolution");
    QTEST(format_gps(lat, lon), "gps");
}

void TestResultsModel::same_file_twice_data() {
    QTest::addColumn<QString>("second_path");
    QTest::addColumn<std::optional<FileIdentity>>("second_identity");
    QTest::addColumn<bool>("same_file");
    // The same pair is set on the kept record in the test; a row with {7, 42} therefore means the
    // same file, and {7, 43} differs in one part and means another file.
    const FileIdentity kept{7, 42};
    QTest::newRow("reached twice by overlapping folders")
        << QStringLiteral("/a/b/x.jpg") << std::optional<FileIdentity>() << true;
    QTest::newRow("symbolic link or hard link: same identity")
        << QStringLiteral("/a/link.jpg") << std::optional<FileIdentity>(kept) << true;
    QTest::newRow("a real copy") << QStringLiteral("/a/copy.jpg") << std::optional<FileIdentity>({7, 43})
                                 << false;
    // Without an identity and with a different path nothing proves that both are one file, so the
    // row is treated as an ordinary copy and stays tickable.
    QTest::newRow("identity unknown")
        << QStringLiteral("/a/other.jpg") << std::optional<FileIdentity>() << false;
}

void TestResultsModel::same_file_twice() {
    QFETCH(QString, second_path);
    QFETCH(std::optional<FileIdentity>, second_identity);
    QFETCH(bool, same_file);
    // The kept record is the larger one.
    ImageRecord kept = record(QStringLiteral("/a/b/x.jpg"), 5000);
    kept.identity = FileIdentity{7, 42};
    ImageRecord second = record(second_path, 5000);
    second.identity = second_identity;
    // One path reached twice is one file, so identity and size must agree as well. For the other
    // paths the size drops to 4000, which makes the 5000-byte record the kept one.
    if (second_path == kept.path)
        second.identity = kept.identity;
    else
        second.file_size = 4000;
    for (bool similar : {false, true}) {
        const QList<RowPayload> rows = build_row_payloads({{second, kept}}, similar, 6);
        // Two entries of one path with equal size tie completely, so the test asks which row was
        // kept rather than assuming a position.
        const RowPayload& other = rows[0].keep ? rows[1] : rows[0];
        QVERIFY(rows[0].keep != rows[1].keep);
        QCOMPARE(other.same_file_as_keep, same_file);
        QCOMPARE(other.auto_checked, !similar && !same_file);
        if (same_file)
            QCOMPARE(other.reason_text,
                     QStringLiteral("Dieselbe Datei wie die behaltene — wird nicht verarbeitet"));
        else
            QVERIFY(other.reason_text != same_file_reason_text());
    }

    // The tick cell of the same file cannot be ticked, so it is never handed to processing.
    ResultsModel model;
    model.start({{second, kept}}, false, 6);
    model.append_rows(2);
    const int other_row = model.payload(0).keep ? 1 : 0;
    const QModelIndex tick = model.index(other_row, ResultsModel::TICK_COLUMN);
    QCOMPARE(bool(model.flags(tick) & Qt::ItemIsUserCheckable), !same_file);
    // setData() is called directly, which Qt does not guard with the item flags. The model itself
    // has to refuse the tick; a missing checkbox alone would not keep the path out of
    // checked_paths().
    model.setData(tick, Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(model.checked_paths(), same_file ? QStringList() : QStringList{second_path});
}

void TestResultsModel::ticks_are_kept_per_row_and_reset_in_place() {
    ResultsModel model;
    model.start({three_copies()}, false, 6);
    model.append_rows(3);
    QCOMPARE(model.checked_paths(), (QStringList{QStringLiteral("/a/x.jpg"), QStringLiteral("/c/x.jpg")}));
    QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The tick column returns no text, otherwise the view would draw it beside the checkbox.
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("Ja"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString());
    for (int column = 1; column < ResultsModel::COLUMN_COUNT; ++column)
        QVERIFY(!(model.flags(model.index(0, column)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

    // The spy is created after the rows were appended, so it counts the two ticks below and
    // nothing from filling the model.
    QSignalSpy changed(&model, &ResultsModel::dataChanged);
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(changed.size(), 2);
    // Table order, whatever order the ticks were set in.
    QCOMPARE(model.checked_paths(), (QStringList{QStringLiteral("/b/x.jpg"), QStringLiteral("/c/x.jpg")}));

    // Restoring the preset must work on the rows in place. A reset or a removal would make the
    // view drop its selection and scroll position, so neither signal may appear.
    QSignalSpy reset(&model, &ResultsModel::modelReset);
    QSignalSpy removed(&model, &ResultsModel::rowsRemoved);
    model.apply_preset_ticks();
    QCOMPARE(model.checked_paths(), (QStringList{QStringLiteral("/a/x.jpg"), QStringLiteral("/c/x.jpg")}));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(model.rowCount(), 3);

    // The same model is started again for the similar view. Its preset is empty, so
    // apply_preset_ticks() now means taking away the tick that was set by hand on row 2.
    model.start({three_copies()}, true, 6);
    model.append_rows(3);
    QVERIFY(model.checked_paths().isEmpty());
    QVERIFY(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    model.apply_preset_ticks();
    QVERIFY(model.checked_paths().isEmpty());
}

void TestResultsModel::protected_files_are_never_ticked_data() {
    // three_copies() keeps /b/x.jpg unless a protected folder says otherwise.
    QTest::addColumn<QStringList>("protected_folders");
    QTest::addColumn<bool>("similar");
    QTest::addColumn<QString>("keep_path");
    QTest::addColumn<QStringList>("preset");
    const QStringList none;
    QTest::newRow("nothing protected") << none << false << "/b/x.jpg"
                                       << QStringList{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs};
    QTest::newRow("smaller protected copy is kept") << QStringList{u"/a"_qs} << false << "/a/x.jpg"
                                                    << QStringList{u"/b/x.jpg"_qs, u"/c/x.jpg"_qs};
    // Protection goes before size: /b/x.jpg is the largest file but gets ticked, while /a/x.jpg is
    // not kept and still stays unticked.
    QTest::newRow("two protected: the larger kept, neither ticked")
        << QStringList{u"/a"_qs, u"/c"_qs} << false << "/c/x.jpg" << QStringList{u"/b/x.jpg"_qs};
    // With all three files protected, the size decides among them again and /b/x.jpg is kept.
    QTest::newRow("all protected: nothing ticked")
        << QStringList{u"/a"_qs, u"/b"_qs, u"/c"_qs} << false << "/b/x.jpg" << QStringList();
    // "/a/x" is the beginning of the text "/a/x.jpg" but not a folder above it. A plain prefix
    // comparison would protect the file by mistake.
    QTest::newRow("sibling with the same prefix is not protected")
        << QStringList{u"/a/x"_qs, u"/c/x.jp"_qs} << false << "/b/x.jpg"
        << QStringList{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs};
    QTest::newRow("similar view: protected copy kept, nothing ticked")
        << QStringList{u"/a"_qs} << true << "/a/x.jpg" << QStringList();
}

void TestResultsModel::protected_files_are_never_ticked() {
    QFETCH(QStringList, protected_folders);
    QFETCH(bool, similar);
    QFETCH(QString, keep_path);
    QFETCH(QStringList, preset);
    KeepPlaces places;
    places.protected_folders = ProtectedFolders(protected_folders);
    const QList<RowPayload> rows = build_row_payloads({three_copies()}, similar, 6, places);
    QStringList ticked;
    for (const RowPayload& row : rows) {
        const bool inside = places.protected_folders.holds(row.path);
        QCOMPARE(row.in_protected_folder, inside);
        QCOMPARE(row.keep, row.path == keep_path);
        // This holds for a protected row that is not the recommended one, too: with /a and /c
        // protected, /a/x.jpg carries this reason although /c/x.jpg is kept.
        if (inside)
            QCOMPARE(row.reason_text, QStringLiteral("Behalten, weil in einem geschützten Ordner"));
        if (row.auto_checked)
            ticked.append(row.path);
    }
    QCOMPARE(ticked, preset);
    // The recommendation can also be asked for without building rows; both ways must name the same
    // file for the same protected folders.
    QCOMPARE(keep_paths_of({three_copies()}, places), QStringList{keep_path});

    // Neither a hand nor "Empfohlene Kandidaten markieren" ticks a protected row.
    ResultsModel model;
    model.start({three_copies()}, similar, 6, places);
    model.append_rows(3);
    // Ticking is tried on all three rows, protected or not, through the same direct call a view
    // would make.
    for (int row = 0; row < 3; ++row) {
        const QModelIndex tick = model.index(row, ResultsModel::TICK_COLUMN);
        const bool inside = rows[row].in_protected_folder;
        QCOMPARE(bool(model.flags(tick) & Qt::ItemIsUserCheckable), !inside);
        model.setData(tick, Qt::Checked, Qt::CheckStateRole);
    }
    // The kept file is in this list if it lies outside the protected folders. It is not ticked in
    // advance, but a user may tick it by hand.
    QStringList outside;
    for (const RowPayload& row : rows) {
        if (!row.in_protected_folder)
            outside.append(row.path);
    }
    QCOMPARE(model.checked_paths(), outside);
    model.apply_preset_ticks();
    QCOMPARE(model.checked_paths(), similar ? QStringList() : preset);
}

void TestResultsModel::rows_arrive_in_batches() {
    Group big;
    // Sizes rise from 10 to 259 with the index, so the kept file is the last row and lands in the
    // last, shorter batch. The number is padded to three digits, which keeps path order and index
    // order equal.
    for (int i = 0; i < 250; ++i)
        big.append(record(QStringLiteral("/f/%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 10 + i));
    ResultsModel model;
    model.start({big}, false, 6);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.pending_rows(), 250);
    QSignalSpy inserted(&model, &ResultsModel::rowsInserted);
    QList<int> shown;
    while (model.pending_rows() > 0) {
        model.append_rows(100);
        shown.append(model.rowCount());
    }
    QCOMPARE(shown, (QList<int>{100, 200, 250}));
    QCOMPARE(inserted.size(), 3);
    // The arguments of rowsInserted are parent, first and last row. The third batch holds the
    // remaining 50 rows, 200 to 249, and must not announce the 100 it was asked for.
    QCOMPARE(inserted[2][1].toInt(), 200);
    QCOMPARE(inserted[2][2].toInt(), 249);
    QCOMPARE(model.append_rows(100), 0);
    // The largest file is the last one; all others are ticked.
    QCOMPARE(model.checked_paths().size(), 249);
    QCOMPARE(model.data(model.index(249, 3)).toString(), QStringLiteral("Ja"));
    QCOMPARE(model.data(model.index(249, 1)).toString(), QStringLiteral("1"));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.pending_rows(), 0);
}

void TestResultsModel::keep_paths_one_per_group() {
    ImageRecord lone = record(QStringLiteral("/z/kept.jpg"), 9000);
    const GroupList groups = {three_copies(),
                              {lone, record(QStringLiteral("/z/a.jpg"), 1)},
                              {record(QStringLiteral("/y/a.jpg"), 1), lone}};
    // The record /z/kept.jpg wins in two groups but is listed once, at the place of the first
    // group it wins.
    QCOMPARE(keep_paths_of(groups), (QStringList{QStringLiteral("/b/x.jpg"), QStringLiteral("/z/kept.jpg")}));
    QVERIFY(keep_paths_of({}).isEmpty());
}

// The table and the detail panel show such a byte as U+FFFD; the row keeps the path that names
// the file, for opening, ticking and processing.
void TestResultsModel::name_byte_that_is_not_utf8_shows_as_replacement() {
    // The lone surrogate U+DCFC sits in the path where the file name has the byte that is not
    // UTF-8. It has no character of its own to draw, so display texts need the replacement, while
    // the payload path must stay unchanged or the file could no longer be found.
    const QString carried = QStringLiteral("/alt/M") + QChar(char16_t(0xDCFC)) + QStringLiteral("nchen.png");
    const QString shown = QStringLiteral("/alt/M\uFFFDnchen.png");
    ResultsModel model;
    model.start({{record(carried, 2000), record(QStringLiteral("/neu/a.png"), 1000)}}, false, 6);
    model.append_rows(2);
    QCOMPARE(model.payload(0).path, carried);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("M\uFFFDnchen.png"));
    QCOMPARE(model.data(model.index(0, 4)).toString(), shown);
    const QStringList lines = detail_lines(model.payload(0), false).split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("Datei: M\uFFFDnchen.png"), u"Pfad: "_qs + shown}));
}

// The rows of a group share one background, the next group another; the kept file has a colour
// of its own and its "Ja" in bold, so it is marked by text as well as colour.
void TestResultsModel::groups_share_a_band_and_the_kept_file_is_marked() {
    ResultsModel model;
    const Group second = {record(QStringLiteral("/d/y.jpg"), 10), record(QStringLiteral("/e/y.jpg"), 10)};
    const Group third = {record(QStringLiteral("/f/z.jpg"), 10), record(QStringLiteral("/g/z.jpg"), 10)};
    model.start({three_copies(), second, third}, false, 6);
    model.append_rows(7);
    const auto background = [&model](int row, int column) {
        return model.index(row, column).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    const int path = ResultsModel::PATH_COLUMN;
    const int keep = table_column_of(ResultField::keep);
    // The first row of each group that is not its kept file, and the kept rows.
    QList<int> kept_rows;
    QList<int> other_rows; // one per group
    // A row is added to other_rows while that list is shorter than the row's group number, which
    // lets in one row per group: 0 < 1 takes row 0, 1 < 1 rejects row 2, 1 < 2 takes row 3. This
    // needs group numbers that start at 1 and rise with the rows. The result is 0, 3, 5, with 1,
    // 4, 6 kept.
    for (int row = 0; row < 7; ++row) {
        if (model.payload(row).keep)
            kept_rows << row;
        else if (other_rows.size() < model.payload(row).group_index)
            other_rows << row;
    }
    QCOMPARE(kept_rows.size(), 3);
    QCOMPARE(other_rows.size(), 3);
    QVERIFY(model.index(other_rows[0], path).data(Qt::BackgroundRole).isValid());
    // Not kept: /a/x.jpg and /c/x.jpg of the first group.
    QCOMPARE(background(0, path), background(2, path));
    QVERIFY(background(other_rows[1], path) != background(other_rows[0], path));
    // Two bands alternate, so the third group looks like the first again; neighbouring groups are
    // what has to differ.
    QCOMPARE(background(other_rows[2], path), background(other_rows[0], path));
    for (int column = 0; column < model.columnCount(); ++column)
        QCOMPARE(background(other_rows[1], column), background(other_rows[1], path));
    // The colour of a kept row is compared with both bands, because a match with either would hide
    // the mark in every second group.
    for (const int kept : kept_rows) {
        QCOMPARE(model.index(kept, keep).data().toString(), QStringLiteral("Ja"));
        QVERIFY(model.index(kept, keep).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(background(kept, path) != background(other_rows[0], path));
        QVERIFY(background(kept, path) != background(other_rows[1], path));
    }
    QVERIFY(model.index(other_rows[0], keep).data().toString().isEmpty());
    QVERIFY(!model.index(other_rows[0], keep).data(Qt::FontRole).value<QFont>().bold());
}

// The model gives fonts and brushes, which need the GUI application.
QTEST_MAIN(TestResultsModel)
#include "tst_results_model.moc"
