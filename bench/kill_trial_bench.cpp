// Kill trial of the file-operation worker: a quarantine run in a child process, killed with
// SIGKILL at a random moment, again and again; after every kill each photo must exist whole at
// its source or in the quarantine tree, and after the next (unkilled) run over the same list no
// temporary copy may be left in the tree, every photo that left its place must have its "moved"
// row in one of the two protocols, and no protocol may end in a torn row.
//
//   kill_trial_bench --kills N --direction same|to-other|from-other [--work DIR] [--other DIR]
//                    [--files F] [--max-kib K] [--random-seed R]
//
// "same" quarantines within the work folder's volume, "to-other" from the work folder to the
// other volume (default /dev/shm), "from-other" the other way. The child marks every step of
// its moves in a shared page, so that each kill is known by the file it fell in and the last
// step that file reached. Last line:
//   kill_trial: direction=D kills=N moments=M steps=S lost=0 damaged=0 rows_missing=R
//               torn_rows=U moved_twice=T aside_left=A strays_after_next_run=0
//               rows_missing_after_next_run=0 torn_rows_after_next_run=0 rows_without_file=0 seconds=X
// rows_missing, torn_rows and aside_left are counted right after the kill, the others after the
// next run. Exit status 1 when anything was lost or damaged, a temporary copy survived the next
// run, or after it a moved photo lacks its row, a row names no such file, or a row is torn.

#include "bench/trial_support.h"
#include "disposal/delete_worker.h"
#include "platform/file_moves.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMultiMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lichtsieb;

namespace {

// What the child shares with the trial: moves completed so far and the last step reached.
struct Marks {
    std::atomic<std::uint32_t> completed;
    std::atomic<std::uint32_t> last_step; // MoveStep + 1; 0 before the first step of a file
};

constexpr std::uint32_t STEP_NAMES_COUNT = 10;
const char* const STEP_NAMES[STEP_NAMES_COUNT] = {
    "file-start",     "name-claimed",     "linked",         "copy-written", "copy-in-place",
    "source-checked", "source-set-aside", "source-removed", "completed",    "?"};

const char* step_name(std::uint32_t step) {
    return STEP_NAMES[step < STEP_NAMES_COUNT ? step : STEP_NAMES_COUNT - 1];
}

struct Photo {
    QString source;
    QByteArray sha256;
    qint64 size = 0;
};

[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "kill_trial: %s\n", qPrintable(text));
    std::exit(2);
}

void write_file(const QString& path, const QByteArray& content) {
    if (!bench::write_whole_file(path, content))
        die(QStringLiteral("cannot write %1").arg(path));
}

// Child: one quarantine run over the list, its steps marked in the shared page.
int run_child(const QString& list_file, const QString& protocol, const QString& root,
              const QString& marks_file) {
    void* page = bench::map_shared_page(marks_file, sizeof(Marks));
    if (!page)
        return 3;
    auto* marks = static_cast<Marks*>(page);
    QFile list(list_file);
    if (!list.open(QIODevice::ReadOnly))
        return 3;
    const QStringList paths = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    set_move_step_hook([marks](MoveStep step) {
        if (step == MoveStep::Completed) {
            marks->completed.fetch_add(1);
            marks->last_step.store(0);
        } else {
            marks->last_step.store(std::uint32_t(step) + 1);
        }
    });
    DeleteWorker worker(paths, protocol, ACTION_MODE_QUARANTINE, root);
    worker.run();
    return 0;
}

pid_t spawn_child(const QString& self, const QStringList& arguments) {
    const pid_t pid = bench::spawn_program(self, arguments);
    if (pid < 0)
        die(QStringLiteral("cannot start the child"));
    return pid;
}

// Where a quarantined copy of `source` can be: its mirror path or a counter variant of it.
QStringList target_candidates(const QString& root, const QString& source) {
    const QString target = root + QStringLiteral("/ROOT") + source;
    const QFileInfo info(target);
    QStringList candidates{target};
    const QDir folder = info.dir();
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (const QString& name : folder.entryList({stem + QStringLiteral("__*") + suffix}, QDir::Files))
        candidates.append(folder.filePath(name));
    return candidates;
}

struct Check {
    int lost = 0;
    int damaged = 0;
    int moved_twice = 0;
    int aside_left = 0;
    int temporaries = 0;
    int rows_missing = 0;
    int torn_rows = 0;
    int rows_without_file = 0;
};

// The "moved" rows of the protocols, source to target, and how many of the files end in a row
// that is not whole (the trial's names need no quotes, so every whole row has eight fields).
struct ProtocolRows {
    QMultiMap<QString, QString> moved;
    int torn = 0;
};

