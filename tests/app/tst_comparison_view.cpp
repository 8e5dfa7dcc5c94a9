// The comparison view: the selected file beside its group's kept file, opened from the analysis
// page, with one zoom for both pictures, stepping through the group with the arrow keys, the
// member's tick set through the page with the table's guards, the differences marked and a
// placeholder for a file that cannot be shown.
#include "app/analysis_page.h"
#include "app/comparison_dialog.h"
#include "app/comparison_texts.h"
#include "app/comparison_view.h"
#include "app/comparison_zoom.h"
#include "app/results_model.h"
#include "support/records.h"
#include "support_window_test.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace lichtsieb;

namespace {

// Upper limit in milliseconds for one wait; a wait ends as soon as its condition holds.
constexpr int WAIT_MS = 20000;

// A picture of `size` with a gradient and a frame, so a part of it can be told from another.
bool write_picture(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // Red rises from left to right and green from top to bottom, while blue switches between 0 and
    // 200 in squares of 16 pixels. In a picture 800 wide, x = 400 gives red 400 * 255 / 800 = 127.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x / 16 + y / 16) % 2 * 200));
    }
    return image.save(path, "PNG");
}

// The last number passed on grows with the width, 1800 for 800 pixels and 1400 for 400, so
// pictures of different widths also differ there. The camera is the same for each member and so is
// no difference between them.
ImageRecord member(const QString& path, const char* content, QSize size, quint64 dhash) {
    ImageRecord r = test::similar_record(path, QString::fromLatin1(content), size.width(), size.height(),
                                         test::hex_hash(dhash), 1000 + size.width());
    r.camera_model = QStringLiteral("Canon EOS 5D Mark IV");
    return r;
}

// The comparisons the page opens while it lives.
struct OpenedDialogs {
    // Guarded pointers, because a dialog may be deleted while the list still names it; its entry
    // then reads as null.
    QList<QPointer<ComparisonDialog>> dialogs;
    explicit OpenedDialogs(AnalysisPage& page) {
        QObject::connect(&page, &AnalysisPage::comparison_opened, &page,
                         [this](ComparisonDialog* dialog) { dialogs << dialog; });
    }
};

// A page of its own with `groups` drawn in the view given, waiting until the rows are in.
struct ShownPage {
    std::unique_ptr<AnalysisPage> page;

    ShownPage(const GroupList& groups, bool similar_view, const QStringList& protected_folders = {})
        : page(std::make_unique<AnalysisPage>()) {
        PreparationState preparation;
        preparation.protected_folders = protected_folders;
        page->set_preparation(preparation);
        // The page takes the records as one flat list beside the groups, so the groups are strung
        // together in their order.
        ImageRecordList records;
        for (const Group& group : groups)
            records << group;
        // In the similar view the exact groups stay empty and the groups come in through the
        // similar results. In the exact view they are handed over here and drawn by the explicit
        // call below.
        page->take_results(records, similar_view ? GroupList() : groups);
        if (similar_view)
            page->take_similar_results(groups, true);
        else
            page->render_current_groups();
        page->resize(1400, 900);
        page->show();
    }
    // Waits for the window first and for the end of the drawing second; false when either takes
    // too long. Row numbers and clicks are only meaningful after this returned true.
    bool ready() const {
        return QTest::qWaitForWindowExposed(page.get()) &&
               test::wait_for([this] { return !page->is_rendering(); }, WAIT_MS);
    }
    QTableView* table() const { return test::child<QTableView>(*page, "results_table"); }
    void select(int row) const { table()->selectRow(row); }
    // Opens the comparison on `row` with Return in the table; null when none opened.
    ComparisonDialog* open_on(int row) const {
        // The row is selected before the key because the comparison opens on the selection. The
        // result is read right after the key, so this relies on the page announcing the dialog
        // while it handles the key.
        select(row);
        const OpenedDialogs opened(*page);
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_Return);
        return opened.dialogs.isEmpty() ? nullptr : opened.dialogs.first().data();
    }
};

