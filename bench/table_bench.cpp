// The results table with a large collection, rendered by the window's own code on an offscreen
// display.
//
//   table_bench N [exact|similar|thumbnails|scroll]
//
// Generates N records in exact groups of two to four files (real SHA-256 digests of the group's
// content), hands them to a window as the results of a scan and renders the chosen view.
// Prints "table: rows=N seconds=S records_rss_mb=R peak_rss_mb=M max_stall_ms=X": R is the
// resident memory once the records and groups exist, before rendering; M the peak while
// rendering (the peak is reset once the records exist); X the longest gap between two turns of
// the event loop while the rows arrive, the last turn included, in which row 0 is selected and
// the preview of a real 24-megapixel JPEG is decoded; batch_stall_ms and last_turn_ms split X into
// the turns that left rows pending and that last one.
//
// "thumbnails" and "scroll" render the exact view, then scroll the table from its first row to its
// last with the PageDown key, one press per turn of the event loop, with the thumbnails ("scroll":
// without them, the same table as the baseline). The rows' files are real photos, a pool of
// THUMBNAIL_POOL files in turn, more than the loader's memory holds, so that pictures are decoded,
// written to the thumbnail cache, dropped and read back from it while the rows go by. Prints
// "table: thumbnails rows=N key_presses=K seconds=S records_rss_mb=R peak_rss_mb=M max_stall_ms=X
// thumbnails_made=T": R the resident memory once the list is drawn, M the peak while scrolling
// (reset once it is drawn), X the longest gap between two turns while scrolling, T the pictures
// that arrived.

#include "analysis/exact_groups.h"
#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "app/thumbnail_feed.h"
#include "app/thumbnail_loader.h"
#include "bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lichtsieb;

using bench::generate_exact_records;
using bench::reset_peak_rss;
using bench::status_mb;

namespace {

// Distinct photos the rows take in turn: about 3100 pictures of 72 × 54 fit into the loader's memory.
constexpr int THUMBNAIL_POOL = 4000;

QStringList write_photo_pool(const QString& folder) {
    QDir().mkpath(folder);
    QStringList paths;
    QImage picture(240, 180, QImage::Format_RGB32);
    for (int i = 0; i < THUMBNAIL_POOL; ++i) {
        picture.fill(QColor::fromHsv(i * 37 % 360, 120 + i % 120, 100 + i % 150));
        for (int y = 0; y < picture.height(); y += 12)
            std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)), picture.width(),
                        qRgb(i % 256, 40, 200));
        const QString path = QStringLiteral("%1/foto_%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        picture.save(path, "JPEG", 85);
        paths.append(path);
    }
    return paths;
}

