// The select helpers of the results table: what each ticks, what stays as it is, and that no helper
// ticks what a hand could not, nor the kept file of a group.
#include "review/row_filter.h"
#include "review/row_plan.h"
#include "review/row_selection.h"
#include "support/records.h"

#include <QTest>

#include <functional>

using namespace lichtsieb;

namespace {

// Path and size are all that differ between records, so which file a group keeps depends in this
// fixture on size and on the protected folders.
ImageRecord record(const QString& path, qint64 size) {
    return test::similar_record(path, QStringLiteral("gleich"), 100, 80, QStringLiteral("0f0f0f0f0f0f0f0f"), size);
}

// Row order: /a /b /c | /p /q /e | /f /f /g. Kept: /b/x.jpg (largest), /p/y.jpg (protected and
// larger than /q, also protected), /f/z.jpg (its second row is the same file reached twice).
GroupList fixture() {
    // This one record is entered twice in the third group, so both rows have the same path and the
    // same identity and stand for one file on disk.
    ImageRecord kept = record(QStringLiteral("/f/z.jpg"), 5000);
    kept.identity = FileIdentity{7, 42};
    // Three groups of three give rows 0-2, 3-5 and 6-8. In the second group /e/y.jpg is the
    // largest at 200, yet /p/y.jpg with 100 is kept, because protection outranks size.
    return {{record(QStringLiteral("/a/x.jpg"), 1000), record(QStringLiteral("/b/x.jpg"), 2000),
             record(QStringLiteral("/c/x.jpg"), 1500)},
            {record(QStringLiteral("/p/y.jpg"), 100), record(QStringLiteral("/q/y.jpg"), 50),
             record(QStringLiteral("/e/y.jpg"), 200)},
            {kept, kept, record(QStringLiteral("/g/z.jpg"), 4000)}};
}

// With `similar` false the plan starts with its preset: each file that is neither kept nor
// protected is ticked. With `similar` true it starts with no ticks. Only the first `prepared` rows
// are made ready, so 9 covers the whole fixture and 4 stops after the first row of the second
// group.
RowPlan fixture_plan(bool similar, int prepared) {
    KeepPlaces places;
    places.protected_folders = ProtectedFolders({QStringLiteral("/p"), QStringLiteral("/q")});
    RowPlan plan(fixture(), similar, 6, places);
    plan.prepare_rows(prepared);
    return plan;
}

// Searches the prepared rows only and returns the first match, so /f/z.jpg gives the first of its
// two rows. Paths in `by_hand` must therefore lie among the prepared rows.
int row_of(const RowPlan& plan, const QString& path) {
    for (int row = 0; row < plan.prepared_rows(); ++row) {
        if (plan.record(row).path == path)
            return row;
    }
    return -1;
}

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus `_data`, so the two
// names must stay in step.
class TestRowSelection : public QObject {
    Q_OBJECT

private slots:
    void helpers_data();
    void helpers();
    void filter_shows_whole_groups_data();
    void filter_shows_whole_groups();
    void every_group_keeps_a_file_data();
    void every_group_keeps_a_file();
};

void TestRowSelection::helpers_data() {
    QTest::addColumn<bool>("similar");
    QTest::addColumn<int>("prepared");
    QTest::addColumn<QStringList>("by_hand"); // ticks swapped by hand first
    QTest::addColumn<QString>("helper"); // and its argument: the filter, or the group
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<bool>("changed");
    const QStringList none;
    // These are the files a helper may tick, in row order: the fixture without the kept /b and /f
    // and without the protected /p and /q.
    const QStringList every_other{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs, u"/e/y.jpg"_qs, u"/g/z.jpg"_qs};
    QTest::newRow("all from nothing") << true << 9 << none << "all" << every_other << true;
    QTest::newRow("all unticks a kept file ticked by hand")
        << true << 9 << QStringList{u"/b/x.jpg"_qs} << "all" << every_other << true;
    // `changed` tells whether a tick moved, not whether the helper ran: the preset already equals
    // the result.
    QTest::newRow("all when all are ticked") << false << 9 << none << "all" << every_other << false;
    // The fourth prepared row is the protected /p/y.jpg, so just two ticks come from four rows.
    QTest::newRow("all: only the rows shown so far") << true << 4 << none << "all"
                                                     << QStringList{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs} << true;
    QTest::newRow("none from the preset") << false << 9 << none << "none" << none << true;
    QTest::newRow("none unticks a kept file") << true << 9 << QStringList{u"/b/x.jpg"_qs} << "none" << none
                                              << true;
    QTest::newRow("none from nothing") << true << 9 << none << "none" << none << false;
    QTest::newRow("invert the preset") << false << 9 << none << "invert" << none << true;
    QTest::newRow("invert nothing") << true << 9 << none << "invert" << every_other << true;
    // /a and the kept /b start ticked. Both end unticked, while /c, /e and /g gain a tick: the
    // kept file can lose a tick through inverting but not gain one.
    QTest::newRow("invert a mix and a kept file ticked by hand")
        << true << 9 << QStringList{u"/a/x.jpg"_qs, u"/b/x.jpg"_qs} << "invert"
        << QStringList{u"/c/x.jpg"_qs, u"/e/y.jpg"_qs, u"/g/z.jpg"_qs} << true;
    // The filter matches /e/y.jpg whatever the case, so the second group alone is worked on. The
    // tick on /a stays and /c in the same hidden group gets none.
    QTest::newRow("all with a filter leaves the hidden groups")
        << true << 9 << QStringList{u"/a/x.jpg"_qs} << "all /E/" << QStringList{u"/a/x.jpg"_qs, u"/e/y.jpg"_qs}
        << true;
    QTest::newRow("none with a filter leaves the hidden groups")
        << false << 9 << none << "none x.JPG" << QStringList{u"/e/y.jpg"_qs, u"/g/z.jpg"_qs} << true;
    QTest::newRow("invert with a filter leaves the hidden groups")
        << false << 9 << none << "invert /g/" << QStringList{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs, u"/e/y.jpg"_qs}
        << true;
    QTest::newRow("filter that hides every group") << true << 9 << none << "all /nirgends/" << none << false;
    QTest::newRow("group untick when all are ticked")
        << false << 9 << none << "group 0" << QStringList{u"/e/y.jpg"_qs, u"/g/z.jpg"_qs} << true;
    QTest::newRow("group tick when none is") << true << 9 << none << "group 0"
                                             << QStringList{u"/a/x.jpg"_qs, u"/c/x.jpg"_qs} << true;
    // The swap by hand unticks /a from the preset and leaves /c ticked. A partly ticked group is
    // filled up rather than emptied.
    QTest::newRow("group tick when some are") << false << 9 << QStringList{u"/a/x.jpg"_qs} << "group 0"
                                              << every_other << true;
    QTest::newRow("group with protected files") << true << 9 << none << "group 1"
                                                << QStringList{u"/e/y.jpg"_qs} << true;
    QTest::newRow("group with the same file twice") << true << 9 << none << "group 2"
                                                    << QStringList{u"/g/z.jpg"_qs} << true;
    // With four rows prepared, the third group, which starts at row 6, has nothing to toggle yet.
    QTest::newRow("group not shown yet") << true << 4 << none << "group 2" << none << false;
    QTest::newRow("no group") << true << 9 << none << "group -1" << none << false;
}

void TestRowSelection::helpers() {
    QFETCH(bool, similar);
    QFETCH(int, prepared);
    QFETCH(QStringList, by_hand);
    QFETCH(QString, helper);
    RowPlan plan = fixture_plan(similar, prepared);
    for (const QString& path : by_hand) {
        const int row = row_of(plan, path);
        // `set_checked` must accept the swap, also for a kept file: ticking one by hand is
        // allowed, and several rows start from exactly that.
        QVERIFY(plan.set_checked(row, !plan.is_checked(row)));
    }
    // The text is cut at the first space: "all /E/" gives the name "all" and the filter "/E/". A
    // bare "all" gives an empty argument, which means no filter.
    const QString name = helper.section(u' ', 0, 0);
    const QString argument = helper.section(u' ', 1);
    bool changed = false;
    if (name == u"all")
        changed = tick_all_rows(plan, argument);
    else if (name == u"none")
        changed = untick_all_rows(plan, argument);
    else if (name == u"invert")
        changed = invert_ticks(plan, argument);
    else
        changed = toggle_group_ticks(plan, argument.toInt());
    QTEST(plan.checked_paths(), "ticked");
    QTEST(changed, "changed");
}

void TestRowSelection::filter_shows_whole_groups_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<bool>>("shown");
    QTest::newRow("empty shows all") << QString() << QList<bool>{true, true, true};
    // /q/y.jpg is row 4, one past the four rows the test prepares, so this passes only if
    // unprepared members are searched too.
    QTest::newRow("one member matches: the group whole") << "/q/" << QList<bool>{false, true, false};
    QTest::newRow("case does not matter") << "Y.JPG" << QList<bool>{false, true, false};
    // The text is looked for in the whole path, so a match may span the slash in /f/z.jpg.
    QTest::newRow("part of a folder and a name") << "/z.j" << QList<bool>{false, false, true};
    QTest::newRow("several groups") << ".jpg" << QList<bool>{true, true, true};
    QTest::newRow("nothing matches") << "urlaub" << QList<bool>{false, false, false};
}