ComparisonView* kept_view(const ComparisonDialog& dialog) {
    return test::child<ComparisonView>(dialog, "comparison_kept_view");
}
ComparisonView* shown_view(const ComparisonDialog& dialog) {
    return test::child<ComparisonView>(dialog, "comparison_shown_view");
}
// The views may get their pictures some time after the dialog opens, so this keeps the events
// going until both have one; false when either is still empty at the end.
bool pictures_shown(const ComparisonDialog& dialog) {
    return test::wait_for(
        [&] { return kept_view(dialog)->has_picture() && shown_view(dialog)->has_picture(); }, WAIT_MS);
}

// The picture point at the middle of a view, in parts of the picture's width and height.
QPointF middle_point(const ComparisonView& view) {
    // Independent of the view's size and the zoom, so two views can be compared. With 800 × 600
    // fitted into 400 × 400 the drawn rectangle is (0, 50, 400, 300), which gives (200 - 0) / 400
    // = 0.5 and (200 - 50) / 300 = 0.5. Smaller numbers lie further to the left or top.
    const QRectF drawn = view.drawn_rect();
    return {(view.width() / 2.0 - drawn.left()) / drawn.width(),
            (view.height() / 2.0 - drawn.top()) / drawn.height()};
}

void wheel(QWidget* widget, QPoint at, int notches) {
    // Qt counts a wheel's turn in eighths of a degree, and an ordinary notch is 15 degrees, hence
    // 120. The event is sent directly, so it has been handled when this function returns.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class ComparisonViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void zoom_arithmetic_data();
    void zoom_arithmetic();
    void opens_from_the_page_data();
    void opens_from_the_page();
    void linked_zoom_and_pan();
    void arrow_keys_step_through_the_group();
    void tick_reaches_the_table_data();
    void tick_reaches_the_table();
    void differences_marked();
    void unreadable_file_shows_a_placeholder();
    void face_for_further_actions();
    void closes_when_the_table_is_drawn_anew();

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The first `count` of: the kept picture (the largest, first), a smaller copy, a middle one.
    Group pictures(int count) const {
        // The hashes differ from the first one in one bit for the second picture and in two bits
        // for the third. The tests rely on this order: the kept file in row 0, the others after
        // it.
        const Group all{member(path(QStringLiteral("gross.png")), "g", {800, 600}, 0xff00ff00ff00ff00ULL),
                        member(path(QStringLiteral("klein.png")), "k", {400, 300}, 0xff00ff00ff00ff01ULL),
                        member(path(QStringLiteral("mittel.png")), "m", {600, 450}, 0xff00ff00ff00ff03ULL)};
        return all.first(count);
    }
};

void ComparisonViewTest::initTestCase() {
    // Runs once before the other tests, which only read these files. A picture that could not be
    // written stops the run here instead of showing up later as a missing preview.
    QVERIFY(dir_.isValid());
    QVERIFY(write_picture(path(QStringLiteral("gross.png")), QSize(800, 600)));
    QVERIFY(write_picture(path(QStringLiteral("klein.png")), QSize(400, 300)));
    QVERIFY(write_picture(path(QStringLiteral("mittel.png")), QSize(600, 450)));
    QVERIFY(write_picture(path(QStringLiteral("hoch.png")), QSize(300, 600)));
    QVERIFY(write_picture(path(QStringLiteral("zweite.png")), QSize(800, 600)));
    QVERIFY(test::wait_for([] { return true; }));
}

