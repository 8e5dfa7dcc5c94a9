// The window under load, through its own code on an offscreen display: a scan of a big tree
// (first scan and rescan, through to the rendered exact view), a results table of a million rows
// (exact view as a scan hands the records over, similar view after the real analysis, exact view
// again), and a quarantine run
// over the ticked rows of every other group, then a move of the kept files of the groups left,
// each with what the window does after it.
//
//   window_load_bench [--tree DIR] [--rows N] [--work DIR]
//
// --tree  a folder to scan (bench/window_load.sh makes one); without it the scans are left out.
// --rows  records of the table and processing phases (default 1000000; 0 leaves them out), in
//         exact groups of two to four copies with real SHA-256 digests; their files are created
//         empty below --work, which also holds the quarantine folder and the protocol
//         (default: a new folder in /dev/shm, removed at the end).
//
// A timer ticks every 5 ms on the GUI thread. Each phase prints one line: the longest gap between
// two ticks (max_stall_ms), the same per step of the phase, its duration, and its peak resident
// memory (the peak is reset when the phase starts); the processing phases also count the files
// found neither at their place nor in the mirror tree (lost). Message boxes are answered as a user who
// agrees would: Yes where there is a Yes, else the default button. With WINDOW_LOAD_TRACE set,
// every gap above 50 ms is printed with the window's phase text.

#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/results_model.h"
#include "app/processing_controller.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "bench_support.h"
#include "catalogue/paths.h"
#include "catalogue/scanner_worker.h"
#include "catalogue/work_pool.h"
#include "disposal/delete_worker.h"
#include "disposal/mirror_layout.h"
#include "platform/file_moves.h"
#include "platform/host.h"
#include "review/result_settling.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace lichtsieb;

namespace {

lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return window.findChild<lichtsieb::ScanController*>(QStringLiteral("scan_controller"));
}

constexpr int TICK_MS = 5;
constexpr qint64 TRACE_NS = 50'000'000;

// Ticks on the GUI thread while one phase runs and keeps the longest gap per step of the phase.
class StallMeter : public QObject {
public:
    explicit StallMeter(MainWindow& window)
        : window_(window) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(TICK_MS);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    // Runs `start` in the first tick and returns once `done` holds with no box open.
    void run_phase(const char* name, const char* first_step, std::function<void()> start,
                   std::function<bool()> done) {
        name_ = name;
        steps_.clear();
        boxes_.clear();
        enter(first_step);
        start_ = std::move(start);
        done_ = std::move(done);
        started_ = false;
        bench::reset_peak_rss();
        since_.start();
        clock_.start();
        timer_.start();
        loop_.exec();
        timer_.stop();
        seconds_ = double(clock_.nsecsElapsed()) / 1e9;
    }

    // The gaps from here on belong to `step`.
    void enter(const char* step) {
        for (qsizetype i = 0; i < steps_.size(); ++i) {
            if (steps_[i].name == QLatin1String(step)) {
                current_ = i;
                return;
            }
        }
        steps_.append({QString::fromLatin1(step), 0});
        current_ = steps_.size() - 1;
    }

    // After the next tick the gaps belong to `step`.
    void enter_after_next_tick(const char* step) { next_step_ = QString::fromLatin1(step); }

    void print(const QString& extra) const {
        qint64 worst = 0;
        QStringList parts;
        for (const Step& step : steps_) {
            worst = std::max(worst, step.max_gap_ns);
            parts.append(
                QStringLiteral("%1=%2").arg(step.name).arg(double(step.max_gap_ns) / 1e6, 0, 'f', 1));
        }
        std::printf("%s: max_stall_ms=%.1f (%s) seconds=%.2f peak_rss_mb=%.0f rss_mb=%.0f %s%s%s\n", name_,
                    double(worst) / 1e6, qPrintable(parts.join(QLatin1Char(' '))), seconds_,
                    bench::status_mb("VmHWM"), bench::status_mb("VmRSS"), qPrintable(extra),
                    boxes_.isEmpty() ? "" : " boxes=", qPrintable(boxes_.join(QLatin1Char('|'))));
        std::fflush(stdout);
    }

    // Fires on the first question box of the phase, before it is answered.
    std::function<void(const QString& title)> on_question;

private:
    struct Step {
        QString name;
        qint64 max_gap_ns;
    };

