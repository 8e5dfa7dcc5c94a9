#include "app/main_window.h"
#include "app/program_start.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    lichtsieb::prepare_program(app);
    lichtsieb::MainWindow window;
    window.show();
    // Only the start-up smoke test sets this: the window closes itself once the event loop has
    // shown it, so the test sees a real start and a clean end.
    if (qEnvironmentVariableIsSet("LICHTSIEB_SMOKE_TEST_CLOSE"))
        QTimer::singleShot(qEnvironmentVariableIntValue("LICHTSIEB_SMOKE_TEST_CLOSE"), &window,
                           &QWidget::close);
    return app.exec();
}