// A picture of 800 × 600 in a view of 400 × 400.
void ComparisonViewTest::zoom_arithmetic_data() {
    // Each row carries a function instead of a finished zoom, so the arithmetic runs inside the
    // test itself.
    QTest::addColumn<std::function<ComparisonZoom()>>("make");
    QTest::addColumn<QRectF>("drawn");
    const QSizeF picture(800, 600);
    const QSizeF view(400, 400);
    using Make = std::function<ComparisonZoom()>;
    // The width limits the fit: 400 / 800 = 0.5 against 400 / 600 = 0.67. The height becomes 300,
    // which leaves (400 - 300) / 2 = 50 above the picture.
    QTest::newRow("fit: whole width, in the middle")
        << Make([] { return fitted_zoom(); }) << QRectF(0, 50, 400, 300);
    // At full size the picture sticks out on all sides: (400 - 800) / 2 = -200 and (400 - 600) / 2
    // = -100.
    QTest::newRow("100 %: the middle of the picture")
        << Make([=] { return actual_size_zoom(fitted_zoom(), picture, view); })
        << QRectF(-200, -100, 800, 600);
    // The fitted picture's corner lies at (0, 50). Holding it there would leave a gap of 50 above
    // a picture that is now higher than the view, so the expected top is 0.
    QTest::newRow("wheel at the top left corner keeps that corner")
        << Make([=] { return zoomed_at(fitted_zoom(), 2.0, QPointF(0, 50), picture, view); })
        << QRectF(0, 0, 800, 600);
    // The point (200, 200) is the middle of both the view and the fitted picture, so doubling
    // gives the same rectangle as the full size above.
    QTest::newRow("wheel at the middle keeps the middle")
        << Make([=] { return zoomed_at(fitted_zoom(), 2.0, QPointF(200, 200), picture, view); })
        << QRectF(-200, -100, 800, 600);
    // Starting from (-200, -100), the drag adds (50, -30), which gives (-150, -130). Neither edge
    // is reached, so nothing is cut off.
    QTest::newRow("a drag moves the picture with the pointer") << Make([=] {
        return panned(actual_size_zoom(fitted_zoom(), picture, view), QPointF(50, -30), picture, view);
    }) << QRectF(-150, -130, 800, 600);
    // Left and top stop at 0, where the picture's edge meets the view's edge; the rest of the drag
    // is dropped.
    QTest::newRow("no drag beyond the picture's edge") << Make([=] {
        return panned(actual_size_zoom(fitted_zoom(), picture, view), QPointF(5000, 5000), picture, view);
    }) << QRectF(0, 0, 800, 600);
    QTest::newRow("no drag while the whole picture is in view")
        << Make([=] { return panned(fitted_zoom(), QPointF(80, 80), picture, view); })
        << QRectF(0, 50, 400, 300);
    // The factor 0.001 is held at 0.25, so 400 × 300 becomes 100 × 75, in the middle at (400 -
    // 100) / 2 = 150 and (400 - 75) / 2 = 162.5.
    QTest::newRow("zoomed out no further than a quarter of the fit")
        << Make([=] { return zoomed_at(fitted_zoom(), 0.001, QPointF(200, 200), picture, view); })
        << QRectF(150, 162.5, 100, 75);
}

void ComparisonViewTest::zoom_arithmetic() {
    QFETCH(std::function<ComparisonZoom()>, make);
    QFETCH(QRectF, drawn);
    // The two sizes must be the same as those in the data function, since the expected rectangles
    // were worked out for them.
    const QRectF got = picture_rect(make(), QSizeF(800, 600), QSizeF(400, 400));
    QVERIFY2(
        std::abs(got.left() - drawn.left()) < 1e-6 && std::abs(got.top() - drawn.top()) < 1e-6 &&
            std::abs(got.width() - drawn.width()) < 1e-6 && std::abs(got.height() - drawn.height()) < 1e-6,
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())));
}

// However it is opened, it shows the selected row beside the group's kept file; on the kept row,
// the group's first other member.
void ComparisonViewTest::opens_from_the_page_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("shown");
    QTest::newRow("Vergleichen on a member") << QStringLiteral("button") << 2 << 2;
    QTest::newRow("double click on a member") << QStringLiteral("double click") << 2 << 2;
    QTest::newRow("Return on a member") << QStringLiteral("return") << 1 << 1;
    QTest::newRow("Enter on a member") << QStringLiteral("enter") << 2 << 2;
    // The kept file cannot be compared with itself, so selecting row 0 has to show row 1.
    QTest::newRow("Return on the kept file") << QStringLiteral("return") << 0 << 1;
}

