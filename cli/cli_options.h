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
    std::optional<int> similar_threshold; // absent: exact groups only
    CliFormat format = CliFormat::Json;
};

// The arguments could not be understood; `message` says which one.
struct CliUsageError {
    QString message;
};

// The help was asked for.
struct CliHelp {};

// The version was asked for.
struct CliVersion {};

using CliParse = std::variant<CliOptions, CliUsageError, CliHelp, CliVersion>;

// Parses the arguments after the program name.
CliParse parse_cli_arguments(const QStringList& arguments);

QString cli_usage_line();

// The usage line, every command and option and the exit codes, in the words of the manual page.
QString cli_help_text();

// "lichtsieb-cli" and the version of the build.
QString cli_version_line();

} // namespace lichtsieb