void TestRowSelection::filter_shows_whole_groups() {
    QFETCH(QString, text);
    QFETCH(QList<bool>, shown);
    // Unprepared rows of a group count too: a group is judged whole, not by its rows shown so far.
    const RowPlan plan = fixture_plan(false, 4);
    for (int group = 0; group < 3; ++group)
        QCOMPARE(group_matches_filter(plan, group, text), shown[group]);
}

void TestRowSelection::every_group_keeps_a_file_data() {
    QTest::addColumn<bool>("similar");
    QTest::newRow("exact view") << false;
    QTest::newRow("similar view") << true;
}

void TestRowSelection::every_group_keeps_a_file() {
    QFETCH(bool, similar);
    // Whatever order the helpers are pressed in, the kept file of each group stays unticked.
    const std::function<bool(RowPlan&)> helpers[] = {
        [](RowPlan& p) { return tick_all_rows(p); }, [](RowPlan& p) { return invert_ticks(p); },
        [](RowPlan& p) { return untick_all_rows(p); }, [](RowPlan& p) { return toggle_group_ticks(p, 0); },
        [](RowPlan& p) { return toggle_group_ticks(p, 2); }};
    RowPlan plan = fixture_plan(similar, 9);
    // All rounds share one plan. The first round ends with /a, /c and /g ticked and /e not, so the
    // second starts from a mix instead of the view's initial ticks.
    for (int round = 0; round < 3; ++round) {
        for (const auto& helper : helpers) {
            helper(plan);
            for (int group = 0; group < 3; ++group) {
                const auto [first, count] = plan.rows_of_group(group);
                int unticked = 0;
                for (int row = first; row < first + count; ++row) {
                    if (plan.is_keep(row))
                        QVERIFY(!plan.is_checked(row));
                    unticked += plan.is_checked(row) ? 0 : 1;
                }
                // This still guards a group in which `is_keep` holds for no row, where the check
                // inside the loop would not run at all.
                QVERIFY(unticked >= 1);
            }
        }
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestRowSelection)
#include "tst_row_selection.moc"
