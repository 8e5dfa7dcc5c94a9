// Quarantine manager throughput, each beside a peer tool on the same tree in the same run:
//   - the summary of a quarantine (scan_quarantine_summary) beside `find -type f -printf '%s\n'`;
//   - restoring one portion through the dialog (its event processing every 25 files and the
//     refresh afterwards included) beside `mv -n` of the same files back into the same folders.
//
//   quarantine_manager_bench [summary_files] [restore_files] [work_folder]
//
// Defaults: 100000 and 10000 files of 512 bytes in folders of 100, below the current folder.
// Needs a display or QT_QPA_PLATFORM=offscreen.

#include "app/quarantine_manager_dialog.h"
#include "app/quarantine_prompts.h"
#include "disposal/quarantine_summary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

using namespace lichtsieb;

namespace {

constexpr int FILES_PER_FOLDER = 100;
constexpr int FILE_SIZE = 512;
constexpr int SUMMARY_ROUNDS = 3;
constexpr int RESTORE_ROUNDS = 4;

[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

// `count` files below `root`, in folders of FILES_PER_FOLDER, two folder levels deep.
void make_tree(const QString& root, int count) {
    const QByteArray content(FILE_SIZE, 'q');
    QString folder;
    for (int i = 0; i < count; ++i) {
        if (i % FILES_PER_FOLDER == 0) {
            const int n = i / FILES_PER_FOLDER;
            folder = root + QStringLiteral("/Jahr%1/Album%2")
                                .arg(n / 20, 3, 10, QChar(u'0'))
                                .arg(n % 20, 2, 10, QChar(u'0'));
            if (!QDir().mkpath(folder))
                die(QStringLiteral("cannot create ") + folder);
        }
        QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 6, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            die(QStringLiteral("cannot write ") + file.fileName());
    }
}

double seconds_of(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        die(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
}

void summary_bench(const QString& work, int files) {
    QTemporaryDir dir(work + QStringLiteral("/lichtsieb-bench-summary-XXXXXX"));
    if (!dir.isValid())
        die(QStringLiteral("cannot create a folder below ") + work);
    const QString root = dir.path() + QStringLiteral("/q");
    // Three partitions, as a quarantine of three drives.
    make_tree(root + QStringLiteral("/C"), files / 2);
    make_tree(root + QStringLiteral("/D"), files / 4);
    make_tree(root + QStringLiteral("/ROOT"), files - files / 2 - files / 4);

    qint64 counted = 0;
    const auto ours = [&] {
        counted = 0;
        for (const PartitionSummary& p : scan_quarantine_summary(root))
            counted += p.file_count;
    };
    const auto find = [&] {
        run_tool(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"),
                                          QStringLiteral("-printf"), QStringLiteral("%s\\n")});
    };
    ours(); // both read a warm cache
    find();
    double ours_s = 1e9;
    double find_s = 1e9;
    for (int round = 0; round < SUMMARY_ROUNDS; ++round) {
        ours_s = std::min(ours_s, seconds_of(ours));
        find_s = std::min(find_s, seconds_of(find));
    }
    if (counted != files)
        die(QStringLiteral("summary counted %1 of %2 files").arg(counted).arg(files));
    std::printf("summary of %d files (best of %d, warm cache)\n", files, SUMMARY_ROUNDS);
    std::printf("  scan_quarantine_summary: %8.3f s  %10.0f files/s\n", ours_s, files / ours_s);
    std::printf("  find -printf '%%s':       %8.3f s  %10.0f files/s\n", find_s, files / find_s);
    std::printf("  summary / find:          %8.2f\n", ours_s / find_s);
}

class AnswerAll final : public QuarantinePrompts {
public:
    QString last_box;
    void information(QWidget*, const QString&, const QString& text) override { last_box = text; }
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    std::optional<int> get_integer(QWidget*, const IntegerRequest& request) override {
        return request.maximum;
    }
};

// One round: the same tree twice, restored once by the dialog and once by mv, in the given order.
void restore_round(const QString& work, int files, bool dialog_first, double& dialog_s, double& mv_s) {
    QTemporaryDir dir(work + QStringLiteral("/lichtsieb-bench-restore-XXXXXX"));
    if (!dir.isValid())
        die(QStringLiteral("cannot create a folder below ") + work);
    const QString base = dir.path();
    // The dialog puts back q/ROOT<base>/home/... to <base>/home/...; mv gets its own copy of the
    // same tree. The original folders exist, as a quarantine run leaves them, empty.
    const QString dialog_mirror = base + QStringLiteral("/q/ROOT") + base + QStringLiteral("/home");
    const QString mv_mirror = base + QStringLiteral("/mv/ROOT") + base + QStringLiteral("/home-mv");
    make_tree(dialog_mirror, files);
    make_tree(mv_mirror, files);
    for (const auto& [mirror, home] : {std::pair{dialog_mirror, base + QStringLiteral("/home")},
                                       std::pair{mv_mirror, base + QStringLiteral("/home-mv")}}) {
        QDir years(mirror);
        for (const QString& year : years.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& album :
                 QDir(years.filePath(year)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QDir().mkpath(home + u'/' + year + u'/' + album);
    }

    AnswerAll prompts;
    QuarantineManagerDialog dialog(base + QStringLiteral("/q"));
    dialog.set_prompts(&prompts);
    const auto run_dialog = [&] {
        ::sync();
        dialog_s = std::min(dialog_s, seconds_of([&] { dialog.restore_batch(); }));
        if (prompts.last_box != QStringLiteral("%1 Datei(en) wiederhergestellt, 0 Fehler.").arg(files))
            die(QStringLiteral("restore: ") + prompts.last_box);
    };
    // One `mv -n -t` per folder and mkdir -p of its place: the fastest fair use of the tool.
    const QString script = QStringLiteral("set -e; for d in \"$1\"/*/*; do t=\"$2/${d#\"$1\"/}\"; "
                                          "mkdir -p \"$t\"; mv -n -t \"$t\" \"$d\"/*; done");
    const auto run_mv = [&] {
        ::sync();
        mv_s = std::min(mv_s, seconds_of([&] {
                            run_tool(QStringLiteral("bash"),
                                     {QStringLiteral("-c"), script, QStringLiteral("bench"), mv_mirror,
                                      base + QStringLiteral("/home-mv")});
                        }));
        qint64 left = 0;
        for (const PartitionSummary& p : scan_quarantine_summary(base + QStringLiteral("/mv")))
            left += p.file_count;
        if (left != 0)
            die(QStringLiteral("mv left %1 files").arg(left));
    };
    if (dialog_first) {
        run_dialog();
        run_mv();
    } else {
        run_mv();
        run_dialog();
    }
}

void restore_bench(const QString& work, int files) {
    double dialog_s = 1e9;
    double mv_s = 1e9;
    for (int round = 0; round < RESTORE_ROUNDS; ++round)
        restore_round(work, files, round % 2 == 0, dialog_s, mv_s);
    std::printf("restore of a portion of %d files on one file system (best of %d, order alternating)\n",
                files, RESTORE_ROUNDS);
    std::printf("  dialog restore_batch:    %8.3f s  %10.0f files/s\n", dialog_s, files / dialog_s);
    std::printf("  mv -n (per folder):      %8.3f s  %10.0f files/s\n", mv_s, files / mv_s);
    std::printf("  restore / mv:            %8.2f\n", dialog_s / mv_s);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int summary_files = args.size() > 1 ? args[1].toInt() : 100000;
    const int restore_files = args.size() > 2 ? args[2].toInt() : 10000;
    const QString work = args.size() > 3 ? args[3] : QDir::currentPath();

    if (summary_files > 0)
        summary_bench(work, summary_files);
    if (restore_files > 0)
        restore_bench(work, restore_files);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
