// Runs the real ScannerWorker twice over the given folders, each time on its own thread and with
// the program's own cache location (redirect it with XDG_DATA_HOME or HOME), and prints one line
// of figures per run. The first run of a fresh cache measures analysis, the second the rescan.
// With --groups THRESHOLD it then prints the exact groups and the similar groups (at that
// threshold) of the scanned records, in their order, one group a line: `exact: [paths...]`
// followed by `keep: {"path": ..., "reason": ...}`, then `similar: [paths...]`, all in JSON.
// With --records it prints every record of the first run (analysed, not cached) by path, one a
// line with every field, so that the records of two builds can be compared bit for bit.
//
// With --first it stops after the first run, so that the whole process can be timed from
// outside as a first scan (CPU time with /usr/bin/time, two cores with taskset -c 0,1).
// With --rotations the scan makes the dHashes of turned and mirrored frames too (the setting for
// turned and mirrored copies); --records then prints them as one more field.
//
//   scan_bench [--exclude DIR]... [--log] [--records] [--first] [--rotations] [--groups THRESHOLD] DIR...
//
// Big collections (bench/scan_floor.sh times the command line on them as a whole process,
// beside `find` and on two cores as well):
//
//   bench/make_collection.sh --small /tmp/small 200000
//   bench/scan_floor.sh /tmp/small
//
// The figures below are in-process (the worker's run only, without the process's start and
// the output of the groups) and compare only with each other. A rescan reads the cache rows of
// the scan folders in one pass and the files' status on the pool. Measured on a 15-core
// machine shared with other work (load 11-13), alternating runs: rescan 0.89-1.16 s; with one
// lookup per file it was 2.3-3.0 s. With the cache opened, checked and read while the files
// are listed (load 12-23): rescan 0.40-0.71 s, the build before it 0.62-0.86 s in the same
// runs. The first scan of the 200,000 files took 5.7-6.8 s (29,000-35,000 files per second).

#include "analysis/exact_groups.h"
#include "analysis/keep_recommendation.h"
#include "analysis/similar_groups.h"
#include "catalogue/scanner_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <type_traits>

#include <cstdio>
#include <optional>

using namespace lichtsieb;

namespace {

struct Options {
    QStringList folders;
    QStringList excludes;
    bool print_log = false;
    bool print_records = false;
    bool first_only = false;
    bool rotations = false;
    std::optional<int> group_threshold;
};

struct ScanRun {
    ImageRecordList records;
    double seconds = 0;
    int hits = 0;
    int misses = 0;
    std::optional<QString> failure;
};

void print_usage() {
    std::fprintf(stderr,
                 "usage: scan_bench [--exclude DIR]... [--log] [--records] [--first] [--rotations] [--groups THRESHOLD] "
                 "DIR...\n");
}

std::optional<Options> parse_options(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--exclude") {
            if (++i >= arguments.size())
                return std::nullopt;
            options.excludes.append(arguments[i]);
        } else if (argument == u"--log") {
            options.print_log = true;
        } else if (argument == u"--records") {
            options.print_records = true;
        } else if (argument == u"--first") {
            options.first_only = true;
        } else if (argument == u"--rotations") {
            options.rotations = true;
        } else if (argument == u"--groups") {
            bool number = false;
            const int threshold = ++i < arguments.size() ? arguments[i].toInt(&number) : 0;
            if (!number)
                return std::nullopt;
            options.group_threshold = threshold;
        } else if (argument.startsWith(u"--")) {
            return std::nullopt;
        } else {
            options.folders.append(argument);
        }
    }
    if (options.folders.isEmpty())
        return std::nullopt;
    return options;
}

void print_line(const char* prefix, const QString& text) {
    std::printf("%s%s\n", prefix, text.toUtf8().constData());
    std::fflush(stdout);
}

