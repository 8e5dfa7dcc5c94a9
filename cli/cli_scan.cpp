/*
 * Turns the arguments into one action and an exit code: help, version and usage errors are
 * answered at once, an undo is handed to run_cli_undo(), and a scan ends in groups written to
 * stdout as JSON or CSV. scan() runs a worker on its own thread while a local event loop holds the
 * caller, and gathers records, failure text and the skipped count in locals. The records then feed
 * the exact grouping and, when a threshold was given, the similar grouping, which leaves out the
 * pairs read by read_marks() unless dismissed ones are wanted.
 */
#include "cli/cli_scan.h"

#include "analysis/exact_groups.h"
#include "analysis/similar_groups.h"
#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/paths.h"
#include "catalogue/scan_cache.h"
#include "catalogue/scanner_worker.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_undo.h"
#include "cli/progress_throttle.h"
#include "platform/exception_text.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "review/worker_runner.h"

#include <QEventLoop>
#include <QThread>

namespace lichtsieb {

namespace {

// run_cli() looks at the failure first; the records count only while it is empty.
struct ScanOutcome {
    ImageRecordList records;
    std::optional<QString> failure;
};

// The scan the way the window runs it: the worker on its own thread, its signals queued here.
ScanOutcome scan(const CliOptions& options, const CliStreams& streams) {
    ScanOutcome outcome;
    // Receiver of the queued signals: their lambdas run on this thread inside exec(), so the
    // locals they change need no lock.
    QEventLoop loop;
    ProgressThrottle throttle;
    int skipped = 0;
    WorkerRunner runner;
    // The wait ends with the worker's thread and not with its result, because the lambdas below
    // hold references to locals of this frame.
    QObject::connect(&runner, &WorkerRunner::thread_finished, &loop, &QEventLoop::quit);
    const auto wire = [&](ScannerWorker& worker, QThread&) {
        QObject::connect(&worker, &ScannerWorker::skipped, &loop, [&] { ++skipped; });
        // On the worker's thread: a report per file would otherwise queue an event here and wake
        // this thread for each file, while only one line a second is written. Nothing else writes
        // to stderr until the scan has ended.
        QObject::connect(
            &worker, &ScannerWorker::progress, &worker,
            [&](int current, int total) {
                if (throttle.due(streams.now_ms()))
                    streams.err_line(QStringLiteral("Scan: %1 von %2 Dateien").arg(current).arg(total));
            },
            Qt::DirectConnection);
        // A canceled scan is taken like a finished one, with the records it hands over.
        const auto end = [&](const ImageRecordList& records) { outcome.records = records; };
        QObject::connect(&worker, &ScannerWorker::finished, &loop, end);
        QObject::connect(&worker, &ScannerWorker::canceled, &loop, end);
        QObject::connect(&worker, &ScannerWorker::failed, &loop,
                         [&](const QString& trace) { outcome.failure = trace; });
    };
    auto* worker = new ScannerWorker(options.folders, options.exclude_folders);
    // Set before start(), while no other thread uses the worker.
    worker->set_orientations(options.rotations);
    runner.start<ScannerWorker>(worker,
                                QStringLiteral("scan_thread"), wire, &ScannerWorker::finished,
                                &ScannerWorker::canceled, &ScannerWorker::failed);
    loop.exec();
    if (skipped > 0)
        streams.err_line(QStringLiteral("%1 Datei(en) übersprungen.").arg(skipped));
    return outcome;
}

// The marks "Kein Duplikat" the window keeps in the scan cache. Without them the groups are shown
// as if nothing was marked, and stderr says so.
DismissedPairs read_marks(const CliStreams& streams) {
    // A cache that cannot be opened or read costs the marks and not the run: the empty set lets
    // the search go on, and the exit code is unaffected.
    try {
        CacheConnection connection = open_cache_connection_for_marks();
        return read_dismissed_pairs(connection);
    } catch (const std::exception& error) {
        streams.err_line(QStringLiteral("Die Markierungen „Kein Duplikat“ konnten nicht gelesen werden und "
                                        "gelten in dieser Ausgabe nicht: %1")
                             .arg(exception_text(error)));
        return {};
    }
}

} // namespace

int run_cli(const QStringList& arguments, const CliStreams& streams) {
    const CliParse parsed = parse_cli_arguments(arguments);
    if (std::holds_alternative<CliHelp>(parsed)) {
        streams.out(cli_help_text().toUtf8());
        return CLI_EXIT_OK;
    }
    if (std::holds_alternative<CliVersion>(parsed)) {
        streams.out(cli_version_line().toUtf8() + '\n');
        return CLI_EXIT_OK;
    }
    if (const auto* error = std::get_if<CliUsageError>(&parsed)) {
        streams.err_line(error->message);
        streams.err_line(error->usage.isEmpty() ? cli_usage_line() : error->usage);
        return CLI_EXIT_USAGE;
    }
    if (const auto* undo = std::get_if<CliUndoOptions>(&parsed))
        return run_cli_undo(*undo, streams);
    // std::get throws on any other alternative, so a new kind of parse result needs its own branch
    // above.
    const CliOptions& options = std::get<CliOptions>(parsed);
    // Checked before the scan starts, so one bad folder among several ends the run with nothing on
    // stdout.
    for (const QString& folder : options.folders) {
        const std::optional<FileStatus> status = read_file_status(normalize_path(folder));
        if (!status || !status->is_directory) {
            streams.err_line(QStringLiteral("Ordner nicht gefunden: %1").arg(displayable_path(folder)));
            return CLI_EXIT_FAILED;
        }
    }

    const ScanOutcome scanned = scan(options, streams);
    if (scanned.failure) {
        streams.err_line(*scanned.failure);
        return CLI_EXIT_FAILED;
    }
    CliResult result;
    result.exact_groups = find_exact_duplicates(scanned.records);
    result.protected_folders = ProtectedFolders(options.protected_folders);
    // Tests whether a threshold was given, not its value: a given 0 also produces the similar
    // view.
    if (options.similar_threshold) {
        result.similar_threshold = *options.similar_threshold;
        result.rotations = options.rotations;
        SimilarSearchOptions search;
        search.orientations = options.rotations;
        if (!options.include_dismissed)
            search.dismissed = read_marks(streams);
        result.similar_groups =
            find_similar_groups(scanned.records, result.similar_threshold, {}, {}, search);
    }
    if (options.format == CliFormat::Json)
        write_cli_result_json(result, streams.out);
    else
        write_cli_result_csv(result, streams.out);
    return CLI_EXIT_OK;
}

} // namespace lichtsieb