void ComparisonViewTest::opens_from_the_page() {
    QFETCH(QString, way);
    QFETCH(int, selected);
    QFETCH(int, shown);
    // The largest picture is the kept one and stands first.
    const Group group = pictures(3);
    ShownPage shown_page({group}, true);
    QVERIFY(shown_page.ready());
    // The expected rows hold only if the kept file is in row 0, so this is checked before anything
    // is opened.
    QVERIFY(shown_page.page->row_plan().is_keep(0));
    shown_page.select(selected);
    const OpenedDialogs opened(*shown_page.page);
    QTableView* table = shown_page.table();
    table->setFocus();
    if (way == QLatin1String("button")) {
        auto* button = test::child<QPushButton>(*shown_page.page, "compare_button");
        QVERIFY(button->isEnabled());
        button->click();
    } else if (way == QLatin1String("double click")) {
        // The rectangle is in the coordinates of the table's viewport, so the clicks have to go to
        // the viewport; sent to the table they would be off by its headers.
        const QRect cell = table->visualRect(shown_page.page->findChild<ResultsModel*>()->index(selected, 4));
        // A user's double click begins with a single one, which must not open a dialog of its own.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    } else {
        QTest::keyClick(table, way == QLatin1String("return") ? Qt::Key_Return : Qt::Key_Enter);
    }
    // Exactly one dialog: none means that this way does not work, two that one action was handled
    // twice.
    QCOMPARE(opened.dialogs.size(), 1);
    ComparisonDialog* dialog = opened.dialogs.first();
    QVERIFY(dialog);
    QCOMPARE(dialog->kept_row(), 0);
    QCOMPARE(dialog->shown_row(), shown);
    // The kept row 0 is not among the rows that can be stepped through.
    QCOMPARE(dialog->member_rows(), (QList<int>{1, 2}));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Vergleichen — Gruppe 1"));
    dialog->close();
}