ProtocolRows read_protocols(const QStringList& protocols) {
    ProtocolRows rows;
    for (const QString& protocol : protocols) {
        QFile file(protocol);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        bool torn = !bytes.isEmpty() && !bytes.endsWith("\r\n");
        for (const QByteArray& line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.chopped(line.endsWith('\r') ? 1 : 0).split(';');
            if (fields.size() != 8) {
                torn = true;
                continue;
            }
            if (fields[2] == "moved")
                rows.moved.insert(QString::fromUtf8(fields[3]), QString::fromUtf8(fields[4]));
        }
        rows.torn += torn ? 1 : 0;
    }
    return rows;
}

Check check(const QList<Photo>& photos, const QString& root, const QStringList& protocols) {
    Check c;
    const ProtocolRows rows = read_protocols(protocols);
    c.torn_rows = rows.torn;
    QSet<QString> source_folders;
    QSet<QString> target_folders;
    for (const Photo& photo : photos) {
        int whole = 0;
        bool at_source = false;
        QStringList places = target_candidates(root, photo.source);
        places.prepend(photo.source);
        for (const QString& place : places) {
            if (!QFileInfo::exists(place))
                continue;
            qint64 size = -1;
            const QByteArray hash = bench::sha256_of(place, &size);
            if (hash == photo.sha256 && size == photo.size) {
                ++whole;
                at_source = at_source || place == photo.source;
            } else {
                ++c.damaged;
                std::fprintf(stderr, "damaged: %s\n", qPrintable(place));
            }
        }
        if (whole == 0) {
            ++c.lost;
            std::fprintf(stderr, "lost: %s\n", qPrintable(photo.source));
        }
        if (whole > 1 && !at_source)
            ++c.moved_twice;
        if (!at_source && whole > 0 && !rows.moved.contains(photo.source))
            ++c.rows_missing;
        // A row that says a photo was moved where no whole copy of it lies misleads a reader.
        for (const QString& target : rows.moved.values(photo.source)) {
            qint64 size = -1;
            if (bench::sha256_of(target, &size) != photo.sha256 || size != photo.size) {
                ++c.rows_without_file;
                std::fprintf(stderr, "row without its file: %s\n", qPrintable(target));
            }
        }
        source_folders.insert(QFileInfo(photo.source).path());
        target_folders.insert(QFileInfo(root + QStringLiteral("/ROOT") + photo.source).path());
    }
    for (const QString& folder : std::as_const(source_folders))
        c.aside_left +=
            int(QDir(folder)
                    .entryList({QString::fromLatin1(MOVE_ASIDE_PREFIX) + u'*'}, QDir::Files | QDir::Hidden)
                    .size());
    for (const QString& folder : std::as_const(target_folders))
        c.temporaries +=
            int(QDir(folder)
                    .entryList({QString::fromLatin1(MOVE_TEMP_PREFIX) + u'*'}, QDir::Files | QDir::Hidden)
                    .size());
    return c;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == u"--child")
        return run_child(args[2], args[3], args[4], args[5]);
    bench::TrialOptions defaults;
    defaults.direction = u"to-other"_qs;
    const std::optional<bench::TrialOptions> parsed = bench::parse_trial_options(args, {u"same"_qs, u"to-other"_qs, u"from-other"_qs}, defaults);
    if (!parsed)
        return 2;
    const bench::TrialOptions o = *parsed;
    const bench::TrialFolders folders(o, u"kill-trial"_qs);
    if (!folders.valid())
        die(QStringLiteral("cannot create the trial folders"));
    const QTemporaryDir& work_dir = folders.work;
    const QTemporaryDir& other_dir = folders.other;
    if (o.direction != u"same" && folders.on_one_volume())
        die(QStringLiteral("the work folder and %1 lie on one volume").arg(o.other));
    const QString source_root =
        (o.direction == u"from-other" ? other_dir.path() : work_dir.path()) + QStringLiteral("/src");
    const QString quarantine =
        (o.direction == u"to-other" ? other_dir.path() : work_dir.path()) + QStringLiteral("/quarantine");
    const QString control = work_dir.path() + QStringLiteral("/control");
    QDir().mkpath(control);
    const QString list_file = control + QStringLiteral("/list.txt");
    const QString marks_file = control + QStringLiteral("/marks");
    {
        QFile marks(marks_file);
        if (!marks.open(QIODevice::WriteOnly) || !marks.resize(sizeof(Marks)))
            die(QStringLiteral("cannot create the marks page"));
    }
    void* page = bench::map_shared_page(marks_file, sizeof(Marks));
    if (!page)
        die(QStringLiteral("cannot map the marks page"));
    auto* marks = static_cast<Marks*>(page);

    QRandomGenerator random(quint32(o.random_seed));
    QList<QByteArray> contents;
    QList<Photo> photos;
    QStringList paths;
    for (int i = 0; i < o.files; ++i) {
        QByteArray content(int(random.bounded(1, o.max_kib * 1024)), Qt::Uninitialized);
        for (char& byte : content)
            byte = char(random.generate() & 0xff);
        Photo photo;
        photo.source =
            source_root + QStringLiteral("/album%1/IMG_%2.jpg").arg(i % 3).arg(i, 4, 10, QChar(u'0'));
        photo.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        photo.size = content.size();
        photos.append(photo);
        contents.append(content);
        paths.append(photo.source);
    }
    write_file(list_file, paths.join(u'\n').toUtf8());
    const QString self = QCoreApplication::applicationFilePath();

    const auto reset_fixture = [&] {
        QDir(source_root).removeRecursively();
        QDir(quarantine).removeRecursively();
        // The protocols of the last kill and whatever the killed run left beside them.
        QDir control_dir(control);
        for (const QString& name :
             control_dir.entryList({u"killed*"_qs, u"next*"_qs}, QDir::Files | QDir::Hidden))
            control_dir.remove(name);
        for (int i = 0; i < photos.size(); ++i)
            write_file(photos[i].source, contents[i]);
    };
    const auto run_to_end = [&](const QString& protocol) {
        int status = 0;
        ::waitpid(spawn_child(self, {u"--child"_qs, list_file, protocol, quarantine, marks_file}), &status,
                  0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    // How long an unkilled run takes, so that the kills spread over a whole run.
    reset_fixture();
    QElapsedTimer clock;
    clock.start();
    if (!run_to_end(control + QStringLiteral("/calibration.csv")))
        die(QStringLiteral("the calibration run failed"));
    const qint64 run_us = std::max<qint64>(1000, clock.nsecsElapsed() / 1000);

    Check total;
    Check after;
    int kills = 0;
    int finished_early = 0;
    int strays_after_next_run = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> moments;
    std::map<std::uint32_t, int> per_step;
    QElapsedTimer trial;
    trial.start();
    while (kills < o.kills) {
        reset_fixture();
        marks->completed.store(0);
        marks->last_step.store(0);
        const QString protocol = control + QStringLiteral("/killed.csv");
        const pid_t child = spawn_child(self, {u"--child"_qs, list_file, protocol, quarantine, marks_file});
        if (!bench::killed_at_random_moment(child, random.generate(), run_us)) {
            ++finished_early;
            continue;
        }
        ++kills;
        const std::uint32_t completed = marks->completed.load();
        const std::uint32_t step = marks->last_step.load();
        moments.insert({completed, step});
        ++per_step[step];

        const Check killed = check(photos, quarantine, {protocol});
        total.lost += killed.lost;
        total.damaged += killed.damaged;
        total.rows_missing += killed.rows_missing;
        total.torn_rows += killed.torn_rows;
        total.aside_left += killed.aside_left;

        const QString next_protocol = control + QStringLiteral("/next.csv");
        if (!run_to_end(next_protocol))
            die(QStringLiteral("the run after a kill failed"));
        const Check next = check(photos, quarantine, {protocol, next_protocol});
        total.lost += next.lost;
        total.damaged += next.damaged;
        total.moved_twice += next.moved_twice;
        strays_after_next_run += next.temporaries + next.aside_left;
        after.rows_missing += next.rows_missing;
        after.torn_rows += next.torn_rows;
        after.rows_without_file += next.rows_without_file;
    }

    std::printf("kill_trial: steps at the kills:");
    for (const auto& [step, count] : per_step)
        std::printf(" %s=%d", step_name(step), count);
    std::printf("\nkill_trial: runs that ended before their kill: %d; one unkilled run: %.1f ms\n",
                finished_early, double(run_us) / 1000.0);
    std::printf("kill_trial: direction=%s kills=%d moments=%zu steps=%zu lost=%d damaged=%d rows_missing=%d "
                "torn_rows=%d moved_twice=%d aside_left=%d strays_after_next_run=%d "
                "rows_missing_after_next_run=%d torn_rows_after_next_run=%d rows_without_file=%d "
                "seconds=%.1f\n",
                qPrintable(o.direction), kills, moments.size(), per_step.size(), total.lost, total.damaged,
                total.rows_missing, total.torn_rows, total.moved_twice, total.aside_left,
                strays_after_next_run, after.rows_missing, after.torn_rows, after.rows_without_file,
                double(trial.elapsed()) / 1000.0);
    return total.lost == 0 && total.damaged == 0 && strays_after_next_run == 0 && after.rows_missing == 0 &&
                   after.torn_rows == 0 && after.rows_without_file == 0
               ? 0
               : 1;
}
