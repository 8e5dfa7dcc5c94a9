// The thumbnails of the results table: what a cell shows for a readable and an unreadable file,
// the memory bound, the decodes asked for (the rows in view and a few screens around, wishes
// that were replaced dropped), the row height left alone, and the pictures in the real window.
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "app/thumbnail_feed.h"
#include "app/thumbnail_loader.h"
#include "support/records.h"
#include "support_window_test.h"
#include "tests/catalogue/image_fixtures.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace lichtsieb;

namespace {

constexpr int WAIT_MS = 20000;

// Groups of two, one per path, in order: row r shows paths[r].
GroupList pairs_of(const QStringList& paths) {
    GroupList groups;
    for (qsizetype i = 0; i + 1 < paths.size(); i += 2)
        groups.append(
            {test::record(paths[i], QString::number(i)), test::record(paths[i + 1], QString::number(i))});
    return groups;
}

QImage decoration_of(const ResultsModel& model, int row, int side) {
    const QVariant value = model.index(row, ResultsModel::FILE_NAME_COLUMN).data(Qt::DecorationRole);
    if (!value.canConvert<QIcon>())
        return {};
    return value.value<QIcon>().pixmap(QSize(side, side)).toImage();
}

QString write_photo(const QString& folder, const QString& name, QColor colour, QSize size = QSize(400, 300)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + u'/' + name;
    return image.save(path, "JPEG", 90) ? path : QString();
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT

private slots:
    void unreadable_file_shows_placeholder_data();
    void unreadable_file_shows_placeholder();
    void memory_stays_within_bound();
    void replaced_wishes_are_dropped();
    void only_rows_in_view_and_around_are_decoded();
    void held_key_keeps_asking();
    void pictures_fit_the_row_height_data();
    void pictures_fit_the_row_height();
    void window_shows_thumbnails();
};

void TestThumbnails::unreadable_file_shows_placeholder_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("text named like a photo") << QByteArray("nur Text");
    QTest::newRow("JPEG cut after its start") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
}

// A cell of a file that cannot be read shows the neutral frame, one of a photo its picture.
void TestThumbnails::unreadable_file_shows_placeholder() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/kaputt.jpg");
    if (!content.isNull())
        QVERIFY(fixtures::write_file(broken, content));
    const QString photo = write_photo(dir.path(), QStringLiteral("gut.jpg"), Qt::darkGreen);
    QVERIFY(!photo.isEmpty());

    ResultsModel model;
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/cache/thumbnails/normal")));
    model.set_thumbnails(&loader);
    model.start(pairs_of({broken, photo}), true, 6);
    model.append_rows(2);
    const int side = THUMBNAIL_SIZE;
    // Nothing but room while nothing is decoded.
    QCOMPARE(decoration_of(model, 0, side), loader.blank().toImage());
    loader.set_wanted({broken, photo});
    QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), WAIT_MS);

    const QImage placeholder = loader.placeholder().toImage();
    QCOMPARE(decoration_of(model, 0, side), placeholder);
    const QImage picture = decoration_of(model, 1, side);
    QVERIFY(picture != placeholder);
    ThumbnailLoader::State state = ThumbnailLoader::State::Absent;
    QCOMPARE(loader.picture(photo, &state).size(), QSize(72, 54));
    QCOMPARE(state, ThumbnailLoader::State::Ready);
    QVERIFY(loader.picture(broken, &state).isNull());
    QCOMPARE(state, ThumbnailLoader::State::Unreadable);
}

// However many photos pass through, the pixmaps held stay within the loader's bound.
void TestThumbnails::memory_stays_within_bound() {
    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < 24; ++i)
        photos.append(
            write_photo(dir.path(), QStringLiteral("foto_%1.jpg").arg(i), QColor::fromHsv(i * 15, 200, 200)));
    // Room for five 72 × 54 pictures.
    const qint64 bound = 5 * 72 * 54 * 4;
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/cache/thumbnails/normal")), bound);
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    loader.set_wanted(photos);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), WAIT_MS);
    QCOMPARE(ready.size(), photos.size());
    QVERIFY(loader.memory_used() <= bound);
    int kept = 0;
    for (const QString& photo : photos)
        kept += loader.picture(photo).isNull() ? 0 : 1;
    QCOMPARE(kept, 5);
}