void ComparisonViewTest::linked_zoom_and_pan() {
    // Both pictures have the proportions 4:3, so the same zoom shows the same part in each
    // although one has half the width.
    const Group group = pictures(2);
    ShownPage shown_page({group}, true);
    QVERIFY(shown_page.ready());
    ComparisonDialog* dialog = shown_page.open_on(1);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(pictures_shown(*dialog));
    ComparisonView* kept = kept_view(*dialog);
    ComparisonView* other = shown_view(*dialog);
    // Fitted, each picture lies whole in its view.
    QVERIFY(QRectF(kept->rect()).contains(kept->drawn_rect().adjusted(1, 1, -1, -1)));
    // The rectangle is drawn in by one pixel on each side, so rounding at the edge does not fail
    // the check.
    QVERIFY(QRectF(other->rect()).contains(other->drawn_rect().adjusted(1, 1, -1, -1)));

    // The wheel over one zooms both, about the same point of the scene.
    wheel(other, QPoint(other->width() / 4, other->height() / 4), 3);
    QVERIFY(dialog->zoom().magnification > 1.9);
    QCOMPARE(kept->zoom(), other->zoom());
    // The views may differ in width, so the picture's width is compared in parts of its own view.
    QCOMPARE(kept->drawn_rect().width() / kept->width(), other->drawn_rect().width() / other->width());
    // The wheel turned at a quarter of the view's width and height, so the picture's upper left
    // part grew towards the middle. The point there moved from about 0.5 to below 0.45 in both
    // directions.
    const QPointF before = middle_point(*kept);
    QVERIFY(before.x() < 0.45 && before.y() < 0.45);

    // A drag on the other moves both the same part of their picture.
    QTest::mousePress(kept, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    // The pointer goes 40 to the left and 30 up. The picture follows, so the middle of the view
    // now shows a point further right and further down.
    QTest::mouseMove(kept, QPoint(160, 170));
    QTest::mouseRelease(kept, Qt::LeftButton, Qt::NoModifier, QPoint(160, 170));
    const QPointF kept_after = middle_point(*kept);
    const QPointF other_after = middle_point(*other);
    QVERIFY(kept_after.x() > before.x() && kept_after.y() > before.y());
    QVERIFY(std::abs(kept_after.x() - other_after.x()) < 1e-6 &&
            std::abs(kept_after.y() - other_after.y()) < 1e-6);

    // 100 %: the kept file's pixels one to one; the smaller copy beside it shows the same part.
    test::child<QPushButton>(*dialog, "comparison_actual_size_button")->click();
    // The percentage refers to the kept file's own pixels: 800 of them are drawn 800 wide.
    QCOMPARE(kept->zoom_percent(), 100);
    QCOMPARE(kept->drawn_rect().width(), 800.0);
    // The copy has only 400 pixels in its width, so to show the same part it has to be drawn
    // larger than its own full size.
    QCOMPARE(other->drawn_rect().width() / other->width(), kept->drawn_rect().width() / kept->width());
    QCOMPARE(kept->zoom(), other->zoom());

    // "Einpassen" brings both back to the whole picture.
    test::child<QPushButton>(*dialog, "comparison_fit_button")->click();
    QCOMPARE(dialog->zoom(), fitted_zoom());
    QCOMPARE(kept->zoom(), fitted_zoom());
    QCOMPARE(other->zoom(), fitted_zoom());
    dialog->close();
}

void ComparisonViewTest::arrow_keys_step_through_the_group() {
    const Group group =
        pictures(3) << member(path(QStringLiteral("hoch.png")), "h", {300, 600}, 0xff00ff00ff00ff07ULL);
    // A second group follows in rows 4 and 5, so a step beyond row 3 would have somewhere to go
    // and be noticed.
    const Group second{member(path(QStringLiteral("zweite.png")), "z", {800, 600}, 0x0f0f0f0f0f0f0f0fULL),
                       member(path(QStringLiteral("zweite.png")) + QStringLiteral(".kopie"), "y", {800, 600},
                              0x0f0f0f0f0f0f0f0eULL)};
    ShownPage shown_page({group, second}, true);
    QVERIFY(shown_page.ready());
    ComparisonDialog* dialog = shown_page.open_on(2);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Connected after the dialog has opened, so only the steps made from here on are counted, not
    // the first row shown.
    QSignalSpy changed(dialog, &ComparisonDialog::shown_row_changed);
    auto* position = test::child<QLabel>(*dialog, "comparison_position_label");
    auto* previous = test::child<QPushButton>(*dialog, "comparison_previous_button");
    auto* next = test::child<QPushButton>(*dialog, "comparison_next_button");
    // The count leaves out the kept file: of rows 1 to 3, row 2 is the second of three.
    QCOMPARE(position->text(), QStringLiteral("Gruppe 1 — Bild 2 von 3 neben der behaltenen Datei"));
    // The keys step also while the tick box has the focus.
    test::child<QCheckBox>(*dialog, "comparison_tick")->setFocus();

    // Each entry gives the state after its key, starting from row 2. Right and Down go forward,
    // Left and Up go back, and the button for a direction is off once that end is reached.
    const struct {
        Qt::Key key;
        int row;
        bool previous_enabled;
        bool next_enabled;
    } steps[] = {
        {Qt::Key_Right, 3, true, false},
        {Qt::Key_Right, 3, true, false}, // the last member: it stays, and
                                         // does not reach the next group
        {Qt::Key_Down, 3, true, false},
        {Qt::Key_Left, 2, true, true},
        {Qt::Key_Up, 1, false, true},
        {Qt::Key_Left, 1, false, true}, // the first: the kept file is not stepped onto
        {Qt::Key_Down, 2, true, true},
    };
    for (const auto& step : steps) {
        QTest::keyClick(dialog, step.key);
        QCOMPARE(dialog->shown_row(), step.row);
        QCOMPARE(dialog->kept_row(), 0);
        QCOMPARE(previous->isEnabled(), step.previous_enabled);
        QCOMPARE(next->isEnabled(), step.next_enabled);
    }
    QCOMPARE(position->text(), QStringLiteral("Gruppe 1 — Bild 2 von 3 neben der behaltenen Datei"));
    QCOMPARE(test::child<QLabel>(*dialog, "comparison_shown_title")->text(), QStringLiteral("mittel.png"));
    // One signal per member shown, none for a key at an end.
    QList<int> rows;
    for (const QList<QVariant>& signal : changed)
        rows << signal.first().toInt();
    // The seven keys lead to rows 3, 3, 3, 2, 1, 1, 2. The three that change nothing give no
    // signal, so four remain.
    QCOMPARE(rows, (QList<int>{3, 2, 1, 2}));
    QVERIFY(pictures_shown(*dialog));
    // Row 2 is the middle picture. Its size shows that the view ended with the file it names and
    // not with one passed on the way.
    QCOMPARE(shown_view(*dialog)->picture_size(), QSizeF(600, 450));
    dialog->close();
}

// Rows of a group of four in the exact view: the kept file in the protected folder, a copy there
// too, a second link to the kept file, and a plain copy.
void ComparisonViewTest::tick_reaches_the_table_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tickable");
    QTest::addColumn<QString>("note");
    QTest::newRow("plain copy") << QStringLiteral("kopie.png") << true << QString();
    QTest::newRow("copy in a protected folder")
        << QStringLiteral("a.png") << false << QStringLiteral("Behalten, weil in einem geschützten Ordner");
    QTest::newRow("the kept file reached twice")
        << QStringLiteral("link.png") << false
        << QStringLiteral("Dieselbe Datei wie die behaltene — wird nicht verarbeitet");
}

