// Undo throughput: UndoWorker taking back a quarantine run beside `mv` moving the same files back
// from the same mirrored folders, on one volume, in one run and in turns (undo, mv, undo, mv ...).
//
//   undo_bench [files] [rounds] [work_folder]
//
// Defaults: 100000 files of 2 KiB in folders of 100, 2 rounds, the work folder is the current
// folder. Each side gets a quarantine of its own, made directly in the mirror layout with the
// protocol a quarantine run writes, so that only the way back is timed. Prints each round and the
// median ratio undo / mv.

#include "disposal/protocol_writer.h"
#include "disposal/undo_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace lichtsieb;

namespace {

constexpr int FILES_PER_FOLDER = 100;
constexpr int FILE_SIZE = 2048;

[[noreturn]] void die(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "undo_bench: %s %s\n", what, qPrintable(detail));
    std::exit(1);
}

QString folder_of(const QString& root, int i) {
    return root + QStringLiteral("/album%1").arg(i / FILES_PER_FOLDER, 4, 10, QChar(u'0'));
}

QString name_of(int i) {
    return QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QChar(u'0'));
}

// The files of a finished quarantine run below `quarantine`, as the run leaves them, and its
// protocol. The sources' folders stay, empty, as a run leaves them.
void make_quarantined(const QString& sources, const QString& quarantine, int count, const QString& protocol) {
    QDir().mkpath(QFileInfo(protocol).path());
    ProtocolWriter writer(protocol);
    QString error;
    if (!writer.open(&error))
        die("cannot write the protocol", error);
    const QByteArray content(FILE_SIZE, 'b');
    const QString stamp = ProtocolWriter::timestamp();
    for (int i = 0; i < count; ++i) {
        const QString source_folder = folder_of(sources, i);
        const QString target_folder = quarantine + QStringLiteral("/ROOT") + source_folder;
        if (i % FILES_PER_FOLDER == 0 && (!QDir().mkpath(source_folder) || !QDir().mkpath(target_folder)))
            die("cannot make", target_folder);
        const QString target = target_folder + u'/' + name_of(i);
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            die("cannot create", target);
        const QString source = source_folder + u'/' + name_of(i);
        if (!writer.write_row({stamp, QStringLiteral("quarantine"), QStringLiteral("moved"), source, target,
                               QString::number(FILE_SIZE), QStringLiteral("ROOT"), QString()},
                              &error))
            die("cannot write the protocol", error);
    }
    if (!writer.close(&error))
        die("cannot write the protocol", error);
}

double run_undo(const QString& protocol, const QString& folder, const QString& quarantine, int count) {
    UndoWorker worker(protocol, folder, UndoTreeRoots{quarantine, QString()});
    int restored = -1;
    QObject::connect(&worker, &UndoWorker::finished,
                     [&restored](const UndoResult& result) { restored = result.count(UndoOutcome::Restored); });
    QObject::connect(&worker, &UndoWorker::failed, [](const QString& message) { die("undo failed:", message); });
    QElapsedTimer timer;
    timer.start();
    worker.run();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (restored != count)
        die("undo restored", QString::number(restored));
    return seconds;
}

// `mv` back: one `mv -n` per mirrored folder into its source folder, the fastest fair use of the
// tool (the source folders exist, as after a run).
double run_mv(const QString& sources, const QString& quarantine) {
    const QString script = QStringLiteral("set -e; for d in \"$2\"/ROOT\"$1\"/album*; do "
                                          "mv -n -t \"$1/${d##*/}\" \"$d\"/*; done");
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bench"), sources, quarantine});
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        die("mv failed:", QString::fromLocal8Bit(process.readAllStandardError()));
    return seconds;
}

int count_files(const QString& root) {
    int n = 0;
    for (const QFileInfo& info : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        n += info.isDir() ? count_files(info.filePath()) : 1;
    return n;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args[1].toInt() : 100000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 2;
    const QString work = args.size() > 3 ? args[3] : QDir::currentPath();
    if (files < 1 || rounds < 1)
        die("usage: undo_bench [files] [rounds] [work_folder]");

    QList<double> undo_s;
    QList<double> mv_s;
    QList<double> ratios;
    std::printf("undo of a quarantine run on one volume: %d files of %d bytes in folders of %d\n", files,
                FILE_SIZE, FILES_PER_FOLDER);
    for (int round = 1; round <= rounds; ++round) {
        QTemporaryDir dir(work + QStringLiteral("/lichtsieb-undo-bench-XXXXXX"));
        if (!dir.isValid())
            die("cannot create a folder below", work);
        const QString undo_sources = dir.path() + QStringLiteral("/undo/Fotos");
        const QString undo_quarantine = dir.path() + QStringLiteral("/undo/q");
        const QString mv_sources = dir.path() + QStringLiteral("/mv/Fotos");
        const QString mv_quarantine = dir.path() + QStringLiteral("/mv/q");
        make_quarantined(undo_sources, undo_quarantine, files, dir.path() + QStringLiteral("/undo/run.csv"));
        make_quarantined(mv_sources, mv_quarantine, files, dir.path() + QStringLiteral("/mv/run.csv"));
        // Alternate which side goes first, so that neither always meets a warmer cache.
        double u = 0;
        double m = 0;
        if (round % 2) {
            u = run_undo(dir.path() + QStringLiteral("/undo/run.csv"), dir.path() + QStringLiteral("/undo"), undo_quarantine,
                         files);
            m = run_mv(mv_sources, mv_quarantine);
        } else {
            m = run_mv(mv_sources, mv_quarantine);
            u = run_undo(dir.path() + QStringLiteral("/undo/run.csv"), dir.path() + QStringLiteral("/undo"), undo_quarantine,
                         files);
        }
        if (count_files(undo_sources) != files || count_files(mv_sources) != files ||
            count_files(undo_quarantine) != 0 || count_files(mv_quarantine) != 0)
            die("a side did not move every file back");
        undo_s.append(u);
        mv_s.append(m);
        ratios.append(u / m);
        std::printf("  round %d: UndoWorker %8.3f s (%9.0f files/s)   mv %8.3f s (%9.0f files/s)   ratio %5.2f\n",
                    round, u, files / u, m, files / m, u / m);
    }
    std::printf("  median: UndoWorker %.3f s, mv %.3f s, undo time / mv time %.2f (median of the rounds' ratios)\n",
                median(undo_s), median(mv_s), median(ratios));
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