// Presses PageDown in the table once per turn until its last row is current; prints the line.
int scroll_through(QApplication& app, QTableView& table, ThumbnailLoader* loader, const char* mode) {
    const double drawn_rss = status_mb("VmRSS");
    reset_peak_rss();
    int thumbnails_made = 0;
    if (loader)
        QObject::connect(loader, &ThumbnailLoader::ready, [&] { ++thumbnails_made; });
    table.setFocus();
    table.setCurrentIndex(table.model()->index(0, 0));
    const int last_row = table.model()->rowCount() - 1;
    QElapsedTimer clock;
    QElapsedTimer since_turn;
    qint64 max_stall_ns = 0;
    int presses = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        max_stall_ns = std::max(max_stall_ns, since_turn.nsecsElapsed());
        if (qEnvironmentVariableIsSet("TABLE_BENCH_TRACE") && since_turn.nsecsElapsed() > 30000000)
            std::fprintf(stderr, "stall %.1f ms at row %d\n", double(since_turn.nsecsElapsed()) / 1e6,
                         table.currentIndex().row());
        since_turn.restart();
        if (table.currentIndex().row() >= last_row) {
            app.quit();
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(&table, &press);
        ++presses;
    });
    clock.start();
    since_turn.start();
    probe.start();
    app.exec();
    const int rows_in_view = table.viewport()->height() / std::max(table.rowHeight(0), 1);
    std::printf(
        "table: %s rows=%d rows_in_view=%d key_presses=%d seconds=%.2f records_rss_mb=%.0f peak_rss_mb=%.0f "
        "max_stall_ms=%.1f thumbnails_made=%d thumbnail_memory_mb=%.1f end_rss_mb=%.0f\n",
        mode, table.model()->rowCount(), rows_in_view, presses, double(clock.nsecsElapsed()) / 1e9, drawn_rss,
        status_mb("VmHWM"), double(max_stall_ns) / 1e6, thumbnails_made,
        loader ? double(loader->memory_used()) / 1048576.0 : 0.0, status_mb("VmRSS"));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window must not touch the real user's settings.
    QTemporaryDir home;
    test::isolate_user_folders(home.path());
    QApplication app(argc, argv);

    const qsizetype count = argc > 1 ? std::atoll(argv[1]) : 100000;
    const bool similar = argc > 2 && QByteArray(argv[2]) == "similar";
    const bool thumbnails = argc > 2 && QByteArray(argv[2]) == "thumbnails";
    const bool scroll = thumbnails || (argc > 2 && QByteArray(argv[2]) == "scroll");

    MainWindow window;
    window.resize(1600, 920);
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("tabs"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("main_tab")));
    QApplication::processEvents();
    AnalysisPage& page = *window.findChild<AnalysisPage*>(QStringLiteral("analysis_page"));
    auto* results_model = window.findChild<ResultsModel*>(QStringLiteral("results_model"));

    ImageRecordList records = generate_exact_records(count);
    if (scroll) {
        const QStringList pool = write_photo_pool(home.path() + QStringLiteral("/fotos"));
        for (qsizetype i = 0; i < records.size(); ++i)
            records[i].path = pool[i % pool.size()];
    }
    auto* table = window.findChild<QTableView*>(QStringLiteral("results_table"));
    auto* loader = window.findChild<ThumbnailLoader*>(QStringLiteral("thumbnail_loader"));
    if (scroll && !thumbnails) {
        delete window.findChild<ThumbnailFeed*>(QStringLiteral("thumbnail_feed"));
        results_model->set_thumbnails(nullptr);
        loader = nullptr;
    }
    // Row 0 is selected at the end and its preview decoded: a real 24-megapixel photo.
    const QString photo = home.path() + QStringLiteral("/gross.jpg");
    {
        QImage picture(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x * 255 / 6000, y * 255 / 4000, (x ^ y) & 255);
        }
        picture.save(photo, "JPEG", 90);
    }
    GroupList groups = find_exact_duplicates(records);
    // The first row shown: in both views the group's first member.
    if (!groups.isEmpty())
        groups.first().first().path = photo;
    // The window takes them as after a file operation (and draws them once), the similar groups
    // as the analysis hands them over.
    ScanController* scan = window.findChild<ScanController*>(QStringLiteral("scan_controller"));
    scan->apply_settled(records, groups);
    while (page.is_rendering())
        QCoreApplication::processEvents();
    if (scroll)
        return scroll_through(app, *table, loader, thumbnails ? "thumbnails" : "scroll");
    if (similar)
        scan->on_similar_finished(groups, window.findChild<SettingsPage*>(QStringLiteral("settings_page"))
                                              ->preparation()
                                              .similarity_threshold);
    const double records_rss = status_mb("VmRSS");
    reset_peak_rss();

    // Paints of the table while it fills, to see that it is drawn as rows arrive.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } paint_counter;
    table->viewport()->installEventFilter(&paint_counter);

    QElapsedTimer clock;
    QElapsedTimer since_turn;
    qint64 max_stall_ns = 0;
    qint64 max_batch_stall_ns = 0; // turns that left rows pending
    qint64 last_turn_ns = 0;       // the turn of the last batch, the selection and the preview
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (qEnvironmentVariableIsSet("TABLE_BENCH_TRACE") && since_turn.nsecsElapsed() > 30000000)
            std::fprintf(stderr, "stall %.1f ms at %d rows\n", double(since_turn.nsecsElapsed()) / 1e6,
                         results_model->rowCount());
        max_stall_ns = std::max(max_stall_ns, since_turn.nsecsElapsed());
        if (page.is_rendering())
            max_batch_stall_ns = std::max(max_batch_stall_ns, since_turn.nsecsElapsed());
        else
            last_turn_ns = since_turn.nsecsElapsed();
        since_turn.restart();
        if (!page.is_rendering())
            app.quit();
    });
    clock.start();
    since_turn.start();
    // The view asked for: the similar one as its button shows it, the exact one drawn anew.
    if (similar)
        page.show_similar_groups();
    else
        page.render_current_groups();
    probe.start();
    if (page.is_rendering())
        app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    std::printf("table: rows=%d seconds=%.2f records_rss_mb=%.0f peak_rss_mb=%.0f max_stall_ms=%.1f "
                "batch_stall_ms=%.1f last_turn_ms=%.1f end_rss_mb=%.0f table_paints=%d\n",
                results_model->rowCount(), seconds, records_rss, status_mb("VmHWM"),
                double(max_stall_ns) / 1e6, double(max_batch_stall_ns) / 1e6, double(last_turn_ns) / 1e6,
                status_mb("VmRSS"), paint_counter.paints);
    return 0;
}
