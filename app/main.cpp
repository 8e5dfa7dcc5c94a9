#include "app/main_window.h"
#include "app/program_arguments.h"
#include "app/program_start.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts, so that it works without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto answer =
            lichtsieb::terminal_answer(arguments, QStringLiteral(LICHTSIEB_VERSION))) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }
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
