#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace lichtsieb {

enum class CliFormat { Json, Csv };

// What `lichtsieb-cli scan` was asked to do.
struct CliOptions {
    QStringList folders;
    QStringList exclude_folders;
    QStringList protected_folders; // scanned like the others; their files are always kept
    std::optional<int> similar_threshold; // absent: exact groups only
    bool rotations = false;               // turned and mirrored copies count as similar too
    bool include_dismissed = false;       // pairs marked "Kein Duplikat" are grouped as well
    CliFormat format = CliFormat::Json;
};

// What `lichtsieb-cli undo` was asked to do.
struct CliUndoOptions {
    QString protocol;
    bool dry_run = false;
};

// The arguments could not be understood; `message` says which one, `usage` is the usage line to
// show after it.
struct CliUsageError {
    QString message;
    QString usage = QString(); // empty: the scan's
};

// The help was asked for.
struct CliHelp {};

// The version was asked for.
struct CliVersion {};

using CliParse = std::variant<CliOptions, CliUndoOptions, CliUsageError, CliHelp, CliVersion>;

// Parses the arguments after the program name.
CliParse parse_cli_arguments(const QStringList& arguments);

QString cli_usage_line();
QString cli_undo_usage_line();

// The usage line, every command and option and the exit codes, in the words of the manual page.
QString cli_help_text();

// "lichtsieb-cli" and the version of the build.
QString cli_version_line();

} // namespace lichtsieb
