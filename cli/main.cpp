#include "cli/cli_scan.h"
#include "platform/console_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(lichtsieb::WINDOW_APPLICATION_NAME));
    const lichtsieb::ConsoleError console;
    QElapsedTimer clock;
    clock.start();
    const lichtsieb::CliStreams streams{
        [](const QByteArray& bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        },
        [&console](const QString& line) { console.write_line(line); },
        [&clock] { return clock.elapsed(); },
    };
    return lichtsieb::run_cli(QCoreApplication::arguments().mid(1), streams);
}
