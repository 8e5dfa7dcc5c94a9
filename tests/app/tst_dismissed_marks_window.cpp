// "Kein Duplikat" through the window: the button of the similar view and of the comparison view,
// the marks surviving rescans, a rename and a restart, a new similar file joining a marked group,
// and the list of marks in the settings tab, where marks are removed.
#include "app/comparison_dialog.h"
#include "app/dismissed_pairs_dialog.h"
#include "app/main_window.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "catalogue/scan_cache.h"
#include "support_window_test.h"
#include "tests/catalogue/image_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

using namespace lichtsieb;

namespace {

ScanController* scan_of(const MainWindow& window) {
    return test::child<ScanController>(window, "scan_controller");
}

bool wait_until_idle(MainWindow& window) {
    return test::wait_for([&] { return window.is_idle() && !window.has_running_threads(); });
}

// The file names of each similar group, sorted, the groups sorted too.
QList<QStringList> similar_names(const MainWindow& window) {
    QList<QStringList> groups;
    for (const Group& group : scan_of(window)->similar_groups()) {
        QStringList names;
        for (const ImageRecord& member : group)
            names << QFileInfo(member.path).fileName();
        names.sort();
        groups << names;
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

bool rescan(MainWindow& window) {
    window.start_scan();
    return wait_until_idle(window) && scan_of(window)->similar_ready();
}

// The table row of the file named `name`, or -1.
int row_of(const MainWindow& window, const QString& name) {
    const ResultsModel* model = test::child<ResultsModel>(window, "results_model");
    for (int row = 0; row < model->rowCount(); ++row)
        if (QFileInfo(model->payload(row).path).fileName() == name)
            return row;
    return -1;
}

void select_row(MainWindow& window, int row) {
    auto* table = test::child<QTableView>(window, "results_table");
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString dismissed_label(const MainWindow& window) {
    return test::child<QLabel>(window, "settings_dismissed_label")->text();
}

} // namespace

class TestDismissedMarksWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void marked_group_stays_away_through_rescans_a_rename_and_a_restart();
    void member_marked_from_the_table_and_from_the_comparison_data();
    void member_marked_from_the_table_and_from_the_comparison();
    void marks_are_listed_and_removed_in_the_settings_tab();

private:
    // Photo a as PNG and two JPEGs (one similar group of three contents), photo b as PNG and a
    // JPEG (a second group), all in Fotos.
    void write_photos();
    // The window shows the similar view of Fotos.
    bool scan_similar(MainWindow& window);

    std::unique_ptr<test::WindowSandbox> sandbox_;
    QString folder_;
};

void TestDismissedMarksWindow::init() {
    sandbox_ = std::make_unique<test::WindowSandbox>();
    QVERIFY(sandbox_->valid());
    // Every test starts without marks: the cache is the one of the isolated user folders.
    const QString cache = get_cache_db_path();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(cache + suffix);
    folder_ = sandbox_->root() + QStringLiteral("/Fotos");
    write_photos();
}

void TestDismissedMarksWindow::cleanup() {
    sandbox_.reset();
}

void TestDismissedMarksWindow::write_photos() {
    QVERIFY(QDir().mkpath(folder_));
    const QImage a = fixtures::patterned_image(240, 160, 7);
    QVERIFY(a.save(folder_ + QStringLiteral("/a.png")));
    QVERIFY(a.save(folder_ + QStringLiteral("/a_90.jpg"), "JPEG", 90));
    QVERIFY(a.save(folder_ + QStringLiteral("/a_70.jpg"), "JPEG", 70));
    QImage b = fixtures::patterned_image(240, 160, 7);
    b.invertPixels();
    QVERIFY(b.save(folder_ + QStringLiteral("/b.png")));
    QVERIFY(b.save(folder_ + QStringLiteral("/b_80.jpg"), "JPEG", 80));
}

bool TestDismissedMarksWindow::scan_similar(MainWindow& window) {
    test::analysis_page(window).set_search_focus(ViewMode::similar);
    test::settings_page(window)->add_folder_paths({folder_});
    return rescan(window) && test::analysis_page(window).current_mode() == ViewMode::similar;
}

void TestDismissedMarksWindow::marked_group_stays_away_through_rescans_a_rename_and_a_restart() {
    const QList<QStringList> b_group{{QStringLiteral("b.png"), QStringLiteral("b_80.jpg")}};
    {
        MainWindow window;
        QCOMPARE(dismissed_label(window), QStringLiteral("Als verschieden markiert: 0 Paare"));
        // The button stands in the similar view only, in the place of the exact view's preset button.
        QVERIFY(test::child<QPushButton>(window, "dismiss_pair_button")->isHidden());
        QVERIFY(!test::child<QPushButton>(window, "mark_recommended_button")->isHidden());
        QVERIFY(scan_similar(window));
        QVERIFY(!test::child<QPushButton>(window, "dismiss_pair_button")->isHidden());
        QVERIFY(test::child<QPushButton>(window, "mark_recommended_button")->isHidden());
        QCOMPARE(similar_names(window),
                 (QList<QStringList>{
                     {QStringLiteral("a.png"), QStringLiteral("a_70.jpg"), QStringLiteral("a_90.jpg")},
                     b_group.first()}));
        auto* dismiss = test::child<QPushButton>(window, "dismiss_pair_button");
        const ResultsModel* model = test::child<ResultsModel>(window, "results_model");
        int kept_row = -1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->payload(row).keep && QFileInfo(model->payload(row).path).fileName().startsWith(u'a'))
                kept_row = row;
        QVERIFY(kept_row >= 0);
        select_row(window, kept_row);
        QVERIFY(dismiss->isEnabled());
        dismiss->click();
        QVERIFY(test::wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
        // The kept row marks the whole group: its three pairs, and the group is gone.
        QCOMPARE(similar_names(window), b_group);
        QCOMPARE(test::analysis_page(window).current_groups().size(), 1);
        QCOMPARE(dismissed_label(window), QStringLiteral("Als verschieden markiert: 3 Paare"));
        QVERIFY(test::log_lines(window).contains(
            QStringLiteral("Gruppe 1 als „Kein Duplikat“ markiert: 3 Paare.")));

        for (int round = 0; round < 3; ++round) {
            QVERIFY(rescan(window));
            QCOMPARE(similar_names(window), b_group);
        }
        QVERIFY(QFile::rename(folder_ + QStringLiteral("/a.png"), folder_ + QStringLiteral("/a_neu.png")));
        QVERIFY(rescan(window));
        QCOMPARE(similar_names(window), b_group);
        // The exact view knows nothing of marks.
        QVERIFY(
            QFile::copy(folder_ + QStringLiteral("/a_90.jpg"), folder_ + QStringLiteral("/a_90_kopie.jpg")));
        QVERIFY(rescan(window));
        QCOMPARE(scan_of(window)->exact_groups().size(), 1);
        QVERIFY(QFile::remove(folder_ + QStringLiteral("/a_90_kopie.jpg")));
    }

    // The real program started again: the marks come from the scan cache.
    MainWindow restarted;
    QCOMPARE(dismissed_label(restarted), QStringLiteral("Als verschieden markiert: 3 Paare"));
    QVERIFY(scan_similar(restarted));
    QCOMPARE(similar_names(restarted), b_group);
    // A new similar file still joins the others it is similar to.
    QVERIFY(fixtures::patterned_image(240, 160, 7).save(folder_ + QStringLiteral("/a_80.jpg"), "JPEG", 80));
    QVERIFY(rescan(restarted));
    QCOMPARE(similar_names(restarted),
             (QList<QStringList>{{QStringLiteral("a_70.jpg"), QStringLiteral("a_80.jpg"),
                                  QStringLiteral("a_90.jpg"), QStringLiteral("a_neu.png")},
                                 b_group.first()}));
}

void TestDismissedMarksWindow::member_marked_from_the_table_and_from_the_comparison_data() {
    QTest::addColumn<bool>("comparison");
    QTest::newRow("the table's button") << false;
    QTest::newRow("the comparison view's button") << true;
}

// A member that is not kept is marked against the others of its group only: a group of two is
// gone, the member leaves the group of three and the other two stay together.
void TestDismissedMarksWindow::member_marked_from_the_table_and_from_the_comparison() {
    QFETCH(bool, comparison);
    MainWindow window;
    QVERIFY(scan_similar(window));
    QList<QPointer<ComparisonDialog>> dialogs;
    connect(&test::analysis_page(window), &AnalysisPage::comparison_opened, this,
            [&](ComparisonDialog* dialog) { dialogs << dialog; });
    const auto mark = [&](const QString& name) {
        const int row = row_of(window, name);
        QVERIFY(row >= 0);
        QVERIFY(!test::child<ResultsModel>(window, "results_model")->payload(row).keep);
        select_row(window, row);
        if (!comparison) {
            test::child<QPushButton>(window, "dismiss_pair_button")->click();
        } else {
            test::analysis_page(window).open_comparison();
            QVERIFY(!dialogs.isEmpty() && dialogs.last());
            QCOMPARE(dialogs.last()->shown_row(), row);
            auto* button = test::child<QPushButton>(*dialogs.last(), "comparison_dismiss_button");
            QVERIFY(button->isEnabled());
            button->click();
        }
        QVERIFY(test::wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
    };
    const ResultsModel* model = test::child<ResultsModel>(window, "results_model");
    QString b_member;
    QString a_member;
    for (int row = 0; row < model->rowCount(); ++row) {
        const RowPayload& payload = model->payload(row);
        const QString name = QFileInfo(payload.path).fileName();
        if (!payload.keep && name.startsWith(u'b'))
            b_member = name;
        if (!payload.keep && name.startsWith(u'a'))
            a_member = name;
    }
    mark(b_member);
    QCOMPARE(similar_names(window).size(), 1);
    QCOMPARE(dismissed_label(window), QStringLiteral("Als verschieden markiert: 1 Paar"));
    mark(a_member);
    QCOMPARE(dismissed_label(window), QStringLiteral("Als verschieden markiert: 3 Paare"));
    QStringList rest{QStringLiteral("a.png"), QStringLiteral("a_70.jpg"), QStringLiteral("a_90.jpg")};
    rest.removeOne(a_member);
    QCOMPARE(similar_names(window), QList<QStringList>{rest});
}

void TestDismissedMarksWindow::marks_are_listed_and_removed_in_the_settings_tab() {
    MainWindow window;
    QVERIFY(scan_similar(window));
    const int kept = [&] {
        const ResultsModel* model = test::child<ResultsModel>(window, "results_model");
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->payload(row).keep && QFileInfo(model->payload(row).path).fileName().startsWith(u'b'))
                return row;
        return -1;
    }();
    QVERIFY(kept >= 0);
    select_row(window, kept);
    test::child<QPushButton>(window, "dismiss_pair_button")->click();
    QVERIFY(test::wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
    QCOMPARE(similar_names(window).size(), 1);

    QStringList cells;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<DismissedPairsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* table = test::child<QTableWidget>(*dialog, "dismissed_pairs_table");
        QCOMPARE(table->rowCount(), 1);
        cells << table->item(0, 0)->text() << table->item(0, 1)->text();
        auto* remove = test::child<QPushButton>(*dialog, "dismissed_remove_button");
        QVERIFY(!remove->isEnabled());
        table->selectRow(0);
        remove->click();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(test::child<QLabel>(*dialog, "dismissed_pairs_count_label")->text(),
                 QStringLiteral("Als verschieden markiert: 0 Paare"));
        dialog->accept();
    });
    test::child<QPushButton>(window, "settings_dismissed_button")->click();
    // Each side shows the file of its content where the last scan found it.
    cells.sort();
    QCOMPARE(cells, (QStringList{folder_ + QStringLiteral("/b.png"), folder_ + QStringLiteral("/b_80.jpg")}));
    QCOMPARE(dismissed_label(window), QStringLiteral("Als verschieden markiert: 0 Paare"));
    // Removed, the pair is linked again by the next analysis.
    QVERIFY(test::log_lines(window).contains(
        QStringLiteral("Markierungen geändert. Ähnliche Bilder müssen neu analysiert werden.")));
    QVERIFY(rescan(window));
    QCOMPARE(similar_names(window).size(), 2);

    // A content the last scan did not find is named by its hash.
    QCOMPARE(content_cell_text(QString(64, u'c'), {}),
             QStringLiteral("Im letzten Scan nicht gefunden (SHA-256 cccccccccccc…)"));
}

LICHTSIEB_WINDOW_TEST_MAIN(TestDismissedMarksWindow)
#include "tst_dismissed_marks_window.moc"