// A wish replaced before its decodes began never reaches the decoder.
void TestThumbnails::replaced_wishes_are_dropped() {
    QStringList scrolled_away;
    QStringList in_view;
    for (int i = 0; i < 50; ++i) {
        scrolled_away.append(QStringLiteral("/nirgends/alt_%1.jpg").arg(i));
        in_view.append(QStringLiteral("/nirgends/neu_%1.jpg").arg(i));
    }
    QTemporaryDir dir;
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/normal")));
    QSignalSpy started(&loader, &ThumbnailLoader::decode_started);
    loader.set_wanted(scrolled_away);
    loader.set_wanted(in_view);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), WAIT_MS);
    int old_started = 0;
    QSet<QString> seen;
    for (const QList<QVariant>& call : started) {
        const QString path = call.at(0).toString();
        QVERIFY2(!seen.contains(path), qPrintable(path));
        seen.insert(path);
        old_started += path.contains(QStringLiteral("/alt_")) ? 1 : 0;
    }
    // Only those that had begun before the new wish came: at most one per decoding thread.
    QVERIFY2(old_started <= 2, qPrintable(QString::number(old_started)));
    for (const QString& path : in_view)
        QVERIFY2(seen.contains(path), qPrintable(path));
}

// Of a long list, only the rows in view and the screens around them are decoded, before and
// after a jump into the middle.
void TestThumbnails::only_rows_in_view_and_around_are_decoded() {
    constexpr int ROWS = 4000;
    QStringList paths;
    for (int i = 0; i < ROWS; ++i)
        paths.append(QStringLiteral("/nirgends/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
    QTemporaryDir dir;
    QTableView table;
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(40);
    ResultsModel model;
    table.setModel(&model);
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/normal")));
    new ThumbnailFeed(&table, &model, &loader);
    QSignalSpy started(&loader, &ThumbnailLoader::decode_started);
    table.resize(700, 400);
    table.show();
    model.start(pairs_of(paths), false, 6);
    model.append_rows(ROWS);

    for (const int target : {0, 2500}) {
        started.clear();
        table.scrollTo(model.index(target, 0), QAbstractItemView::PositionAtTop);
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty() && !loader.busy(), WAIT_MS);
        const int first = table.rowAt(0);
        const int last = table.rowAt(table.viewport()->height() - 1);
        QVERIFY(first >= 0 && last >= first);
        const int screen = last - first + 1;
        QSet<int> rows;
        for (const QList<QVariant>& call : started)
            rows.insert(paths.indexOf(call.at(0).toString()));
        for (int row = first; row <= last; ++row)
            QVERIFY2(rows.contains(row), qPrintable(QString::number(row)));
        for (const int row : rows)
            QVERIFY2(row >= first - ThumbnailFeed::SCREENS_ABOVE * screen &&
                         row <= last + ThumbnailFeed::SCREENS_BELOW * screen,
                     qPrintable(QStringLiteral("%1 of %2..%3").arg(row).arg(first).arg(last)));
    }
}

// PageDown held down moves the rows in view every turn; the pictures of the rows passed are asked
// for meanwhile, not only once the key is let go.
void TestThumbnails::held_key_keeps_asking() {
    constexpr int ROWS = 4000;
    constexpr int PRESSES = 120;
    QStringList paths;
    for (int i = 0; i < ROWS; ++i)
        paths.append(QStringLiteral("/nirgends/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
    QTemporaryDir dir;
    QTableView table;
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(40);
    ResultsModel model;
    table.setModel(&model);
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/normal")));
    new ThumbnailFeed(&table, &model, &loader);
    table.resize(700, 400);
    table.show();
    model.start(pairs_of(paths), false, 6);
    model.append_rows(ROWS);
    table.setCurrentIndex(model.index(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), WAIT_MS);

    QSignalSpy started(&loader, &ThumbnailLoader::decode_started);
    // One press per turn of a running event loop, as a key's repeat comes in a busy window.
    int presses = 0;
    QEventLoop holding;
    QTimer key;
    key.setInterval(0);
    connect(&key, &QTimer::timeout, this, [&] {
        QTest::keyClick(&table, Qt::Key_PageDown);
        if (++presses == PRESSES)
            holding.quit();
    });
    key.start();
    holding.exec();
    key.stop();
    const int reached = table.rowAt(0);
    QVERIFY(reached > ROWS / 4);
    int furthest = -1;
    for (const QList<QVariant>& call : started)
        furthest = std::max(furthest, int(paths.indexOf(call.at(0).toString())));
    // Far past the first screens: the wishes followed the key.
    QVERIFY2(furthest > reached / 2, qPrintable(QStringLiteral("%1 of %2").arg(furthest).arg(reached)));
}

void TestThumbnails::pictures_fit_the_row_height_data() {
    QTest::addColumn<int>("row_height");
    QTest::addColumn<int>("side");
    QTest::newRow("low rows") << 32 << 28;
    QTest::newRow("rows higher than a thumbnail") << 100 << THUMBNAIL_SIZE;
}

// The pictures take the height the rows have, at most THUMBNAIL_SIZE; the rows keep theirs.
void TestThumbnails::pictures_fit_the_row_height() {
    QFETCH(int, row_height);
    QFETCH(int, side);
    QTemporaryDir dir;
    const QString photo = write_photo(dir.path(), QStringLiteral("hoch.jpg"), Qt::darkBlue, QSize(300, 600));
    QTableView table;
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(row_height);
    ResultsModel model;
    table.setModel(&model);
    ThumbnailLoader loader(ThumbnailCache(dir.path() + QStringLiteral("/normal")));
    new ThumbnailFeed(&table, &model, &loader);
    table.resize(600, 300);
    table.show();
    model.start(pairs_of({photo, photo + QStringLiteral(".fehlt")}), false, 6);
    model.append_rows(2);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.picture(photo).isNull(), WAIT_MS);
    QCOMPARE(table.iconSize(), QSize(side, side));
    QCOMPARE(loader.picture(photo).size(), QSize(side / 2, side));
    QCOMPARE(loader.placeholder().size(), QSize(side, side));
    QCOMPARE(table.rowHeight(0), row_height);
    QCOMPARE(table.rowHeight(1), row_height);
}

// The real window's table shows the photos' pictures once the rows are drawn, and their entries
// land in the desktop's thumbnail cache.
void TestThumbnails::window_shows_thumbnails() {
    test::WindowSandbox sandbox;
    QVERIFY(sandbox.valid());
    const QString first = write_photo(sandbox.root(), QStringLiteral("eins.jpg"), Qt::red);
    const QString second = write_photo(sandbox.root(), QStringLiteral("zwei.jpg"), Qt::red);
    MainWindow window;
    window.resize(1600, 920);
    window.show();
    ImageRecordList records{test::record(first, QStringLiteral("rot")),
                            test::record(second, QStringLiteral("rot"))};
    test::child<ScanController>(window, "scan_controller")->apply_settled(records, pairs_of({first, second}));
    auto* model = test::child<ResultsModel>(window, "results_model");
    auto* loader = test::child<ThumbnailLoader>(window, "thumbnail_loader");
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == 2 && !loader->picture(first).isNull() &&
                                 !loader->picture(second).isNull(),
                             WAIT_MS);
    const QImage shown =
        decoration_of(*model, 0, test::child<QTableView>(window, "results_table")->iconSize().width());
    QVERIFY(!shown.isNull());
    QVERIFY(shown != loader->placeholder().toImage());
    QVERIFY(QFileInfo::exists(ThumbnailCache().entry_path(thumbnail_file_uri(first))));
}

LICHTSIEB_WINDOW_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
