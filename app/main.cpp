#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/toolkit_translation.h"
#include "platform/desktop_services.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    lichtsieb::install_german_toolkit_texts(app);
    lichtsieb::TRASH_AVAILABLE = lichtsieb::detect_trash_available();
    lichtsieb::MainWindow window;
    window.show();
    // Only the start-up smoke test sets this: the window closes itself once the event loop has
    // shown it, so the test sees a real start and a clean end.
    if (qEnvironmentVariableIsSet("LICHTSIEB_SMOKE_TEST_CLOSE"))
        QTimer::singleShot(qEnvironmentVariableIntValue("LICHTSIEB_SMOKE_TEST_CLOSE"), &window,
                           &QWidget::close);
    return app.exec();
}
