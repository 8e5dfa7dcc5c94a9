#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace lichtsieb {

inline constexpr int CLI_EXIT_OK = 0;
inline constexpr int CLI_EXIT_FAILED = 1; // a folder missing, the scan failed, or not all went back
inline constexpr int CLI_EXIT_USAGE = 2;

// The window's executable name: the toolkit names the data folder, and so the scan cache's
// place, after it, and the command line shares that cache.
inline constexpr char WINDOW_APPLICATION_NAME[] = "lichtsieb";

struct CliStreams {
    std::function<void(const QByteArray&)> out;   // the result
    std::function<void(const QString&)> err_line; // usage, messages, progress
    std::function<qint64()> now_ms;               // clock of the progress lines
};

// Runs `lichtsieb-cli` with the arguments after the program name; needs a core application
// object on the calling thread. A scan only reads: it never moves or deletes a file; an undo puts
// the files of a run back. Returns the exit code.
int run_cli(const QStringList& arguments, const CliStreams& streams);

} // namespace lichtsieb
