// Kill trial of the undo: a run moves the photos away (unkilled), then an undo of its protocol in
// a child process is killed with SIGKILL at a random moment, again and again. After every kill
// each photo must exist whole at its old place or where the run put it; after a second, unkilled
// undo of the same protocol every photo must be back whole at its old place, nothing of ours may
// be left in the tree or the trash (no temporary copy, no set-aside source, no record), no
// journal may be left, and the second undo must report every file as back.
//
//   undo_kill_trial_bench --kills N --direction same|from-other|trash [--work DIR] [--other DIR]
//                         [--files F] [--max-kib K] [--random-seed R]
//
// "same": quarantine and undo within the work folder's volume; "from-other": the quarantine lies
// on the other volume (default /dev/shm), so the undo copies every file back across volumes;
// "trash": a trash run into a home trash inside the work folder, the undo takes the files out of
// it. The child marks every step of its moves and every row it finishes in a shared page. Last line:
//   undo_kill_trial: direction=D kills=N moments=M lost=0 damaged=0 left_in_tree=0
//                    journals_left=0 not_back_after_second_undo=0 second_undo_incomplete=0
//                    rows_missing=R seconds=X
// rows_missing counts photos back at their place without a "restored" row in either undo's
// protocol (a kill between a rename and its row; the second undo reports them as already back).
// Exit status 1 when anything was lost, damaged or left behind.

#include "bench/trial_support.h"
#include "disposal/delete_worker.h"
#include "disposal/undo_worker.h"
#include "platform/file_moves.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace lichtsieb;

namespace {

struct Marks {
    std::atomic<std::uint32_t> rows;      // rows finished
    std::atomic<std::uint32_t> last_step; // MoveStep + 1 of the current row; 0 before its first
};

struct Photo {
    QString source;
    QByteArray content;
    QByteArray sha256;
};

[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "undo_kill_trial: %s\n", qPrintable(text));
    std::exit(2);
}

void write_file(const QString& path, const QByteArray& content) {
    if (!bench::write_whole_file(path, content))
        die(QStringLiteral("cannot write %1").arg(path));
}

