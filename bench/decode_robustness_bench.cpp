// Robustness harness for the file analysis: runs build_record on mutants of seed images (bit
// flips, truncations, corrupt chunk and marker lengths, huge declared sizes, EXIF directory loops,
// hostile counts and zero denominators) and on hand-built hostile files, and counts crashes,
// hangs, sanitizer reports, excessive memory and records that break their own rules. Other
// targets put the same machinery to what the program reads besides images: `cache` scans a small
// tree twice with a damaged scan cache, `quarantine` summarises a quarantine tree of odd names and
// links and deletes and restores portions of it, `settings` starts the window on a settings store
// of wrong types (bench/robustness_targets.h).
//
//   decode_robustness_bench [--target image|cache|quarantine|settings] [--mutations N] [--jobs J]
//                           [--timeout-ms T] [--random-seed R] [--alloc-mb M] [--work DIR]
//                           [--results FILE] [--special] [SEED_FILE...]
//   decode_robustness_bench --write-special DIR
//
// Without seed files it generates seeds for the target (for images one per format and layout). Each job is a
// worker process that calls build_record in-process, one file after another, with a watchdog thread that
// reports a file running past the timeout; the supervisor restarts a worker that died after the file that
// killed it and keeps that file (and the sanitizer's report, when built with sanitizers) under
// DIR/findings. Mutation 0 of every seed is the seed itself. Build with
// -fsanitize=address,undefined to turn silent memory errors into findings.

#include "bench/robustness_mutator.h"
#include "bench/robustness_seeds.h"
#include "bench/robustness_targets.h"
#include "catalogue/build_record.h"
#include "catalogue/image_file.h"
#include "catalogue/paths.h"
#include "catalogue/work_pool.h"
#include "tests/support/user_folders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Programs have to declare this themselves under POSIX; run_job copies it into the environment of
// each worker.
extern char** environ;

using namespace lichtsieb;

