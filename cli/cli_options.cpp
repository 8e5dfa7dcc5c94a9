#include "cli/cli_options.h"

#include "analysis/similarity_buckets.h"

namespace lichtsieb {

QString cli_usage_line() {
    return QStringLiteral("Aufruf: lichtsieb-cli scan [--exclude ORDNER]... [--similar SCHWELLE] "
                          "[--format json|csv] ORDNER...");
}

CliParse parse_cli_arguments(const QStringList& arguments) {
    if (arguments.isEmpty())
        return CliUsageError{QStringLiteral("Kein Befehl angegeben.")};
    if (arguments.front() == u"--help" || arguments.front() == u"-h")
        return CliHelp{};
    if (arguments.front() != u"scan")
        return CliUsageError{QStringLiteral("Unbekannter Befehl: %1").arg(arguments.front())};

    CliOptions options;
    bool only_folders = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (only_folders || !argument.startsWith(u'-') || argument == u"-") {
            options.folders.append(argument);
            continue;
        }
        if (argument == u"--") {
            only_folders = true;
            continue;
        }
        if (argument == u"--help" || argument == u"-h")
            return CliHelp{};
        const bool takes_value =
            argument == u"--exclude" || argument == u"--similar" || argument == u"--format";
        if (!takes_value)
            return CliUsageError{QStringLiteral("Unbekannte Option: %1").arg(argument)};
        if (i + 1 >= arguments.size())
            return CliUsageError{QStringLiteral("Option %1 braucht einen Wert.").arg(argument)};
        const QString& value = arguments[++i];
        if (argument == u"--exclude") {
            options.exclude_folders.append(value);
        } else if (argument == u"--similar") {
            bool number = false;
            const int threshold = value.toInt(&number);
            if (!number || threshold < SIMILAR_HASH_MIN || threshold > SIMILAR_HASH_MAX)
                return CliUsageError{
                    QStringLiteral("Schwelle für --similar muss eine ganze Zahl von %1 bis %2 "
                                   "sein: %3")
                        .arg(SIMILAR_HASH_MIN)
                        .arg(SIMILAR_HASH_MAX)
                        .arg(value)};
            options.similar_threshold = threshold;
        } else if (value == u"json") {
            options.format = CliFormat::Json;
        } else if (value == u"csv") {
            options.format = CliFormat::Csv;
        } else {
            return CliUsageError{QStringLiteral("Unbekanntes Format: %1").arg(value)};
        }
    }
    if (options.folders.isEmpty())
        return CliUsageError{QStringLiteral("Kein Ordner angegeben.")};
    return options;
}

} // namespace lichtsieb