    void tick() {
        const qint64 gap = since_.nsecsElapsed();
        since_.restart();
        Step& step = steps_[current_];
        step.max_gap_ns = std::max(step.max_gap_ns, gap);
        if (qEnvironmentVariableIsSet("WINDOW_LOAD_TRACE") && gap > TRACE_NS)
            std::fprintf(stderr, "%s/%s: gap %.1f ms, phase '%s', rows %d\n", name_, qPrintable(step.name),
                         double(gap) / 1e6, qPrintable(window_.current_phase()),
                         window_.findChild<AnalysisPage*>(QStringLiteral("analysis_page"))->row_count());
        if (!next_step_.isEmpty()) {
            enter(qPrintable(next_step_));
            next_step_.clear();
        }
        if (!started_) {
            started_ = true;
            since_.restart();
            start_();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer(*box);
            return;
        }
        if (done_())
            loop_.quit();
    }

    void answer(QMessageBox& box) {
        boxes_.append(box.windowTitle());
        QAbstractButton* button = box.button(QMessageBox::Yes);
        if (button && on_question)
            on_question(box.windowTitle());
        if (!button)
            button = box.defaultButton();
        if (!button && !box.buttons().isEmpty())
            button = box.buttons().first();
        if (button)
            button->click();
    }

    MainWindow& window_;
    QTimer timer_;
    QEventLoop loop_;
    QElapsedTimer since_;
    QElapsedTimer clock_;
    const char* name_ = "";
    QList<Step> steps_;
    qsizetype current_ = 0;
    QString next_step_;
    QStringList boxes_;
    std::function<void()> start_;
    std::function<bool()> done_;
    bool started_ = false;
    double seconds_ = 0;
};