// One scan the way the window runs it: the worker on its own thread, its signals queued to this
// one, the clock stopped when the terminal signal arrives here.
ScanRun run_scan(const Options& options) {
    ScanRun run;
    QThread thread;
    auto* worker = new ScannerWorker(options.folders, options.excludes);
    worker->set_orientations(options.rotations);
    worker->moveToThread(&thread);
    QEventLoop loop;
    QElapsedTimer clock;

    QObject::connect(&thread, &QThread::started, worker, &ScannerWorker::run);
    if (options.print_log)
        QObject::connect(worker, &ScannerWorker::log, &loop,
                         [](const QString& text) { print_line("log: ", text); });
    const auto end = [&](const ImageRecordList& records) {
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        run.records = records;
        loop.quit();
    };
    QObject::connect(worker, &ScannerWorker::finished, &loop, end);
    QObject::connect(worker, &ScannerWorker::canceled, &loop, end);
    QObject::connect(worker, &ScannerWorker::failed, &loop, [&](const QString& trace) {
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        run.failure = trace;
        loop.quit();
    });

    clock.start();
    thread.start();
    loop.exec();
    thread.quit();
    thread.wait();
    run.hits = worker->cache_hits();
    run.misses = worker->cache_misses();
    delete worker;
    return run;
}

void print_figures(const ScanRun& run) {
    qint64 bytes = 0;
    for (const ImageRecord& record : run.records)
        bytes += record.file_size;
    const qsizetype files = run.records.size();
    const double rate = run.seconds > 0 ? double(files) / run.seconds : 0.0;
    std::printf("scan: files=%lld bytes=%lld seconds=%.3f files_per_s=%.1f hits=%d misses=%d\n",
                static_cast<long long>(files), static_cast<long long>(bytes), run.seconds, rate, run.hits,
                run.misses);
    std::fflush(stdout);
}

QByteArray json(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonArray member_paths(const Group& group) {
    QJsonArray paths;
    for (const ImageRecord& record : group)
        paths.append(record.path);
    return paths;
}

void print_groups(const ImageRecordList& records, int threshold) {
    for (const Group& group : find_exact_duplicates(records)) {
        const KeepRecommendation keep = choose_preferred_file_with_reason(group);
        const QJsonObject keep_json{{QStringLiteral("path"), keep.keep_path},
                                    {QStringLiteral("reason"), keep.reason}};
        std::printf("exact: %s\n", json(member_paths(group)).constData());
        std::printf("keep: %s\n", QJsonDocument(keep_json).toJson(QJsonDocument::Compact).constData());
    }
    for (const Group& group : find_similar_groups(records, threshold))
        std::printf("similar: %s\n", json(member_paths(group)).constData());
    std::fflush(stdout);
}

template <typename T>
QString optional_text(const std::optional<T>& value) {
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, double>)
        return QString::number(*value, 'g', 17);
    else
        return QVariant::fromValue(*value).toString();
}

void print_records(ImageRecordList records) {
    std::sort(records.begin(), records.end(),
              [](const ImageRecord& a, const ImageRecord& b) { return a.path < b.path; });
    for (const ImageRecord& r : records) {
        QStringList fields{r.path,
                                 QString::number(r.file_size),
                                 r.sha256,
                                 optional_text(r.width),
                                 optional_text(r.height),
                                 optional_text(r.exif_datetime),
                                 optional_text(r.camera_model),
                                 optional_text(r.gps_lat),
                                 optional_text(r.gps_lon),
                                 optional_text(r.dhash)};
        // Only where made, so that the lines of a scan without them stay as they always were.
        if (r.orientation_dhashes)
            fields.append(orientation_hashes_text(*r.orientation_dhashes));
        print_line("record: ", fields.join(u'|'));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse_options(app.arguments());
    if (!options) {
        print_usage();
        return 2;
    }
    ImageRecordList records;
    for (int pass = 0; pass < (options->first_only ? 1 : 2); ++pass) {
        const ScanRun run = run_scan(*options);
        if (run.failure) {
            print_line("failed: ", *run.failure);
            return 1;
        }
        print_figures(run);
        if (pass == 0 && options->print_records)
            print_records(run.records);
        records = run.records;
    }
    if (options->group_threshold)
        print_groups(records, *options->group_threshold);
    return 0;
}