namespace {

// For whoever looks at the worker's exit status; the supervisor recognises a hang by the worker's
// "H" line or by its silence, not by this number.
constexpr int HANG_EXIT_CODE = 86;

// Used by both roles. run_job hands target, mutations, random seed and timeout on to the worker by
// command line, because both sides have to compute the same mutants from them.
struct Options {
    robustness::Target target = robustness::Target::Image;
    // Kept as text beside the enum so that it can be passed to the worker unchanged.
    QString target_name = QStringLiteral("image");
    int mutations = 500;
    int jobs = 1;
    int timeout_ms = 10000;
    std::uint64_t random_seed = 1;
    // In MiB, compared by the supervisor with the growth a worker reports; it is a threshold for a
    // finding and limits nothing.
    qint64 alloc_mb = 1024;
    QString work_dir;
    bool special = false;
    QString results_file;
    QStringList seeds;
    // worker only
    bool worker = false;
    // Seed paths, one a line; their order is the seed index that task_bytes uses.
    QString list_file;
    QString scratch;
    // Where a restarted worker continues: the task after the one that ended its predecessor.
    qint64 first_task = 0;
};

// Returns nothing for an unknown target or an unknown option. --write-special is unknown here too,
// which is why main looks for it before it tests the result.
std::optional<Options> parse_options(const QStringList& arguments) {
    Options o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Consumes the following word. At the end of the line it yields an empty string, which
        // reads as 0, so a final "--jobs" becomes 1 through the max below.
        const auto value = [&]() -> QString { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
        if (a == QLatin1String("--target")) {
            o.target_name = value();
            const std::optional<robustness::Target> target = robustness::target_from_name(o.target_name);
            if (!target)
                return std::nullopt;
            o.target = *target;
        } else if (a == QLatin1String("--mutations"))
            o.mutations = value().toInt();
        else if (a == QLatin1String("--jobs"))
            o.jobs = std::max(1, value().toInt());
        else if (a == QLatin1String("--timeout-ms"))
            o.timeout_ms = std::max(100, value().toInt());
        else if (a == QLatin1String("--random-seed"))
            o.random_seed = value().toULongLong();
        else if (a == QLatin1String("--alloc-mb"))
            o.alloc_mb = value().toLongLong();
        else if (a == QLatin1String("--work"))
            o.work_dir = value();
        else if (a == QLatin1String("--results"))
            o.results_file = value();
        else if (a == QLatin1String("--special"))
            o.special = true;
        else if (a == QLatin1String("--worker"))
            o.worker = true;
        else if (a == QLatin1String("--list"))
            o.list_file = value();
        else if (a == QLatin1String("--scratch"))
            o.scratch = value();
        else if (a == QLatin1String("--first"))
            o.first_task = value().toLongLong();
        else if (a.startsWith(QLatin1String("--")))
            return std::nullopt;
        else
            o.seeds << a;
    }
    return o;
}

// The mutant of task `index`: seed index / (mutations + 1), mutation index % (mutations + 1).
QByteArray task_bytes(robustness::Target target, const std::vector<QByteArray>& seeds, int mutations,
                      std::uint64_t random_seed, qint64 index, QString* description) {
    // The + 1 is the untouched seed. With 500 mutations each seed has 501 tasks, so index 1003 is
    // seed 2, mutation 1.
    const qint64 per_seed = qint64(mutations) + 1;
    const std::size_t seed = std::size_t(index / per_seed);
    const qint64 mutation = index % per_seed;
    if (mutation == 0) {
        *description = QStringLiteral("seed");
        return seeds[seed];
    }
    // Every task has a random sequence of its own, so a mutant can be made again without those
    // before it; run_job relies on that to store findings. The seed index counts within one job's
    // list, so another --jobs value can give the same seed file other mutants.
    std::seed_seq sequence{std::uint32_t(random_seed), std::uint32_t(random_seed >> 32), std::uint32_t(seed),
                           std::uint32_t(mutation), std::uint32_t(mutation >> 32)};
    robustness::Random random(sequence);
    switch (target) {
    case robustness::Target::Cache:
        return robustness::cache_mutant(seeds[seed], random, description);
    case robustness::Target::Quarantine:
        return robustness::quarantine_mutant(seeds[seed], random, description);
    case robustness::Target::Settings:
        return robustness::settings_mutant(seeds[seed], random, description);
    case robustness::Target::Image:
        break;
    }
    // Only images need this block; it is built on the first use and kept for the rest of the
    // process.
    static const QByteArray exif_block = robustness::camera_exif().build();
    return robustness::mutate(seeds[seed], random, description, exif_block);
}

// ---- worker ----------------------------------------------------------------------------------

qint64 status_kib(const char* key) {
    // The key includes its colon: "VmRSS:" on a line "VmRSS:   51200 kB" gives 51200. An
    // unreadable file or a key that is not there gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resets the peak resident size, so that the next peak belongs to the next file alone.
void reset_peak_memory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Writes straight to the descriptor, without a stdio buffer, so that the line has left the process
// before the next step can kill it. The loop carries on after a partial write and gives up on an
// error.
void emit_line(const QByteArray& line) {
    const QByteArray out = line + '\n';
    ssize_t written = 0;
    while (written < out.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, out.constData() + written, std::size_t(out.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

// A record's own rules: what build_record must hold for whatever file it was given.
QStringList record_anomalies(const ImageRecord& record, const QString& path, const QByteArray& bytes) {
    // All rules are checked and all breaches collected, so one report can name several.
    QStringList problems;
    if (record.path != path)
        problems << QStringLiteral("path %1").arg(record.path);
    if (record.file_size != bytes.size())
        problems << QStringLiteral("size %1 of %2").arg(record.file_size).arg(bytes.size());
    // Computed again from the bytes in memory, independently of what the analysis read from the
    // file.
    if (record.sha256 !=
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        problems << QStringLiteral("sha256");
    if (bool(record.width) != bool(record.height))
        problems << QStringLiteral("only one dimension");
    // Multiplied in 64 bits, because two large ints such as 65536 x 65536 would overflow and could
    // slip under the limit.
    if (record.width && record.height &&
        (*record.width <= 0 || *record.height <= 0 ||
         qint64(*record.width) * qint64(*record.height) > MAX_IMAGE_PIXELS))
        problems << QStringLiteral("dimensions %1x%2").arg(*record.width).arg(*record.height);
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    if (record.dhash && !hex16.match(*record.dhash).hasMatch())
        problems << QStringLiteral("dhash %1").arg(*record.dhash);
    // Without dimensions the file did not count as a picture, so nothing may claim to have been
    // read out of one.
    if (!record.width && (record.dhash || record.exif_datetime || record.camera_model || record.gps_lat))
        problems << QStringLiteral("image fields without dimensions");
    if ((record.gps_lat && !std::isfinite(*record.gps_lat)) ||
        (record.gps_lon && !std::isfinite(*record.gps_lon)))
        problems << QStringLiteral("gps not finite");
    // A missing text has to be an empty optional; an empty string would be a second way to say the
    // same.
    if ((record.exif_datetime && record.exif_datetime->isEmpty()) ||
        (record.camera_model && record.camera_model->isEmpty()))
        problems << QStringLiteral("empty text field");
    return problems;
}

// The image fields in one word, so that two builds can be compared file by file.
QByteArray record_fields(const ImageRecord& record) {
    // A missing value becomes "~", so it cannot be taken for a 0.
    const auto number = [](const auto& value) {
        return value ? QByteArray::number(*value) : QByteArray("~");
    };
    // Percent encoding removes spaces and commas, as in "Kamera%20X100". The supervisor splits the
    // line at spaces, so a raw space would cut the fields short.
    const auto text = [](const std::optional<QString>& value) {
        return value ? value->toUtf8().toPercentEncoding() : QByteArray("~");
    };
    return number(record.width) + ',' + number(record.height) + ',' + text(record.dhash) + ',' +
           text(record.exif_datetime) + ',' + text(record.camera_model) + ',' + number(record.gps_lat) + ',' +
           number(record.gps_lon);
}

// Shared by the worker's main loop and its watchdog thread; the members below the mutex are read
// and written only while it is held.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    // -1 means that no case is running, and then the deadline is not looked at.
    qint64 task = -1;
    std::chrono::steady_clock::time_point deadline;
    bool stop = false;
};

// For each task it writes the mutant to the scratch file, sends "B", runs the case, then sends an
// "A" line for each problem and one "E" line with the figures. A task with "B" but no "E" is
// therefore the one that killed the worker. Leaving with 0 after the last task tells run_job that
// nothing is left.
int run_worker(const Options& o) {
    std::vector<QByteArray> seeds;
    // The list ends in a newline, which split turns into an empty last part; it must not count as
    // a seed.
    for (const QByteArray& line : robustness::read_bytes(o.list_file).split('\n'))
        if (!line.isEmpty())
            seeds.push_back(robustness::read_bytes(QString::fromUtf8(line)));
    const qint64 tasks = qint64(seeds.size()) * (qint64(o.mutations) + 1);
    // record_anomalies compares this with the path in the record, so it has to be in normalized
    // form already.
    const QString path = normalize_path(o.scratch);
    // Done before the first deadline is set, so that its cost is not charged to the first file.
    prepare_image_analysis();
    // The tree lies in the work folder, where the list file is too, and is the same for all jobs,
    // whereas the sandbox below hangs on the scratch name and so belongs to one job.
    const QString cache_tree = robustness::cache_tree_dir(QFileInfo(o.list_file).path());
    const QString sandbox = o.scratch + QStringLiteral(".d/tree");

    Watchdog dog;
    std::thread watchdog([&] {
        std::unique_lock lock(dog.mutex);
        while (!dog.stop) {
            // Checked about every 50 ms, so a hang is noticed shortly after its deadline. The
            // report is followed by up to 30 seconds of waiting, and then _exit ends the process
            // without destructors or exit handlers, which might wait for the stuck thread.
            if (dog.task >= 0 && std::chrono::steady_clock::now() > dog.deadline) {
                emit_line("H " + QByteArray::number(dog.task));
                // The supervisor may take a backtrace of the stuck thread before it ends us.
                dog.wake.wait_for(lock, std::chrono::seconds(30));
                ::_exit(HANG_EXIT_CODE);
            }
            dog.wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    });

    for (qint64 k = o.first_task; k < tasks; ++k) {
        QString description;
        const QByteArray bytes = task_bytes(o.target, seeds, o.mutations, o.random_seed, k, &description);
        if (!robustness::write_bytes(o.scratch, bytes)) {
            emit_line("X cannot write " + o.scratch.toUtf8());
            return 2;
        }
        // Has to be sent before the case runs, since after a crash this line is all that names the
        // file. The description may contain spaces and therefore comes last.
        emit_line("B " + QByteArray::number(k) + ' ' + description.toUtf8());
        // First the peak is lowered to the present size, then that size is read as the baseline;
        // the other way round the difference below could include memory of earlier files.
        reset_peak_memory();
        const qint64 rss_before = status_kib("VmRSS:");
        QElapsedTimer timer;
        {
            std::lock_guard lock(dog.mutex);
            // Task and deadline change under one lock, otherwise the watchdog could measure the
            // new task against the old deadline.
            dog.task = k;
            dog.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
        }
        timer.start();
        QStringList problems;
        int flags = 0;
        // Stands in for the image fields with the other targets, so that the "E" line keeps its
        // number of words.
        QByteArray fields = "-";
        try {
            if (o.target == robustness::Target::Image) {
                const ImageRecord record = build_record(path);
                fields = record_fields(record);
                problems = record_anomalies(record, path, bytes);
                // One bit per kind of field, as run_job counts them: a picture with dimensions,
                // hash and position but no date or model gives 1 + 2 + 16 = 19.
                flags = (record.width ? 1 : 0) | (record.dhash ? 2 : 0) | (record.exif_datetime ? 4 : 0) |
                        (record.camera_model ? 8 : 0) | (record.gps_lat || record.gps_lon ? 16 : 0);
            } else {
                const robustness::CaseResult result = o.target == robustness::Target::Cache
                                                          ? robustness::run_cache_case(cache_tree, bytes)
                                                      : o.target == robustness::Target::Quarantine
                                                          ? robustness::run_quarantine_case(sandbox, bytes)
                                                          : robustness::run_settings_case(bytes);
                // The bits mean something else for each of these targets; flag_names holds their
                // names in the order of the bits.
                problems = result.problems;
                flags = result.flags;
            }
        } catch (const std::exception& error) {
            problems << QStringLiteral("build_record failed on a readable file: %1")
                            .arg(QString::fromUtf8(error.what()));
        }
        const qint64 elapsed = timer.elapsed();
        {
            std::lock_guard lock(dog.mutex);
            // Disarms the watchdog, so that the hashing-free remainder of the round, the
            // reporting, cannot be taken for a hang.
            dog.task = -1;
        }
        // Growth of this case in KiB: a baseline of 40000 and a peak of 65000 give 25000. It is
        // held at 0 in case the peak cannot be read.
        const qint64 peak = std::max<qint64>(0, status_kib("VmHWM:") - rss_before);
        // These lines have to precede "E", because the supervisor looks up the collected problems
        // when "E" arrives.
        for (const QString& problem : problems)
            emit_line("A " + QByteArray::number(k) + ' ' + problem.toUtf8());
        emit_line("E " + QByteArray::number(k) + ' ' + QByteArray::number(elapsed) + ' ' +
                  QByteArray::number(peak) + ' ' + QByteArray::number(flags) + ' ' + fields);
    }
    {
        // The thread uses `dog`, a local of this function, so it has to be told to stop and joined
        // before the function returns.
        std::lock_guard lock(dog.mutex);
        dog.stop = true;
    }
    dog.wake.notify_all();
    watchdog.join();
    return 0;
}

// ---- supervisor -------------------------------------------------------------------------------

struct SeedStats {
    // Also counts files that killed their worker; the other counters grow only with "E" lines, so
    // they can add up to less.
    qint64 files = 0;
    qint64 decoded = 0;
    qint64 exif = 0;
    qint64 gps = 0;
    std::array<qint64, 4> flag_counts{}; // targets other than images: cases per flag bit
};

// What the flag bits of a target's cases say, for the seed lines.
QStringList flag_names(robustness::Target target) {
    // The position in the list is the bit number, so there can be at most four names, the size of
    // flag_counts. An empty list makes run_supervisor print the image counters instead.
    switch (target) {
    case robustness::Target::Cache:
        return {QStringLiteral("set_aside"), QStringLiteral("without_cache"), QStringLiteral("skipped"),
                QStringLiteral("set_aside_again")};
    case robustness::Target::Quarantine:
        return {QStringLiteral("deleted"), QStringLiteral("restored"), QStringLiteral("failed_steps")};
    case robustness::Target::Settings:
        return {QStringLiteral("threshold_changed"), QStringLiteral("quarantine_mode"),
                QStringLiteral("folders")};
    case robustness::Target::Image:
        break;
    }
    return {};
}

// One object for all jobs, filled by their run_job calls; run_supervisor prints from it once
// parallel_for has returned.
struct Totals {
    std::mutex mutex;
    qint64 files = 0;
    qint64 crashes = 0;
    qint64 hangs = 0;
    qint64 anomalies = 0;
    qint64 big_allocations = 0;
    qint64 peak_kib = 0;
    qint64 slowest_ms = 0;
    QString slowest;
    // Keyed by file name without folder, so seeds should have distinct names to get lines of their
    // own. The maps are sorted, which makes the output order independent of which job finished
    // first.
    std::map<QString, SeedStats> per_seed;
    std::map<QString, QByteArray> results; // seed#mutation -> image fields
    QStringList findings;
    QTextStream out{stdout};

    // Takes the mutex itself, and std::mutex cannot be locked twice by one thread, so callers have
    // to release it first. Qt::endl flushes, so a finding shows at once.
    void report(const QString& line) {
        std::lock_guard lock(mutex);
        out << line << Qt::endl;
        findings << line;
    }
};

// What one supervisor thread needs for its chain of workers. List, scratch file and log prefix
// carry the job number, so that parallel jobs do not overwrite each other.
struct Job {
    int index = 0;
    QStringList seeds;
    QString list_file;
    QString scratch;
    QString findings_dir;
    QString sanitizer_log;
};

// The sanitizer runtime appends the process id to the log path it is given, as in
// sanitizer-job0.4711, so the report of exactly this worker can be found. Empty if it wrote none.
QString sanitizer_report(const QString& prefix, pid_t pid) {
    const QString file = QStringLiteral("%1.%2").arg(prefix).arg(pid);
    return QFileInfo::exists(file) ? file : QString();
}

// A one-word name of what killed the worker.
QString crash_kind(const QString& report, int status) {
    // The report is asked first because it says more than the exit status. "ERROR:
    // AddressSanitizer: heap-buffer-overflow on" becomes asan-heap-buffer-overflow; "runtime
    // error: signed integer overflow: ..." stops at the colon and becomes
    // ubsan-signed-integer-overflow.
    const QString text = report.isEmpty() ? QString() : QString::fromUtf8(robustness::read_bytes(report));
    static const QRegularExpression asan(QStringLiteral("ERROR: AddressSanitizer: ([a-z-]+)"));
    static const QRegularExpression ubsan(QStringLiteral("runtime error: ([a-z ]+)"));
    if (const auto m = asan.match(text); m.hasMatch())
        return QStringLiteral("asan-") + m.captured(1);
    if (const auto m = ubsan.match(text); m.hasMatch())
        return QStringLiteral("ubsan-") + m.captured(1).trimmed().replace(QLatin1Char(' '), QLatin1Char('-'));
    // Without a report the status decides: a worker ended by signal 11 gives signal-11.
    if (WIFSIGNALED(status))
        return QStringLiteral("signal-%1").arg(WTERMSIG(status));
    return QStringLiteral("exit-%1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Needs the process still alive, so run_job calls it before the kill. Without gdb it does nothing,
// and it waits at most a minute.
void take_backtrace(pid_t pid, const QString& file) {
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return;
    QProcess gdb;
    gdb.setStandardOutputFile(file);
    gdb.setStandardErrorFile(QProcess::nullDevice());
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40")});
    gdb.waitForFinished(60000);
}

// Each round of the outer loop starts one worker at task `next` and reads its lines until it ends
// or hangs. If that happened inside a file, the file is kept as a finding and the next worker
// starts after it.
void run_job(const Options& o, const Job& job, const std::vector<QByteArray>& seeds, Totals& totals) {
    const qint64 per_seed = qint64(o.mutations) + 1;
    const qint64 tasks = qint64(job.seeds.size()) * per_seed;
    // The worker is this same program, so both sides share the code of task_bytes and get the same
    // mutants.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    // Sanitizer reports go to files: build_record sends standard error to the null device.
    const QByteArray asan = "ASAN_OPTIONS=log_path=" + QFile::encodeName(job.sanitizer_log) +
                            ":detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=3072"
                            ":handle_abort=1:handle_segv=1:symbolize=1:" +
                            qgetenv("ASAN_OPTIONS");
    // UBSan otherwise prints its message and goes on; with halt_on_error the first one ends the
    // worker and is counted against the file that caused it. The caller's own options are added at
    // the end.
    const QByteArray ubsan = "UBSAN_OPTIONS=log_path=" + QFile::encodeName(job.sanitizer_log) +
                             ":halt_on_error=1:print_stacktrace=1:" + qgetenv("UBSAN_OPTIONS");
    std::vector<QByteArray> environment{asan, ubsan};
    // The caller's two sanitizer variables are already merged into the entries above, and a second
    // entry of the same name would leave open which one counts.
    for (char** e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("ASAN_OPTIONS=") && !QByteArray(*e).startsWith("UBSAN_OPTIONS="))
            environment.emplace_back(*e);

    qint64 next = 0;
    while (next < tasks) {
        // The limit for large allocations is not passed on, since only the supervisor compares
        // with it.
        const std::vector<QByteArray> arguments{self,
                                                "--worker",
                                                "--target",
                                                o.target_name.toUtf8(),
                                                "--list",
                                                QFile::encodeName(job.list_file),
                                                "--scratch",
                                                QFile::encodeName(job.scratch),
                                                "--first",
                                                QByteArray::number(next),
                                                "--mutations",
                                                QByteArray::number(o.mutations),
                                                "--random-seed",
                                                QByteArray::number(qulonglong(o.random_seed)),
                                                "--timeout-ms",
                                                QByteArray::number(o.timeout_ms)};
        // Only pointers are stored, so `arguments` and `environment` have to live until
        // posix_spawn has returned. Both arrays must end in a null pointer.
        std::vector<char*> argv;
        for (const QByteArray& a : arguments)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const QByteArray& e : environment)
            envp.push_back(const_cast<char*>(e.constData()));
        envp.push_back(nullptr);

        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The worker's standard output becomes the pipe. The parent closes its own write end after
        // the start, because while it is open the read below could never see the end of the
        // stream.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Returns an error number directly instead of setting errno, so anything but 0 is a
        // failure.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        // Ends this job with its remaining tasks undone; the other jobs go on.
        if (spawned != 0) {
            ::close(pipe_fds[0]);
            totals.report(QStringLiteral("error: cannot start a worker"));
            return;
        }

        // The task that has sent "B" but not yet "E", or -1. Once the stream ends, it is the file
        // to blame.
        qint64 open_task = -1;
        QString open_description;
        bool hung = false;
        // A read may stop in the middle of a line or bring several, so the bytes gather here and
        // only whole lines are taken out.
        QByteArray pending;
        std::map<qint64, QStringList> anomalies;
        for (;;) {
            pollfd p{pipe_fds[0], POLLIN, 0};
            // Backup for a worker whose watchdog cannot speak: three timeouts without a line.
            const int ready = ::poll(&p, 1, o.timeout_ms * 3 + 30000);
            // Nothing came for three timeouts plus 30 seconds, 60 seconds with the default of 10,
            // which is longer than the worker's own watchdog needs to report and leave.
            if (ready == 0) {
                hung = true;
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            // At the end of the stream or on an error the exit status, read further down, tells
            // what happened.
            if (n <= 0)
                break;
            pending.append(buffer, n);
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                // "E 7 12 2048 19 4000,3000,..." is task 7, 12 ms, 2048 KiB and flags 19. value()
                // gives an empty word where one is missing, which reads as 0.
                const QList<QByteArray> parts = line.split(' ');
                const qint64 task = parts.value(1).toLongLong();
                if (line.startsWith("B ")) {
                    open_task = task;
                    // Skips the letter and the number: in "B 12 bit flip" the search from position
                    // 2 finds the space at 4, and the rest from 5 on is the description.
                    open_description = QString::fromUtf8(line.mid(line.indexOf(' ', 2) + 1));
                } else if (line.startsWith("A ")) {
                    anomalies[task] << QString::fromUtf8(line.mid(line.indexOf(' ', 2) + 1));
                } else if (line.startsWith("H ")) {
                    // The task stays open, so the code after the loop treats it as the one that
                    // hung.
                    hung = true;
                } else if (line.startsWith("E ")) {
                    const qint64 ms = parts.value(2).toLongLong();
                    const qint64 peak = parts.value(3).toLongLong();
                    const int flags = parts.value(4).toInt();
                    const QByteArray fields = parts.value(5);
                    // Undoes the numbering of task_bytes: the quotient picks the seed, the
                    // remainder is the mutation shown after the #.
                    const QString seed = QFileInfo(job.seeds[int(task / per_seed)]).fileName();
                    const QString name = QStringLiteral("%1#%2").arg(seed).arg(task % per_seed);
                    {
                        // The lock ends with this block, because the findings below go through
                        // report(), which takes it again.
                        std::lock_guard lock(totals.mutex);
                        ++totals.files;
                        totals.results[name] = fields + " ms=" + QByteArray::number(ms) +
                                               " peak_kib=" + QByteArray::number(peak);
                        SeedStats& stats = totals.per_seed[seed];
                        ++stats.files;
                        stats.decoded += (flags & 1) ? 1 : 0;
                        // 12 is 4 + 8: a capture time or a camera model is enough to count as
                        // EXIF.
                        stats.exif += (flags & 12) ? 1 : 0;
                        stats.gps += (flags & 16) ? 1 : 0;
                        for (std::size_t bit = 0; bit < stats.flag_counts.size(); ++bit)
                            stats.flag_counts[bit] += (flags >> bit) & 1;
                        totals.peak_kib = std::max(totals.peak_kib, peak);
                        // Only a longer time replaces the entry, so among equals the one that
                        // arrived first stays.
                        if (ms > totals.slowest_ms) {
                            totals.slowest_ms = ms;
                            totals.slowest = name;
                        }
                    }
                    // Makes the mutant again from its number instead of copying the scratch file,
                    // which the worker may already have overwritten with the next one.
                    const auto keep = [&](const QString& kind) {
                        const QString file =
                            QDir(job.findings_dir)
                                .filePath(
                                    QStringLiteral("%1-%2-%3.bin").arg(kind, seed).arg(task % per_seed));
                        QString unused;
                        robustness::write_bytes(
                            file, task_bytes(o.target, seeds, o.mutations, o.random_seed, task, &unused));
                        return file;
                    };
                    // The peak is in KiB and the limit in MiB: the default of 1024 corresponds to
                    // 1048576 KiB. The file counts as a finding, but the worker is not stopped.
                    if (peak > o.alloc_mb * 1024) {
                        ++totals.big_allocations;
                        totals.report(QStringLiteral("alloc: %1 peak_mb=%2 ms=%3 (%4 %5)")
                                          .arg(keep(QStringLiteral("alloc")))
                                          .arg(peak / 1024)
                                          .arg(ms)
                                          .arg(name, open_description));
                    }
                    // Counts once per file, however many rules it broke; the problems are joined
                    // into one line.
                    if (auto it = anomalies.find(task); it != anomalies.end()) {
                        ++totals.anomalies;
                        totals.report(QStringLiteral("anomaly: %1 %2 (%3 %4)")
                                          .arg(keep(QStringLiteral("anomaly")),
                                               it->second.join(QStringLiteral("; ")), name,
                                               open_description));
                        anomalies.erase(it);
                    }
                    open_task = -1;
                }
            }
            // Needed as well as the break on silence above: an "H" line only sets the flag inside
            // the line loop, and this leaves the reading loop.
            if (hung)
                break;
        }
        // The name uses the job's task number for now; the file is renamed further down to match
        // the finding.
        if (hung && open_task >= 0)
            take_backtrace(pid,
                           QDir(job.findings_dir).filePath(QStringLiteral("hang-%1.gdb").arg(open_task)));
        // A hung worker might never end by itself, and then the waitpid below would block this job
        // for good.
        if (hung)
            ::kill(pid, SIGKILL);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);

        // No file was in progress: exit status 0 means that all tasks are done. Anything else is
        // trouble outside a file, and as there is no task to step over, the job ends instead of
        // starting a worker that may fail the same way.
        if (open_task < 0) {
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                totals.report(
                    QStringLiteral("error: worker ended with status %1 outside a file").arg(status));
                return;
            }
            break; // all tasks done
        }
        // The worker died or hung inside `open_task`: keep the file and what the sanitizer said.
        const QString seed = QFileInfo(job.seeds[int(open_task / per_seed)]).fileName();
        // The process id picks out this worker's own report among those of its predecessors.
        const QString report = sanitizer_report(job.sanitizer_log, pid);
        // The flag goes before the status, because a worker killed from here would otherwise be
        // named signal-9.
        const QString kind = hung ? QStringLiteral("hang") : crash_kind(report, status);
        const QString base =
            QDir(job.findings_dir)
                .filePath(QStringLiteral("%1-%2-%3")
                              .arg(hung ? QStringLiteral("hang") : QStringLiteral("crash"), seed)
                              .arg(open_task % per_seed));
        QString unused;
        robustness::write_bytes(base + QStringLiteral(".bin"),
                                task_bytes(o.target, seeds, o.mutations, o.random_seed, open_task, &unused));
        // Puts the report beside the .bin file under the same base name, so that the parts of one
        // finding stay together.
        if (!report.isEmpty())
            QFile::rename(report, base + QStringLiteral(".log"));
        if (hung &&
            QFileInfo::exists(QDir(job.findings_dir).filePath(QStringLiteral("hang-%1.gdb").arg(open_task))))
            QFile::rename(QDir(job.findings_dir).filePath(QStringLiteral("hang-%1.gdb").arg(open_task)),
                          base + QStringLiteral(".gdb"));
        {
            std::lock_guard lock(totals.mutex);
            // No "E" line came for this file, so it is counted here; otherwise the total would
            // miss every file that crashed or hung.
            ++totals.files;
            ++totals.per_seed[seed].files;
            ++(hung ? totals.hangs : totals.crashes);
        }
        totals.report(QStringLiteral("%1: %2.bin %3 (%4#%5 %6)")
                          .arg(hung ? QStringLiteral("hang") : QStringLiteral("crash"), base, kind, seed)
                          .arg(open_task % per_seed)
                          .arg(open_description));
        // Steps past the offending file. A worker killed by task 41 is followed by one that starts
        // at 42, so every round gets further and the loop ends.
        next = open_task + 1;
    }
}

// Takes a copy of the options, because it fills in the work folder and, for --special, sets the
// mutations to 0.
int run_supervisor(Options o) {
    // Lives to the end of the function, so that the folder exists as long as workers use it, and
    // is then removed unless something was found.
    std::optional<QTemporaryDir> temporary;
    if (o.work_dir.isEmpty()) {
        temporary.emplace(QDir::temp().filePath(QStringLiteral("robustness-XXXXXX")));
        o.work_dir = temporary->path();
    }
    QDir work(o.work_dir);
    work.mkpath(QStringLiteral("findings"));
    QTextStream out(stdout);

    QStringList seed_files = o.seeds;
    const QString seed_dir = work.filePath(QStringLiteral("seeds"));
    if (o.target == robustness::Target::Cache) {
        // The tree the cache rows describe, beside the seeds, where the workers find it.
        const QStringList written =
            robustness::write_cache_seeds(work.path(), seed_dir, !seed_files.isEmpty());
        if (seed_files.isEmpty())
            seed_files = written;
    } else if (o.target == robustness::Target::Quarantine && seed_files.isEmpty())
        seed_files = robustness::write_quarantine_seeds(seed_dir);
    else if (o.target == robustness::Target::Settings && seed_files.isEmpty())
        seed_files = robustness::write_settings_seeds(seed_dir);
    if (seed_files.isEmpty()) {
        QStringList missing;
        // A seed that could not be generated is named in the output and left out; the run goes on
        // with the others.
        seed_files = robustness::write_seed_files(seed_dir, &missing);
        for (const QString& name : missing)
            out << "seed missing: " << name << Qt::endl;
    }
    if (o.special) {
        // The hand-built hostile files, each run once as it is.
        const QString dir = work.filePath(QStringLiteral("special"));
        work.mkpath(dir);
        // The special files are derived from seeds, so they need a folder of them: the generated
        // one, or that of the first seed given.
        const QString seed_dir =
            o.seeds.isEmpty() ? work.filePath(QStringLiteral("seeds")) : QFileInfo(o.seeds.front()).path();
        // Replaces the seeds: only the special files are run. With 0 mutations every file has a
        // single task, the unchanged bytes.
        seed_files.clear();
        for (const robustness::SpecialFile& f : robustness::special_files(seed_dir)) {
            robustness::write_bytes(QDir(dir).filePath(f.name), f.bytes);
            seed_files << QDir(dir).filePath(f.name);
        }
        o.mutations = 0;
    }
    // In the order of seed_files, since the jobs below find their bytes through a position in that
    // list.
    std::vector<QByteArray> seed_bytes;
    for (const QString& file : seed_files)
        seed_bytes.push_back(robustness::read_bytes(file));

    Totals totals;
    QElapsedTimer clock;
    clock.start();
    std::vector<Job> jobs;
    for (int j = 0; j < o.jobs; ++j) {
        Job job;
        job.index = j;
        // Deals the seeds out in turn: with five seeds and two jobs, job 0 gets 0, 2 and 4 and job
        // 1 gets 1 and 3. If there are more jobs than seeds, the empty ones are dropped.
        for (int s = j; s < seed_files.size(); s += o.jobs)
            job.seeds << seed_files[s];
        if (job.seeds.isEmpty())
            continue;
        job.list_file = work.filePath(QStringLiteral("job%1.list").arg(j));
        job.scratch = work.filePath(QStringLiteral("job%1-current.bin").arg(j));
        job.findings_dir = work.filePath(QStringLiteral("findings"));
        job.sanitizer_log = work.filePath(QStringLiteral("findings/sanitizer-job%1").arg(j));
        // The order written here is the order in which the worker numbers its seeds, so it has to
        // stay that of job.seeds.
        robustness::write_bytes(job.list_file, job.seeds.join(QLatin1Char('\n')).toUtf8() + '\n');
        jobs.push_back(job);
    }
    // One thread a job, each driving its own child processes.
    parallel_for(std::int64_t(jobs.size()), 1, unsigned(jobs.size()), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t j = begin; j < end; ++j) {
            const Job& job = jobs[std::size_t(j)];
            // Follows the order of job.seeds and hence of the list file. If the two differed,
            // run_job would store a different mutant from the one the worker ran.
            std::vector<QByteArray> own;
            for (const QString& s : job.seeds)
                own.push_back(seed_bytes[std::size_t(seed_files.indexOf(s))]);
            run_job(o, job, own, totals);
        }
    });

    // One line per file that finished, sorted by name; files that crashed or hung have none.
    if (!o.results_file.isEmpty()) {
        QByteArray lines;
        for (const auto& [name, fields] : totals.results)
            lines += name.toUtf8() + ' ' + fields + '\n';
        robustness::write_bytes(o.results_file, lines);
    }
    const QStringList names = flag_names(o.target);
    for (const auto& [seed, stats] : totals.per_seed) {
        out << "seed: " << seed << " files=" << stats.files;
        if (names.isEmpty())
            out << " decoded=" << stats.decoded << " exif=" << stats.exif << " gps=" << stats.gps;
        for (qsizetype bit = 0; bit < names.size(); ++bit)
            out << ' ' << names[bit] << '=' << stats.flag_counts[std::size_t(bit)];
        out << Qt::endl;
    }
    out << "slowest: " << totals.slowest << " ms=" << totals.slowest_ms << Qt::endl;
    out << "memory: peak_mb=" << totals.peak_kib / 1024 << " over_" << o.alloc_mb
        << "mb=" << totals.big_allocations << Qt::endl;
    out << "anomalies: " << totals.anomalies << Qt::endl;
    out << "findings: " << work.filePath(QStringLiteral("findings")) << Qt::endl;
    out << "robustness: files=" << totals.files << " crashes=" << totals.crashes << " hangs=" << totals.hangs
        << " seconds=" << QString::number(double(clock.elapsed()) / 1000.0, 'f', 1) << Qt::endl;
    // Keeps the temporary folder when there is something to look at, so that the findings path
    // printed above stays valid.
    if (temporary && (totals.crashes || totals.hangs || totals.anomalies || totals.big_allocations))
        temporary->setAutoRemove(false);
    // Only crashes and hangs make the run fail; anomalies and large allocations are reported but
    // leave the exit code at 0.
    return totals.crashes || totals.hangs ? 1 : 0;
}

// The seeds go to the work folder first, since special_files builds on them. The names of seeds
// that could not be made are not printed here.
int write_special(const QString& dir, const QString& work) {
    QStringList missing;
    const QString seeds = QDir(work).filePath(QStringLiteral("seeds"));
    robustness::write_seed_files(seeds, &missing);
    QDir().mkpath(dir);
    for (const robustness::SpecialFile& f : robustness::special_files(seeds))
        if (!robustness::write_bytes(QDir(dir).filePath(f.name), f.bytes))
            return 1;
    return 0;
}

} // namespace

// A worker of another target than images keeps the user's folders out of reach: its data, its
// settings and its home lie beside its scratch file. The settings target starts real windows.
std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv, const std::optional<Options>& o) {
    // Done before the application object and any case exist, so that nothing has looked up the
    // real folders yet.
    if (o && o->worker && o->target != robustness::Target::Image) {
        test::isolate_user_folders(o->scratch + QStringLiteral(".d/home"), test::StandardPaths::Desktop);
        if (o->target == robustness::Target::Settings) {
            // Has to be set before QApplication is constructed, which is when Qt picks its
            // platform plugin; offscreen needs no display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return std::make_unique<QApplication>(argc, argv);
        }
    }
    // Qt keeps the reference to argc for as long as the application lives, which is why it is
    // passed through from main and not taken by value.
    return std::make_unique<QCoreApplication>(argc, argv);
}

int main(int argc, char** argv) {
    // Read from argv by hand, because the options decide which kind of application is made and so
    // have to be known before there is one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<Options> options = parse_options(arguments);
    const std::unique_ptr<QCoreApplication> app = make_application(argc, argv, options);
    // Tested before the options, since parse_options has refused this word and returned nothing.
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--write-special")) {
        // Holds the seeds only while the special files are built and is deleted on return.
        QTemporaryDir work;
        return write_special(arguments[2], work.path());
    }
    if (!options) {
        QTextStream(stderr) << "usage: decode_robustness_bench [--target image|cache|quarantine|settings] "
                               "[--mutations N] [--jobs J] [--timeout-ms T] "
                               "[--random-seed R] [--alloc-mb M] [--work DIR] [--results FILE] [--special] "
                               "[SEED_FILE...]\n"
                               "       decode_robustness_bench --write-special DIR\n";
        return 2;
    }
    return options->worker ? run_worker(*options) : run_supervisor(*options);
}
