// Quarantine throughput: DeleteWorker in quarantine mode beside `mv` of the same files into the
// same mirrored folders, once on one volume and once across volumes.
//
//   quarantine_bench [files_same_volume] [files_cross_volume] [work_folder] [other_volume_folder]
//
// Defaults: 10000 and 2000 files of 2 KiB in folders of 100, the work folder is the current
// folder, the other volume is /dev/shm (the sources live there, the quarantine on the work
// folder's volume, so that the copies and their syncs hit the real disk).

#include "disposal/delete_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace lichtsieb;

namespace {

// Used both to number a folder and to decide when to create it, so the two uses in make_sources
// have to agree. With 100, file 250 becomes album002/IMG_00250.jpg.
constexpr int FILES_PER_FOLDER = 100;
constexpr int FILE_SIZE = 2048;

QStringList make_sources(const QString& root, int count) {
    QStringList paths;
    const QByteArray content(FILE_SIZE, 'b');
    for (int i = 0; i < count; ++i) {
        const QString folder =
            root + QStringLiteral("/album%1").arg(i / FILES_PER_FOLDER, 3, 10, QChar(u'0'));
        // Runs for the first file of each folder only, at i = 0, 100, 200 and so on. The first
        // call also creates root itself, because mkpath makes missing parents.
        if (i % FILES_PER_FOLDER == 0)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

// Seconds for the worker to quarantine `sources` below `quarantine`.
double run_worker(const QStringList& sources, const QString& quarantine, const QString& protocol) {
    DeleteWorker worker(sources, protocol, ACTION_MODE_QUARANTINE, quarantine);
    // Starts at -1 so that a run that never emits finished, for example one that emits failed, is
    // not taken for a success: the test for 0 below rejects it just like a positive error count.
    int errors = -1;
    QObject::connect(&worker, &DeleteWorker::finished,
                     [&errors](const FileOperationResult& result) { errors = int(result.errors.size()); });
    QObject::connect(&worker, &DeleteWorker::failed, [](const QString& message) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(message));
    });
    QElapsedTimer timer;
    timer.start();
    // Called directly instead of on a thread of its own, so it blocks here and the timer spans the
    // whole run. The lambdas have no context object and run directly when a signal is emitted,
    // without an event loop.
    worker.run();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (errors != 0) {
        std::fprintf(stderr, "worker reported %d errors\n", errors);
        std::exit(1);
    }
    return seconds;
}

// Seconds for `mv` to move the same folders into the same mirror layout: one mkdir -p and one
// `mv -n` per source folder, the fastest fair use of the tool.
double run_mv(const QString& source_root, const QString& quarantine) {
    // Joined without a separator, so source_root has to start with a slash: /tmp/s/mv goes to
    // quarantine/ROOT/tmp/s/mv.
    const QString mirror = quarantine + QStringLiteral("/ROOT") + source_root;
    const QString script = QStringLiteral("set -e; for d in \"$1\"/album*; do t=\"$2/${d##*/}\"; "
                                          "mkdir -p \"$t\"; mv -n -t \"$t\" \"$d\"/*; done");
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // After `-c` and the script, bash takes the next argument as $0. "bench" fills that place so
    // that source_root arrives as $1 and mirror as $2.
    process.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"), script, QStringLiteral("bench"), source_root, mirror});
    // -1 switches off the default limit of 30 seconds, which a large run could exceed.
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "mv failed: %s\n", process.readAllStandardError().constData());
        std::exit(1);
    }
    return seconds;
}

// Counts everything below root that is not a folder, hidden entries included. A root that does not
// exist gives 0, so a run that moved nothing fails the comparison in report.
int count_files(const QString& root) {
    int n = 0;
    QDir dir(root);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir())
            n += count_files(info.filePath());
        else
            ++n;
    }
    return n;
}

// Runs the worker and then mv, each on its own newly made files, because a move uses up its
// sources. Creating and counting the files stays outside both timings. The temporary folders are
// removed when the function returns.
void report(const char* title, int files, const QString& source_base, const QString& target_base) {
    QTemporaryDir sources(source_base + QStringLiteral("/lichtsieb-bench-src-XXXXXX"));
    QTemporaryDir targets(target_base + QStringLiteral("/lichtsieb-bench-dst-XXXXXX"));
    if (!sources.isValid() || !targets.isValid()) {
        std::fprintf(stderr, "cannot create bench folders below %s and %s\n", qPrintable(source_base),
                     qPrintable(target_base));
        std::exit(1);
    }
    // The device numbers show whether the two folders really lie on different file systems. If the
    // other folder is on the work folder's volume, the "across volumes" result is still labelled
    // "one file system".
    struct stat a {
    }, b{};
    ::stat(QFile::encodeName(sources.path()).constData(), &a);
    ::stat(QFile::encodeName(targets.path()).constData(), &b);

    const QString worker_sources = sources.path() + QStringLiteral("/worker");
    const QStringList paths = make_sources(worker_sources, files);
    // The protocol lies beside q-worker, not in it, so that it does not add to the file count
    // checked next.
    const double worker_s = run_worker(paths, targets.path() + QStringLiteral("/q-worker"),
                                       targets.path() + QStringLiteral("/protocol.csv"));
    if (count_files(targets.path() + QStringLiteral("/q-worker")) != files) {
        std::fprintf(stderr, "worker moved the wrong number of files\n");
        std::exit(1);
    }

    const QString mv_sources = sources.path() + QStringLiteral("/mv");
    // The returned paths are not needed, as the script finds the folders by the album prefix that
    // make_sources gives them.
    make_sources(mv_sources, files);
    const double mv_s = run_mv(mv_sources, targets.path() + QStringLiteral("/q-mv"));
    if (count_files(targets.path() + QStringLiteral("/q-mv")) != files) {
        std::fprintf(stderr, "mv moved the wrong number of files\n");
        std::exit(1);
    }

    std::printf("%s (%s): %d files of %d bytes\n", title,
                a.st_dev == b.st_dev ? "one file system" : "two file systems", files, FILE_SIZE);
    std::printf("  DeleteWorker quarantine: %8.3f s  %9.0f files/s\n", worker_s, files / worker_s);
    std::printf("  mv (batched per folder): %8.3f s  %9.0f files/s\n", mv_s, files / mv_s);
    // Above 1 the worker is slower than mv: 2.0 s against 1.6 s prints 1.25.
    std::printf("  worker time / mv time:   %8.2f\n", worker_s / mv_s);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int same_volume_files = args.size() > 1 ? args[1].toInt() : 10000;
    const int cross_volume_files = args.size() > 2 ? args[2].toInt() : 2000;
    const QString work = args.size() > 3 ? args[3] : QDir::currentPath();
    const QString other = args.size() > 4 ? args[4] : QStringLiteral("/dev/shm");

    report("same volume", same_volume_files, work, work);
    report("across volumes", cross_volume_files, other, work);

    struct rusage usage {};
    // RUSAGE_SELF leaves out child processes, so the memory of bash and mv is not included. The
    // value is the peak of the whole process over both reports.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