qsizetype count_files(const QString& root) {
    qsizetype files = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

// Empty files at the records' paths.
bool create_files(const ImageRecordList& records) {
    QSet<QString> folders;
    for (const ImageRecord& record : records) {
        const QString folder = parent_path(record.path);
        if (!folders.contains(folder)) {
            if (!QDir().mkpath(folder))
                return false;
            folders.insert(folder);
        }
        const int fd =
            ::open(QFile::encodeName(record.path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// Files that are neither at their place nor at their place in the mirror tree below `root`.
qsizetype lost_files(const QStringList& paths, const QString& root) {
    const QString cwd = current_working_directory();
    qsizetype lost = 0;
    for (const QString& path : paths)
        lost +=
            !entry_exists(path) && !entry_exists(mirror_target_path(path, root, host_path_flavour(), cwd));
    return lost;
}

QString argument_after(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    test::isolate_user_folders(home.path());
    QApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const QString tree = argument_after(arguments, QStringLiteral("--tree"));
    const QString rows_text = argument_after(arguments, QStringLiteral("--rows"));
    const qsizetype rows = rows_text.isEmpty() ? 1000000 : rows_text.toLongLong();
    std::unique_ptr<QTemporaryDir> own_work;
    QString work = argument_after(arguments, QStringLiteral("--work"));
    if (work.isEmpty()) {
        own_work = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/window_load_XXXXXX"));
        work = own_work->path();
    }
    work = normalize_path(work);
    QDir().mkpath(work);
    // The protocols go to the working folder.
    QDir::setCurrent(work);
    std::printf("window_load: tree=%s rows=%lld work=%s threads=%d load=%s\n",
                tree.isEmpty() ? "-" : qPrintable(tree), qlonglong(rows), qPrintable(work),
                QThread::idealThreadCount(), qPrintable(bench::load_average()));

    MainWindow window;
    window.resize(1600, 920);
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("tabs"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("main_tab")));
    QApplication::processEvents();
    AnalysisPage& page = *window.findChild<AnalysisPage*>(QStringLiteral("analysis_page"));

    StallMeter meter(window);
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        // Connected before the window's own handlers, so it runs just before them.
        QObject::connect(&scanner, &ScannerWorker::finished, &meter, [&] { meter.enter("results"); });
        QObject::connect(&scanner, &ScannerWorker::canceled, &meter, [&] { meter.enter("results"); });
    });
    ProcessingController& processing =
        *window.findChild<ProcessingController*>(QStringLiteral("processing_controller"));
    processing.set_worker_created_hook([&](DeleteWorker& worker, QThread&) {
        QObject::connect(&worker, &DeleteWorker::finished, &meter, [&] { meter.enter("after"); });
    });
    const auto idle = [&] { return window.is_idle(); };
    const auto table_line = [&] {
        return QStringLiteral("records=%1 groups=%2 rows=%3")
            .arg(scan_of(window)->records().size())
            .arg(page.current_groups().size())
            .arg(page.row_count());
    };

    if (!tree.isEmpty()) {
        window.findChild<SettingsPage*>(QStringLiteral("settings_page"))->add_folder_paths({tree});
        const QString files = QStringLiteral("files=%1 ").arg(count_files(tree));
        for (const char* name : {"scan-first", "scan-again"}) {
            meter.run_phase(
                name, "scan", [&] { window.start_scan(); }, idle);
            meter.print(files + table_line());
        }
    }

    if (rows > 0) {
        ImageRecordList records = bench::generate_exact_records(rows, work + QStringLiteral("/Bilder"), true);
        if (!create_files(records)) {
            std::fprintf(stderr, "cannot create the files below %s\n", qPrintable(work));
            return 1;
        }
        // As a scan hands its records over: grouped on another thread, then taken over by the window.
        bool delivered = false;
        PoolResult<bool> grouping;
        meter.run_phase(
            "table-exact", "results",
            [&] {
                grouping = run_beside([&] {
                    auto grouped = std::make_shared<GroupedScan>(group_scan(records));
                    return QMetaObject::invokeMethod(
                        &window,
                        [&, grouped] {
                            delivered = true;
                            scan_of(window)->finish_scan(std::move(*grouped));
                        },
                        Qt::QueuedConnection);
                });
            },
            [&] { return delivered && idle(); });
        grouping.get();
        records.clear();
        meter.print(table_line());
        meter.run_phase(
            "table-similar", "analysis", [&] { page.on_analysis_focus_similar_clicked(); }, idle);
        meter.print(table_line());
        meter.run_phase(
            "table-exact-again", "render", [&] { page.on_analysis_focus_exact_clicked(); }, idle);
        meter.print(table_line());

        // Every other group stays as it is; the other groups lose their ticked copies.
        ResultsModel& model = *window.findChild<ResultsModel*>(QStringLiteral("results_model"));
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.payload(row).group_index % 2 == 0 && model.is_checked(row))
                model.setData(model.index(row, ResultsModel::TICK_COLUMN), Qt::Unchecked, Qt::CheckStateRole);
        }
        const QStringList ticked = page.get_checked_paths();
        const QString quarantine = work + QStringLiteral("/Quarantaene");
        QDir().mkpath(quarantine);
        SettingsPage* settings_page = window.findChild<SettingsPage*>(QStringLiteral("settings_page"));
        PreparationState preparation = settings_page->preparation();
        preparation.delete_action_mode = TargetMode::quarantine;
        preparation.quarantine_root = quarantine;
        settings_page->apply_preparation(preparation);
        window.update_action_buttons();
        meter.on_question = [&](const QString&) {
            meter.enter("start");
            meter.enter_after_next_tick("run");
        };
        bool clicked = false;
        meter.run_phase(
            "process", "check",
            [&] {
                clicked = true;
                processing.delete_checked_files();
            },
            [&] { return clicked && idle(); });
        const qsizetype lost_in_quarantine = lost_files(ticked, quarantine);
        meter.print(QStringLiteral("ticked=%1 quarantined=%2 lost=%3 ")
                        .arg(ticked.size())
                        .arg(count_files(quarantine))
                        .arg(lost_in_quarantine) +
                    table_line());

        // The kept file of every group that is left goes into the keep-target folder.
        const QString keep_target = work + QStringLiteral("/Behalten");
        QDir().mkpath(keep_target);
        preparation.keep_target_root = keep_target;
        settings_page->apply_preparation(preparation);
        const QStringList kept = page.get_keep_paths();
        clicked = false;
        meter.run_phase(
            "keep-move", "check",
            [&] {
                clicked = true;
                processing.move_kept_files();
            },
            [&] { return clicked && idle(); });
        const qsizetype lost_in_keep_move = lost_files(kept, keep_target);
        meter.print(QStringLiteral("kept=%1 moved=%2 lost=%3 ")
                        .arg(kept.size())
                        .arg(count_files(keep_target))
                        .arg(lost_in_keep_move) +
                    table_line());
    }
    std::printf("window_load: end load=%s\n", qPrintable(bench::load_average()));
    return 0;
}
