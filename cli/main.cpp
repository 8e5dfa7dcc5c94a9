#include "cli/cli_scan.h"
#include "platform/console_error.h"
#include "platform/native_names.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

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
    // Folders are named by their bytes: Qt's own argument list decodes a name that is no valid
    // UTF-8 into another folder.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(lichtsieb::path_from_native(argv[i]));
    return lichtsieb::run_cli(arguments, streams);
}
