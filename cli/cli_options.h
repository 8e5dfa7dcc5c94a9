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

using CliParse = std::variant<CliOptions, CliUsageError, CliHelp>;

// Parses the arguments after the program name.
CliParse parse_cli_arguments(const QStringList& arguments);

QString cli_usage_line();

} // namespace lichtsieb
