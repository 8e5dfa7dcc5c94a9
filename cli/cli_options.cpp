/*
 * Turns the words after the program name into one CliParse value and supplies the German usage,
 * help and version texts. parse_cli_arguments looks at the first word: help and version answer at
 * once, "undo" hands the remaining words to parse_undo_arguments, and "scan" is parsed in place.
 * Both parsers read from left to right and return at the first error or request for help or
 * version, so what was gathered until then is dropped. Paths are taken as text, without a look at
 * the file system, and the caller acts on whichever alternative comes back.
 */
#include "cli/cli_options.h"

#include "analysis/similarity_buckets.h"

namespace lichtsieb {

// Ends without a line break, because cli_help_text continues it with text that brings its own.
QString cli_usage_line() {
    return QStringLiteral("Aufruf: lichtsieb-cli scan [--exclude ORDNER]... [--protect ORDNER]... "
                          "[--similar SCHWELLE] [--rotations] [--include-dismissed] [--format json|csv] "
                          "ORDNER...");
}

QString cli_undo_usage_line() {
    return QStringLiteral("Aufruf: lichtsieb-cli undo [--dry-run] PROTOKOLL.csv");
}

// The raw string begins with a line break, which puts the undo form on its own line below the scan
// form. The threshold limits 0 and 12 are plain text here, whereas the parser takes them from
// SIMILAR_HASH_MIN and SIMILAR_HASH_MAX, so a change to those constants needs one here too.
QString cli_help_text() {
    return cli_usage_line() + QStringLiteral(R"(
       lichtsieb-cli undo [--dry-run] PROTOKOLL.csv
       lichtsieb-cli --help | --version

Findet in den ORDNERn und ihren Unterordnern exakte Dubletten (gleicher
SHA-256) und, mit --similar, ähnliche Bilder (dHash) und schreibt die Gruppen
so nach stdout, wie das Fenster sie zeigt: je Datei Pfad, Größe, Auflösung,
EXIF-Datum, Kamera und GPS, ob sie die empfohlene ist, und die Begründung.
scan verschiebt und löscht nie eine Datei; undo legt die Dateien eines Laufs
zurück.

Befehle:
  scan ORDNER...       Durchsucht die ORDNER mit dem Scan-Cache des Fensters
                       und gibt die Gruppen aus. Verknüpfungen auf Ordner
                       werden nicht verfolgt.
  undo PROTOKOLL.csv   Macht den Lauf rückgängig, den das Protokoll nennt:
                       jede Datei, die er in Quarantäne, Zielordner oder
                       Papierkorb verschoben hat, kommt an ihren alten Platz
                       zurück. Nichts wird überschrieben: ist der Platz
                       belegt oder liegt dort eine andere Datei, bleibt die
                       Datei, wo sie ist (Konflikt). Eine Zeile je Datei und
                       eine Summe nach stdout; das eigene Protokoll
                       undo_protocol_<Zeit>.csv kommt in den aktuellen
                       Ordner. Dateien kommen nur aus dem Quarantäneordner
                       und dem Zielordner für Behaltene der Einstellungen
                       zurück; das Protokoll eines undo wird abgelehnt.
  --help, -h           Zeigt diese Hilfe.
  --version            Zeigt die Version.

Optionen von scan:
  --exclude ORDNER     Lässt ORDNER mit allen Unterordnern aus; mehrfach
                       angebbar.
  --protect ORDNER     Schützt ORDNER mit allen Unterordnern: seine Dateien
                       werden mit durchsucht, aber immer als die zu
                       behaltenden empfohlen und nie vorausgewählt; mehrfach
                       angebbar.
  --similar SCHWELLE   Gibt auch die ähnlichen Bilder aus: höchstens SCHWELLE
                       verschiedene Bits im dHash, eine ganze Zahl von 0 bis
                       12 (das Fenster beginnt mit 6).
  --rotations          Findet auch Bilder, die um 90°, 180° oder 270° gedreht
                       oder gespiegelt wurden (wie die Einstellung „Gedrehte
                       und gespiegelte Bilder einbeziehen“). Der erste Scan
                       jeder Datei dauert etwas länger.
  --include-dismissed  Gruppiert auch die ähnlichen Bilder, die im Fenster mit
                       „Kein Duplikat“ als verschieden markiert wurden; ohne
                       diese Option gelten die Markierungen wie im Fenster.
  --format json|csv    json (ohne Angabe): ein Objekt mit exact_groups und,
                       mit --similar, similar_threshold und similar_groups;
                       dort trägt jede Datei distance (dHash-Distanz zur
                       empfohlenen Datei) und orientation (upright,
                       turned_90, turned_180, turned_270, mirrored, flipped,
                       transposed, transversed: so liegt sie gegenüber der
                       empfohlenen).
                       csv: eine Zeile je Datei mit Kopfzeile, Felder durch ;
                       getrennt, CR LF.
  --                   Alles danach ist ein ORDNER, auch wenn es mit -
                       beginnt.

Optionen von undo:
  --dry-run            Zeigt nur, was zurückgelegt würde; verändert nichts
                       und schreibt kein Protokoll.

Fortschritt und Meldungen gehen nach stderr, höchstens eine Fortschrittszeile
je Sekunde. Exit-Status: 0 fertig (undo: alles ist zurück), 1 ein ORDNER
fehlt, der Scan schlug fehl oder undo konnte nicht alles zurücklegen, 2
falscher Aufruf.
)");
}

QString cli_version_line() {
    // The two literals are joined at compile time, so LICHTSIEB_VERSION has to be a string literal
    // itself.
    return QStringLiteral("lichtsieb-cli " LICHTSIEB_VERSION);
}

namespace {

// Expects the words after "undo", without the command itself.
CliParse parse_undo_arguments(const QStringList& arguments) {
    CliUndoOptions options;
    bool only_files = false;
    // Errors from this parser carry the undo usage line, as an empty one would stand for the
    // scan's.
    const auto usage = [](const QString& message) { return CliUsageError{message, cli_undo_usage_line()}; };
    for (const QString& argument : arguments) {
        // The first "--" is swallowed and later ones count as names: "undo -- --dry-run" takes
        // "--dry-run" as the protocol.
        if (!only_files && argument == u"--") {
            only_files = true;
            continue;
        }
        // A lone "-" is no option and falls through to be the protocol's name.
        if (!only_files && argument.startsWith(u'-') && argument != u"-") {
            if (argument == u"--dry-run")
                options.dry_run = true;
            else if (argument == u"--help" || argument == u"-h")
                return CliHelp{};
            else if (argument == u"--version")
                return CliVersion{};
            else
                return usage(QStringLiteral("Unbekannte Option: %1").arg(argument));
            continue;
        }
        // An empty protocol means none was given yet, so a second name is refused instead of
        // replacing the first.
        if (!options.protocol.isEmpty())
            return usage(QStringLiteral("Nur ein PROTOKOLL angeben: %1").arg(argument));
        options.protocol = argument;
    }
    if (options.protocol.isEmpty())
        return usage(QStringLiteral("Kein PROTOKOLL angegeben."));
    return options;
}

} // namespace

CliParse parse_cli_arguments(const QStringList& arguments) {
    // Has to come first, since front() needs a list that is not empty.
    if (arguments.isEmpty())
        return CliUsageError{QStringLiteral("Kein Befehl angegeben.")};
    if (arguments.front() == u"--help" || arguments.front() == u"-h")
        return CliHelp{};
    if (arguments.front() == u"--version")
        return CliVersion{};
    if (arguments.front() == u"undo")
        return parse_undo_arguments(arguments.mid(1));
    if (arguments.front() != u"scan")
        return CliUsageError{QStringLiteral("Unbekannter Befehl: %1").arg(arguments.front())};

    CliOptions options;
    bool only_folders = false;
    // Starts at 1 because the word at 0 is "scan".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Tested before any option, so that after "--" even "--help" is a folder. Folders and
        // options may be mixed: "scan A --rotations B" gives the folders A and B.
        if (only_folders || !argument.startsWith(u'-') || argument == u"-") {
            options.folders.append(argument);
            continue;
        }
        if (argument == u"--") {
            only_folders = true;
            continue;
        }
        // Order decides between help and an error: "scan --help --foo" gives the help, "scan --foo
        // --help" the unknown option.
        if (argument == u"--help" || argument == u"-h")
            return CliHelp{};
        if (argument == u"--version")
            return CliVersion{};
        if (argument == u"--rotations") {
            options.rotations = true;
            continue;
        }
        if (argument == u"--include-dismissed") {
            options.include_dismissed = true;
            continue;
        }
        // An option added to this list also needs its own branch below, before the comparisons
        // with "json" and "csv": whatever reaches those is treated as the value of --format.
        const bool takes_value = argument == u"--exclude" || argument == u"--protect" ||
                                 argument == u"--similar" || argument == u"--format";
        if (!takes_value)
            return CliUsageError{QStringLiteral("Unbekannte Option: %1").arg(argument)};
        // Guards the step to the next word below, which would otherwise run past the end of the
        // list.
        if (i + 1 >= arguments.size())
            return CliUsageError{QStringLiteral("Option %1 braucht einen Wert.").arg(argument)};
        // The next word is the value whatever it looks like: "--exclude --rotations" excludes a
        // folder named "--rotations" and does not switch rotations on. Advancing i keeps the value
        // from being read again as a folder or option.
        const QString& value = arguments[++i];
        if (argument == u"--exclude") {
            options.exclude_folders.append(value);
        } else if (argument == u"--protect") {
            options.protected_folders.append(value);
        } else if (argument == u"--similar") {
            // toInt returns 0 for text such as "abc", and 0 is a threshold the help text allows,
            // so the flag is needed to tell the two apart.
            bool number = false;
            const int threshold = value.toInt(&number);
            if (!number || threshold < SIMILAR_HASH_MIN || threshold > SIMILAR_HASH_MAX)
                return CliUsageError{
                    // The user's text is inserted last, so a "%1" inside it is not taken for a
                    // placeholder.
                    QStringLiteral("Schwelle für --similar muss eine ganze Zahl von %1 bis %2 "
                                   "sein: %3")
                        .arg(SIMILAR_HASH_MIN)
                        .arg(SIMILAR_HASH_MAX)
                        .arg(value)};
            // Given twice, the last threshold wins, as with --format; --exclude and --protect
            // collect their values instead.
            options.similar_threshold = threshold;
        } else if (value == u"json") {
            options.format = CliFormat::Json;
        } else if (value == u"csv") {
            options.format = CliFormat::Csv;
        } else {
            return CliUsageError{QStringLiteral("Unbekanntes Format: %1").arg(value)};
        }
    }
    // Checked after the loop, so a faulty option is reported before a missing folder.
    if (options.folders.isEmpty())
        return CliUsageError{QStringLiteral("Kein Ordner angegeben.")};
    return options;
}

} // namespace lichtsieb