void ComparisonViewTest::tick_reaches_the_table() {
    QFETCH(QString, name);
    QFETCH(bool, tickable);
    QFETCH(QString, note);
    const QString protected_folder = dir_.filePath(QStringLiteral("geschuetzt"));
    // Of two protected copies the greater path is kept.
    ImageRecord kept = test::record(protected_folder + QStringLiteral("/b.png"), QStringLiteral("x"));
    // The same identity is given to `link` below. That, and not the path, is what makes the two
    // count as one file.
    kept.identity = FileIdentity{7, 70};
    ImageRecord protected_copy =
        test::record(protected_folder + QStringLiteral("/a.png"), QStringLiteral("x"));
    ImageRecord link = test::record(dir_.filePath(QStringLiteral("link.png")), QStringLiteral("x"));
    link.identity = FileIdentity{7, 70};
    ImageRecord copy = test::record(dir_.filePath(QStringLiteral("kopie.png")), QStringLiteral("x"));
    // The group is handed over with the kept file first, but the test looks rows up by name and so
    // does not depend on where the table puts them.
    ShownPage shown_page({Group{kept, protected_copy, link, copy}}, false, {protected_folder});
    QVERIFY(shown_page.ready());
    const RowPlan& plan = shown_page.page->row_plan();
    const auto row_named = [&](const QString& file) {
        for (int row = 0; row < plan.total_rows(); ++row) {
            // The slash in front makes the whole file name match, so "a.png" does not also find a
            // name that merely ends in it.
            if (plan.record(row).path.endsWith(QLatin1Char('/') + file))
                return row;
        }
        return -1;
    };
    const int kept_row = row_named(QStringLiteral("b.png"));
    const int row = row_named(name);
    // Makes sure that each of the three rows is in the state its guard is about; otherwise a
    // refused tick could have another cause.
    QVERIFY(plan.is_keep(kept_row));
    QVERIFY(plan.is_protected(row_named(QStringLiteral("a.png"))));
    QVERIFY(plan.is_same_file_as_keep(row_named(QStringLiteral("link.png"))));

    // Preset of the exact view: only the plain copy is ticked. Untick it first, to tick it here.
    if (tickable)
        QVERIFY(shown_page.page->set_row_checked(row, false));
    // All rows of the test start unticked, so a tick found later can only come from the actions
    // below.
    const bool before = shown_page.page->row_checked(row);
    QVERIFY(!before);
    ComparisonDialog* dialog = shown_page.open_on(row);
    QVERIFY(dialog);
    QCOMPARE(dialog->shown_row(), row);
    auto* tick = test::child<QCheckBox>(*dialog, "comparison_tick");
    QCOMPARE(tick->isEnabled(), tickable);
    QCOMPARE(test::child<QLabel>(*dialog, "comparison_tick_note")->text(), note);
    QAbstractItemModel* model = shown_page.table()->model();
    // The table is asked through its model, so the check covers what the table shows and not only
    // the dialog's own box.
    const QModelIndex cell = model->index(row, ResultsModel::TICK_COLUMN);

    // As a user clicks it (a disabled box takes no click), and as the page's face is asked.
    QTest::mouseClick(tick, Qt::LeftButton, Qt::NoModifier, QPoint(8, tick->height() / 2));
    // For the plain copy the click has ticked the row. For the other two the box is disabled, and
    // the row must still be unticked.
    QCOMPARE(model->data(cell, Qt::CheckStateRole).toInt(), int(tickable ? Qt::Checked : Qt::Unchecked));
    QCOMPARE(shown_page.page->get_checked_paths().contains(plan.record(row).path), tickable);
    QCOMPARE(tick->isChecked(), tickable);
    // The return value says whether the page accepts the tick. The plain copy is already ticked
    // here and still gives true, while the guarded rows give false and stay as they are.
    QCOMPARE(shown_page.page->set_row_checked(row, true), tickable);
    QCOMPARE(model->data(cell, Qt::CheckStateRole).toInt(), int(tickable ? Qt::Checked : Qt::Unchecked));
    if (tickable) {
        // The second click takes the tick back, so the way from the dialog to the table is checked
        // in both directions.
        tick->click();
        QCOMPARE(model->data(cell, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!shown_page.page->get_checked_paths().contains(plan.record(row).path));
    }
    // The kept file stays as the table has it, whatever the dialog did.
    QCOMPARE(dialog->kept_row(), kept_row);
    QVERIFY(!shown_page.page->row_checked(kept_row));
    dialog->close();
}

void ComparisonViewTest::differences_marked() {
    ImageRecord kept = member(path(QStringLiteral("gross.png")), "g", {800, 600}, 0xff00ff00ff00ff00ULL);
    kept.exif_datetime = QStringLiteral("2023:07:14 18:30:10");
    ImageRecord copy = member(path(QStringLiteral("klein.png")), "k", {400, 300}, 0xff00ff00ff00ff01ULL);
    // Camera and date agree on purpose: equal facts have to appear without the mark, while
    // resolution, size and path differ.
    copy.exif_datetime = kept.exif_datetime;
    ShownPage shown_page({Group{kept, copy}}, true);
    QVERIFY(shown_page.ready());
    ComparisonDialog* dialog = shown_page.open_on(1);
    QVERIFY(dialog);
    // Both sides are read with the same expectations, because a difference has to be marked on the
    // kept file as well as on the copy.
    for (const char* name : {"comparison_kept_facts", "comparison_shown_facts"}) {
        auto* facts = test::child<QLabel>(*dialog, name);
        QTextDocument document;
        document.setHtml(facts->text());
        // Splits at a newline and at Unicode's line separator, so a line break in the label counts
        // whichever of the two it comes out as.
        const QStringList lines =
            document.toPlainText().split(QRegularExpression(QStringLiteral("[\\n\\x{2028}]")));
        // Marked by a sign in the text, not by colour alone.
        QStringList marked;
        for (const QString& line : lines) {
            // Keeps the part before the first colon, so a line such as "≠ Auflösung: 800 x 600"
            // becomes "≠ Auflösung" and the check does not depend on the values.
            if (line.startsWith(difference_mark()))
                marked << line.section(QLatin1Char(':'), 0, 0);
        }
        QCOMPARE(marked, (QStringList{QStringLiteral("≠ Auflösung"), QStringLiteral("≠ Größe"),
                                      QStringLiteral("≠ Pfad")}));
        QVERIFY(lines.contains(QStringLiteral("Kamera: Canon EOS 5D Mark IV")));
        QVERIFY(lines.contains(QStringLiteral("EXIF-Datum: 2023:07:14 18:30:10")));
    }
    QVERIFY(
        test::child<QLabel>(*dialog, "comparison_kept_facts")->text().contains(QStringLiteral("800 x 600")));
    QVERIFY(
        test::child<QLabel>(*dialog, "comparison_shown_facts")->text().contains(QStringLiteral("400 x 300")));
    // The two hashes end in 00 and 01 and are otherwise equal, so they differ in one bit.
    QCOMPARE(test::child<QLabel>(*dialog, "comparison_match_label")->text(),
             QStringLiteral("Zur empfohlenen Datei: dHash-Distanz 1"));
    QVERIFY(test::child<QLabel>(*dialog, "comparison_legend")->text().startsWith(difference_legend()));
    dialog->close();
}

void ComparisonViewTest::unreadable_file_shows_a_placeholder() {
    const QString broken = path(QStringLiteral("kaputt.png"));
    {
        // The inner block closes the file, so its content is written out before the page reads it.
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file begins with the signature of a PNG, but no picture data follows: it looks like
        // a picture and still cannot be decoded.
        file.write("\x89PNG\r\n\x1a\n kaputt");
    }
    // Row 1 is a file that exists but is damaged, row 2 one that was not written at all; both have
    // to end in the same placeholder.
    const Group group{pictures(1).first(), member(broken, "b", {400, 300}, 0xff00ff00ff00ff01ULL),
                      member(path(QStringLiteral("fehlt.png")), "f", {400, 300}, 0xff00ff00ff00ff02ULL)};
    ShownPage shown_page({group}, true);
    QVERIFY(shown_page.ready());
    ComparisonDialog* dialog = shown_page.open_on(1);
    QVERIFY(dialog);
    QCOMPARE(dialog->kept_row(), 0);
    // The first pass looks at row 1 and then steps on, the second looks at row 2. Its key at the
    // end finds no further member, so row 2 is still shown afterwards.
    for (int step = 0; step < 2; ++step) {
        QVERIFY(test::wait_for(
            [&] { return shown_view(*dialog)->text() == QStringLiteral("Keine Vorschau verfügbar"); },
            WAIT_MS));
        QVERIFY(!shown_view(*dialog)->has_picture());
        QVERIFY(test::wait_for([&] { return kept_view(*dialog)->has_picture(); }, WAIT_MS));
        // The zoom works on the one picture there is.
        test::child<QPushButton>(*dialog, "comparison_actual_size_button")->click();
        // The percentage comes from the kept file, so it can be given although the other side has
        // no picture.
        QCOMPARE(kept_view(*dialog)->zoom_percent(), 100);
        test::child<QPushButton>(*dialog, "comparison_fit_button")->click();
        QTest::keyClick(dialog, Qt::Key_Right);
    }
    QCOMPARE(dialog->shown_row(), 2);
    dialog->close();
}

// What another action on the member shown needs: a button in the dialog's row and the row shown.
void ComparisonViewTest::face_for_further_actions() {
    const Group group = pictures(3);
    ShownPage shown_page({group}, true);
    QVERIFY(shown_page.ready());
    QList<int> clicked_on;
    // The button is added in answer to the page's signal, the moment at which other code gets hold
    // of a newly opened dialog.
    connect(shown_page.page.get(), &AnalysisPage::comparison_opened, this, [&](ComparisonDialog* dialog) {
        QPushButton* button =
            dialog->add_action_button(QStringLiteral("Weitere Aktion"), QStringLiteral("extra"));
        // The row is asked for at the click and not when the button is made. This is why the same
        // button gives 1 first and 2 after the step.
        connect(button, &QPushButton::clicked, dialog,
                [&clicked_on, dialog] { clicked_on << dialog->shown_row(); });
    });
    ComparisonDialog* dialog = shown_page.open_on(1);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* extra = test::child<QPushButton>(*dialog, "extra");
    QVERIFY(extra->isVisible());
    extra->click();
    QTest::keyClick(dialog, Qt::Key_Right);
    extra->click();
    QCOMPARE(clicked_on, (QList<int>{1, 2}));
    dialog->close();
}

void ComparisonViewTest::closes_when_the_table_is_drawn_anew() {
    const Group group = pictures(2);
    ShownPage shown_page({group}, true);
    QVERIFY(shown_page.ready());
    // The guarded pointer becomes null only when the dialog is destroyed, so the wait below does
    // not accept one that is merely hidden.
    QPointer<ComparisonDialog> dialog = shown_page.open_on(1);
    QVERIFY(dialog);
    // Drawing anew can give the rows other files, and the dialog refers to its files by row
    // number.
    shown_page.page->render_current_groups();
    QVERIFY(test::wait_for([&] { return dialog.isNull(); }, WAIT_MS));
    // While the table is drawn, nothing opens.
    shown_page.page->render_current_groups();
    // No events run between the call and this check, so the drawing is still going on. The next
    // two checks depend on that.
    QVERIFY(shown_page.page->is_rendering());
    // The selection and the key are the same as when a dialog opened before; only the drawing in
    // progress makes the difference.
    QVERIFY(!shown_page.open_on(0));
    QVERIFY(!test::child<QPushButton>(*shown_page.page, "compare_button")->isEnabled());
}

LICHTSIEB_WINDOW_TEST_MAIN(ComparisonViewTest)
#include "tst_comparison_view.moc"
