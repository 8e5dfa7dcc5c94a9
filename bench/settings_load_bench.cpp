// The window's start on a store with many scan and exclusion folders, on an offscreen display:
// for each count N the store is written with N scan folders and N / 10 exclusion folders, then
// the window is built (which loads the store and writes it back once) and shown, and the store
// is read once more on its own. One line per count and run: the seconds of each step.
//
//   settings_load_bench [--runs R] [N...]        (default: 3 runs of 2000 and 20000)
//
// Measured on 15 cores under other work (load 20-40), building the window: 0.34 s for 2,000 and
// 58.2 s for 20,000 folders while the summary held all folders in one list (its import was
// quadratic in the items); with lists of 100 items, in three runs, 0.11-0.21 s and 0.91-1.56 s.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/settings_page.h"
#include "bench_support.h"
#include "review/settings_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace lichtsieb;

namespace {

QStringList numbered_folders(const QString& stem, int count) {
    QStringList folders;
    folders.reserve(count);
    for (int i = 0; i < count; ++i)
        folders.append(QStringLiteral("/fotos/%1/%2/ordner_%3").arg(stem).arg(i % 97).arg(i));
    return folders;
}

double seconds_since(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    test::isolate_user_folders(home.path());
    QApplication app(argc, argv);

    int runs = 3;
    QList<int> counts;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else
            counts.append(arguments[i].toInt());
    }
    if (counts.isEmpty())
        counts = {2000, 20000};

    std::printf("settings_load: load=%s\n", qPrintable(bench::load_average()));
    for (int run = 0; run < runs; ++run) {
        for (const int count : std::as_const(counts)) {
            PreparationState state;
            state.scan_folders = numbered_folders(QStringLiteral("scan"), count);
            state.exclude_folders = numbered_folders(QStringLiteral("aus"), count / 10);
            {
                QSettings seed(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
                seed.clear();
                write_app_settings(seed, state, QByteArray());
            }
            QElapsedTimer clock;
            clock.start();
            double built = 0;
            double shown = 0;
            qsizetype listed = 0;
            {
                MainWindow window;
                built = seconds_since(clock);
                window.show();
                QApplication::processEvents();
                shown = seconds_since(clock);
                listed = window.findChild<SettingsPage*>(QStringLiteral("settings_page"))
                             ->preparation()
                             .scan_folders.size();
            }
            clock.restart();
            QSettings reread(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
            const LoadedSettings loaded = read_app_settings(reread, PreparationState());
            const double read = seconds_since(clock);
            std::printf("settings_load: run=%d folders=%d listed=%lld build_s=%.3f show_s=%.3f "
                        "store_read_s=%.3f reread=%lld\n",
                        run, count, qlonglong(listed), built, shown, read,
                        qlonglong(loaded.state.scan_folders.size()));
            std::fflush(stdout);
        }
    }
    return 0;
}