// Every file below `root` (hidden ones, temporary copies and set-aside sources included).
QStringList files_below(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Child: one undo of the protocol, its steps marked in the shared page.
int run_child(const QString& protocol, const QString& folder, const QString& marks_file, const QString& tree) {
    void* page = bench::map_shared_page(marks_file, sizeof(Marks));
    if (!page)
        return 3;
    auto* marks = static_cast<Marks*>(page);
    set_move_step_hook([marks](MoveStep step) { marks->last_step.store(std::uint32_t(step) + 1); });
    UndoWorker worker(protocol, folder, UndoTreeRoots{tree, QString()});
    QObject::connect(
        &worker, &UndoWorker::step_done, &worker,
        [marks](const UndoStep&) {
            marks->rows.fetch_add(1);
            marks->last_step.store(0);
        },
        Qt::DirectConnection);
    bool complete = false;
    QObject::connect(&worker, &UndoWorker::finished, [&complete](const UndoResult& r) { complete = r.complete(); });
    worker.run();
    return complete ? 0 : 4;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == u"--child")
        return run_child(args[2], args[3], args[4], args[5]);
    bench::TrialOptions defaults;
    defaults.direction = u"same"_qs;
    defaults.max_kib = 512;
    const std::optional<bench::TrialOptions> parsed = bench::parse_trial_options(
        args, {u"same"_qs, u"from-other"_qs, u"trash"_qs}, defaults);
    if (!parsed)
        return 2;
    const bench::TrialOptions o = *parsed;
    const bench::TrialFolders folders(o, u"undo-kill-trial"_qs);
    if (!folders.valid())
        die(QStringLiteral("cannot create the trial folders"));
    const QTemporaryDir& work_dir = folders.work;
    const QTemporaryDir& other_dir = folders.other;
    const bool trash = o.direction == u"trash";
    const bool across = o.direction == u"from-other";
    if (across && folders.on_one_volume())
        die(QStringLiteral("the work folder and %1 lie on one volume").arg(o.other));
    // The trash of a home inside the work folder, inherited by the children.
    const QString home = work_dir.path() + QStringLiteral("/home");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    const QString trash_folder = home + QStringLiteral("/.local/share/Trash");

    const QString source_root = work_dir.path() + QStringLiteral("/src");
    const QString tree = (across ? other_dir.path() : work_dir.path()) + QStringLiteral("/quarantine");
    const QString control = work_dir.path() + QStringLiteral("/control");
    QDir().mkpath(control);
    const QString marks_file = control + QStringLiteral("/marks");
    {
        QFile marks(marks_file);
        if (!marks.open(QIODevice::WriteOnly) || !marks.resize(sizeof(Marks)))
            die(QStringLiteral("cannot create the marks page"));
    }
    auto* marks = static_cast<Marks*>(bench::map_shared_page(marks_file, sizeof(Marks)));
    if (!marks)
        die(QStringLiteral("cannot map the marks page"));

    QRandomGenerator random(quint32(o.random_seed));
    QList<Photo> photos;
    QStringList paths;
    for (int i = 0; i < o.files; ++i) {
        Photo photo;
        photo.content = QByteArray(int(random.bounded(1, o.max_kib * 1024)), Qt::Uninitialized);
        for (char& byte : photo.content)
            byte = char(random.generate() & 0xff);
        // Same names in different folders, and names that need quotes in the protocol.
        photo.source = source_root + QStringLiteral("/album%1/IMG; \"%2\".jpg").arg(i % 3).arg(i / 3);
        photo.sha256 = QCryptographicHash::hash(photo.content, QCryptographicHash::Sha256);
        photos.append(photo);
        paths.append(photo.source);
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString protocol = control + QStringLiteral("/run.csv");

    // Fresh photos, moved away by an unkilled run; the undo protocols of the last round gone.
    const auto reset_fixture = [&] {
        QDir(source_root).removeRecursively();
        QDir(tree).removeRecursively();
        QDir(trash_folder).removeRecursively();
        QDir control_dir(control);
        for (const QString& name : control_dir.entryList({u"undo_protocol_*"_qs, u"run.csv*"_qs}, QDir::Files))
            control_dir.remove(name);
        for (const Photo& photo : std::as_const(photos))
            write_file(photo.source, photo.content);
        DeleteWorker worker(paths, protocol, trash ? ACTION_MODE_TRASH : ACTION_MODE_QUARANTINE, trash ? QString() : tree);
        int errors = -1;
        QObject::connect(&worker, &DeleteWorker::finished,
                         [&errors](const FileOperationResult& r) { errors = int(r.errors.size()); });
        worker.run();
        if (errors != 0)
            die(QStringLiteral("the run before the undo failed"));
    };
    // What lies away from the old places: the tree, or the trash's files/.
    const auto away = [&] { return trash ? files_below(trash_folder + QStringLiteral("/files")) : files_below(tree); };
    const auto run_to_end = [&] {
        int status = 0;
        ::waitpid(bench::spawn_program(self, {u"--child"_qs, protocol, control, marks_file, tree}), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    reset_fixture();
    QElapsedTimer clock;
    clock.start();
    if (run_to_end() != 0)
        die(QStringLiteral("the calibration undo failed"));
    const qint64 run_us = std::max<qint64>(1000, clock.nsecsElapsed() / 1000);

    int kills = 0;
    int finished_early = 0;
    int lost = 0;
    int damaged = 0;
    int left_in_tree = 0;
    int journals_left = 0;
    int not_back = 0;
    int incomplete = 0;
    int rows_missing = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> moments;
    QElapsedTimer trial;
    trial.start();
    while (kills < o.kills) {
        reset_fixture();
        marks->rows.store(0);
        marks->last_step.store(0);
        const pid_t child = bench::spawn_program(self, {u"--child"_qs, protocol, control, marks_file, tree});
        if (child < 0)
            die(QStringLiteral("cannot start the child"));
        if (!bench::killed_at_random_moment(child, random.generate(), run_us)) {
            ++finished_early;
            continue;
        }
        ++kills;
        moments.insert({marks->rows.load(), marks->last_step.load()});

        // Right after the kill: every photo whole at its old place or away (tree or trash).
        QMultiHash<QByteArray, QString> away_by_hash;
        for (const QString& file : away())
            away_by_hash.insert(bench::sha256_of(file), file);
        for (const Photo& photo : std::as_const(photos)) {
            const bool at_place = QFileInfo::exists(photo.source);
            if (at_place && bench::sha256_of(photo.source) != photo.sha256) {
                ++damaged;
                std::fprintf(stderr, "damaged: %s\n", qPrintable(photo.source));
            }
            if (!at_place && !away_by_hash.contains(photo.sha256)) {
                ++lost;
                std::fprintf(stderr, "at neither place: %s\n", qPrintable(photo.source));
            }
        }

        const int code = run_to_end();
        if (code != 0)
            ++incomplete;
        for (const Photo& photo : std::as_const(photos)) {
            if (bench::sha256_of(photo.source) != photo.sha256) {
                ++not_back;
                std::fprintf(stderr, "not back after the second undo: %s\n", qPrintable(photo.source));
            }
        }
        const QStringList left = away();
        left_in_tree += int(left.size());
        for (const QString& file : left)
            std::fprintf(stderr, "left behind: %s\n", qPrintable(file));
        if (trash)
            left_in_tree += int(files_below(trash_folder + QStringLiteral("/info")).size());
        journals_left += int(QDir(control).entryList({u"*.journal"_qs}, QDir::Files | QDir::Hidden).size());
        // Rows: each photo restored in one of the two undo protocols.
        QByteArray rows;
        for (const QString& name : QDir(control).entryList({u"undo_protocol_*.csv"_qs}, QDir::Files)) {
            QFile file(control + u'/' + name);
            if (file.open(QIODevice::ReadOnly))
                rows += file.readAll();
        }
        // The trial's names hold no line break, so every row is one line.
        QSet<QByteArray> restored;
        for (const QByteArray& line : rows.split('\n')) {
            if (line.contains(";undo;restored;"))
                restored.insert(line);
        }
        for (const Photo& photo : std::as_const(photos)) {
            const QByteArray quoted = ";\"" + photo.source.toUtf8().replace("\"", "\"\"") + "\";";
            if (std::none_of(restored.cbegin(), restored.cend(),
                             [&quoted](const QByteArray& line) { return line.contains(quoted); }))
                ++rows_missing;
        }
    }

    std::printf("undo_kill_trial: runs that ended before their kill: %d; one unkilled undo: %.1f ms\n",
                finished_early, double(run_us) / 1000.0);
    std::printf("undo_kill_trial: direction=%s kills=%d moments=%zu lost=%d damaged=%d left_in_tree=%d "
                "journals_left=%d not_back_after_second_undo=%d second_undo_incomplete=%d rows_missing=%d "
                "seconds=%.1f\n",
                qPrintable(o.direction), kills, moments.size(), lost, damaged, left_in_tree, journals_left,
                not_back, incomplete, rows_missing, double(trial.elapsed()) / 1000.0);
    return lost == 0 && damaged == 0 && left_in_tree == 0 && journals_left == 0 && not_back == 0 && incomplete == 0
               ? 0
               : 1;
}
