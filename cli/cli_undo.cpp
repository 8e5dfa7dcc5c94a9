/*
 * Puts the files of one protocol back and reports it as text. run_cli_undo() checks the protocol,
 * reads the tree roots from the window's settings, then runs an UndoWorker on its own thread while
 * a local event loop waits. Each finished step is printed from the worker's thread through
 * cli_undo_step_line(); the result or failure text arrives queued and is read after the loop has
 * ended. The summary and the exit code are both made from that one result.
 */
#include "cli/cli_undo.h"

#include "catalogue/app_constants.h"
#include "catalogue/paths.h"
#include "disposal/protocol_files.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "review/settings_store.h"
#include "review/worker_runner.h"

#include <QEventLoop>

namespace lichtsieb {

namespace {

// One row, one line: a line break in a name is shown as the two characters \n.
QString one_line(const QString& text) {
    // Made displayable first, then the breaks are replaced, so a name holding a real line feed
    // between a and b prints as a\nb and the output keeps one line per row.
    QString line = displayable_path(text);
    line.replace(u'\r', QStringLiteral("\\r"));
    line.replace(u'\n', QStringLiteral("\\n"));
    return line;
}

// The window's quarantine and keep-target folders: the only trees the undo takes files from.
UndoTreeRoots settings_tree_roots(const CliStreams& streams) {
    SettingsStore store(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    const LoadedSettings loaded = store.read(PreparationState{});
    // Only a notice: the roots are returned as loaded and the undo still runs.
    if (loaded.unreadable || !loaded.refused_file.isEmpty())
        streams.err_line(QStringLiteral("Einstellungen nicht lesbar (%1): ohne Quarantäneordner und Zielordner für "
                                        "Behaltene wird keine verschobene Datei zurückgelegt")
                             .arg(displayable_path(store.file_name())));
    return {loaded.state.quarantine_root, loaded.state.keep_target_root};
}

} // namespace

QString cli_undo_step_line(const UndoStep& step, bool dry_run) {
    const QString row = QStringLiteral("Zeile %1: ").arg(step.row);
    switch (step.outcome) {
    case UndoOutcome::Restored:
        // Both paths go into one arg() call, which fills %1 and %2 in a single pass; a file named
        // a%2.jpg therefore keeps its name. For row 3, a dry run of a step from /a to /b gives
        // "Zeile 3: würde zurückgelegt: /b (aus /a)".
        return row + (dry_run ? QStringLiteral("würde zurückgelegt: %1 (aus %2)") : QStringLiteral("zurückgelegt: %1 (aus %2)"))
                         .arg(one_line(step.to), one_line(step.from)) +
               (step.message.isEmpty() ? QString() : QStringLiteral("; ") + one_line(step.message));
    case UndoOutcome::AlreadyBack:
        return row + QStringLiteral("schon zurück: %1").arg(one_line(step.to));
    case UndoOutcome::NothingToDo:
        return row + one_line(step.message);
    case UndoOutcome::Missing:
        return row + QStringLiteral("fehlt: %1").arg(one_line(step.message));
    case UndoOutcome::Conflict:
        return row + QStringLiteral("Konflikt: %1").arg(one_line(step.message));
    case UndoOutcome::Failed:
        break;
    }
    return row + QStringLiteral("Fehler bei %1: %2").arg(one_line(step.to), one_line(step.message));
}

QString cli_undo_summary(const UndoResult& result) {
    // Shared part of both summaries. A single missing file gives "0 schon zurück, 0 ohne Aufgabe,
    // 1 fehlen, 0 Konflikt(e), 0 Fehler."
    const QString counts =
        QStringLiteral("%1 schon zurück, %2 ohne Aufgabe, %3 fehlen, %4 Konflikt(e), %5 Fehler.")
            .arg(result.count(UndoOutcome::AlreadyBack))
            .arg(result.count(UndoOutcome::NothingToDo))
            .arg(result.count(UndoOutcome::Missing))
            .arg(result.count(UndoOutcome::Conflict))
            .arg(result.count(UndoOutcome::Failed));
    if (result.dry_run)
        return QStringLiteral("Probelauf: %1 Datei(en) würden zurückgelegt, %2 Nichts wurde verändert.")
            .arg(result.count(UndoOutcome::Restored))
            .arg(counts);
    // The restored count fills %1; the counts and the path then fill %2 and %3 in one call, so
    // percent signs in the path stay as they are.
    QString line = QStringLiteral("%1 Datei(en) zurückgelegt, %2 Protokoll: %3")
                       .arg(result.count(UndoOutcome::Restored))
                       .arg(counts, one_line(result.undo_protocol_path));
    if (result.cancelled)
        line += QStringLiteral(" (abgebrochen nach %1 von %2 Zeilen)").arg(result.processed).arg(result.total);
    return line;
}

int cli_undo_exit_code(const UndoResult& result) {
    return result.complete() ? CLI_EXIT_OK : CLI_EXIT_FAILED;
}

int run_cli_undo(const CliUndoOptions& options, const CliStreams& streams) {
    const QString protocol = normalize_path(options.protocol);
    const std::optional<FileStatus> status = read_file_status(protocol);
    // A folder of that name is refused like a missing file, before the settings are read or a
    // thread is started.
    if (!status || status->is_directory) {
        streams.err_line(QStringLiteral("Protokoll nicht gefunden: %1").arg(displayable_path(options.protocol)));
        return CLI_EXIT_FAILED;
    }
    // Both stay empty if the worker ends without reporting either, which the check after the loop
    // turns into a message and exit code 1.
    std::optional<UndoResult> result;
    std::optional<QString> failure;
    QEventLoop loop;
    WorkerRunner runner;
    QObject::connect(&runner, &WorkerRunner::thread_finished, &loop, &QEventLoop::quit);
    const bool dry_run = options.dry_run;
    const auto wire = [&](UndoWorker& worker, QThread&) {
        // On the worker's thread, as each row is done; nothing else writes to stdout meanwhile.
        QObject::connect(
            &worker, &UndoWorker::step_done, &worker,
            [&streams, dry_run](const UndoStep& step) {
                streams.out(cli_undo_step_line(step, dry_run).toUtf8() + '\n');
            },
            Qt::DirectConnection);
        QObject::connect(&worker, &UndoWorker::log, &loop, [&streams](const QString& line) { streams.err_line(line); });
        QObject::connect(&worker, &UndoWorker::finished, &loop, [&](const UndoResult& r) { result = r; });
        QObject::connect(&worker, &UndoWorker::failed, &loop, [&](const QString& text) { failure = text; });
    };
    // The roots are read here, on the calling thread, so a notice about the settings comes out
    // before the first row.
    runner.start<UndoWorker>(new UndoWorker(protocol, protocol_folder(), settings_tree_roots(streams), dry_run), QStringLiteral("undo_thread"),
                             wire, &UndoWorker::finished, &UndoWorker::failed);
    loop.exec();
    if (!result) {
        streams.err_line(failure.value_or(QStringLiteral("Rückgängigmachen abgebrochen")));
        return CLI_EXIT_FAILED;
    }
    streams.out(cli_undo_summary(*result).toUtf8() + '\n');
    return cli_undo_exit_code(*result);
}

} // namespace lichtsieb
