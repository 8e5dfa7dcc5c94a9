// Processing many marked files: the look at the disk before the confirmation (on its own
// thread), the longest stall of the GUI thread from the click to the question, the record update
// after a run and one log call for many lines.
//
//   processing_bench [N]   N records in groups of two, one of each ticked (default 200000)
//
// Prints: processing: records=N plan_s=S max_stall_ms=X update_ms=U log_100000_lines_ms=L
#include "analysis/exact_groups.h"
#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/processing_controller.h"
#include "app/scan_controller.h"
#include "catalogue/paths.h"
#include "catalogue/sha256.h"
#include "disposal/delete_worker.h"
#include "review/processing_plan.h"
#include "tests/support/user_folders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace lichtsieb;

int main(int argc, char* argv[]) {
    // The window must not touch the real user's settings.
    QTemporaryDir home;
    test::isolate_user_folders(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200000;
    QTemporaryDir dir;
    const QString root = normalize_path(dir.path());

    ImageRecordList records;
    records.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        ImageRecord record;
        record.path = folder + QStringLiteral("/f%1.jpg").arg(i);
        const int fd = ::open(QFile::encodeName(record.path).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
        record.file_size = 0;
        record.sha256 = sha256_of_bytes(QByteArray::number(i / 2));
        records.append(record);
    }
    const GroupList groups = find_exact_duplicates(records);
    QStringList checked;
    for (const Group& group : groups)
        checked.append(group.at(1).path);

    QElapsedTimer timer;
    timer.start();
    const MarkedFilesPlan plan = plan_marked_files(groups, checked, true, probe_entry);
    const double plan_s = timer.nsecsElapsed() / 1e9;

    TRASH_AVAILABLE = true;
    MainWindow window;
    // As a file operation leaves them: these records and groups, drawn in the exact view.
    window.findChild<ScanController*>(QStringLiteral("scan_controller"))->apply_settled(records, groups);
    AnalysisPage& page = *window.findChild<AnalysisPage*>(QStringLiteral("analysis_page"));
    while (page.is_rendering())
        QCoreApplication::processEvents();

    timer.restart();
    const qsizetype ticked_rows = page.get_checked_paths().size();
    const double checked_paths_ms = timer.nsecsElapsed() / 1e6;

    // From the click to the question box, then No.
    qint64 max_stall_ns = 0;
    QElapsedTimer turn;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        max_stall_ns = std::max(max_stall_ns, turn.nsecsElapsed());
        turn.restart();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::No);
    });
    bool asked = false;
    QTimer::singleShot(0, [&] {
        turn.start();
        ticker.start();
        window.findChild<ProcessingController*>(QStringLiteral("processing_controller"))
            ->delete_checked_files();
        asked = true;
    });
    while (!asked || !window.is_idle())
        QCoreApplication::processEvents();
    ticker.stop();

    FileOperationResult result;
    result.action_mode = ACTION_MODE_QUARANTINE;
    result.deleted_paths = plan.paths;
    ImageRecordList updated = records;
    timer.restart();
    apply_operation_to_records(updated, result);
    const GroupList regrouped = find_exact_duplicates(updated);
    const double update_ms = timer.nsecsElapsed() / 1e6;

    QStringList lines;
    for (int i = 0; i < 100000; ++i)
        lines.append(QStringLiteral("/fotos/ordner/datei_%1.jpg -> Datei existiert nicht mehr").arg(i));
    timer.restart();
    window.append_log_lines(lines);
    const double log_ms = timer.nsecsElapsed() / 1e6;

    std::printf("processing: records=%d marked=%lld plan_s=%.3f max_stall_ms=%.1f update_ms=%.1f "
                "log_100000_lines_ms=%.1f get_checked_paths_ms=%.1f (ticked %lld, regrouped %lld)\n",
                n, qlonglong(plan.paths.size()), plan_s, max_stall_ns / 1e6, update_ms, log_ms,
                checked_paths_ms, qlonglong(ticked_rows), qlonglong(regrouped.size()));
    return 0;
}
