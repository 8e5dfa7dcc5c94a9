// Drives the real window through a scan of DIR and saves what a user sees at each step as PNG
// files in OUT_DIR: the settings tab with the folder, the exact groups, the similar groups.
// scripts/screenshots.sh runs it on a virtual display with its own user folders.
//
//   window_screenshots DIR OUT_DIR

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/toolkit_translation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace lichtsieb;

namespace {

bool wait_for(const std::function<bool()>& done, int timeout_ms = 300000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The whole screen, as a user sees the window with its frame.
bool shoot(QWidget& window, const QString& path) {
    QTest::qWait(300);
    QPixmap picture = window.screen()->grabWindow(0);
    if (picture.isNull() || picture.width() < 100)
        picture = window.grab();
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "saved" : "NOT saved", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    install_german_toolkit_texts(app);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: window_screenshots DIR OUT_DIR\n");
        return 2;
    }
    const QString out = QDir(arguments[2]).absolutePath();
    QDir().mkpath(out);

    MainWindow window;
    window.setGeometry(20, 20, 1540, 940);
    window.show();
    QTest::qWait(500);
    window.add_folder_paths({QDir(arguments[1]).absolutePath()});
    window.set_search_focus(QStringLiteral("similar"));
    bool ok = shoot(window, out + QStringLiteral("/1-einstellungen.png"));

    window.start_scan();
    window.tabs->setCurrentIndex(1);
    // The similar focus runs the analysis after the scan and shows its groups when ready.
    ok =
        wait_for([&] { return window.is_idle() && window.similar_ready && !window.scan_task_running; }) && ok;
    window.show_exact_groups();
    ok = wait_for([&] { return window.is_idle(); }) && ok;
    ok = shoot(window, out + QStringLiteral("/2-exakte-dubletten.png")) && ok;
    window.show_similar_groups();
    ok = wait_for([&] { return window.is_idle(); }) && ok;
    ok = shoot(window, out + QStringLiteral("/3-aehnliche-bilder.png")) && ok;
    window.tabs->setCurrentIndex(2);
    ok = shoot(window, out + QStringLiteral("/4-hilfe.png")) && ok;
    window.close();
    return ok ? 0 : 1;
}
