// Rival-writer trial of the move across volumes: a quarantine run of one photo from the work folder
// to another volume (default /dev/shm) while a second process rewrites that photo in place
// (open with truncation, write in pieces, close) at random moments. After each run every file the
// rival wrote into must still carry its last version under some name: at the source, in the
// quarantine tree, or put back beside the source. A version that lives on only in a file without
// a name is lost.
//
//   rival_writer_bench [--rewrites N] [--work DIR] [--other DIR] [--max-kib K] [--random-seed R]
//                      [--prepare-first] [--without-lease]
//
// The rival opens the file first and then prepares and writes its new version, as a program that
// encodes a picture into an opened file does; with --prepare-first it has the version ready
// before it opens the file, which leaves the move only a short moment to meet it. Runs until the rival has
// made at least N rewrites (default 2000). Last line:
//   rival_writer: runs=R rewrites=W hit_runs=H moved=M errors=E lost=L seconds=S
// where hit_runs counts runs in which the rival wrote at least once. Exit status 1 when a version
// was lost.

#include "bench/trial_support.h"
#include "disposal/delete_worker.h"
#include "platform/file_moves.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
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

constexpr int MAX_REWRITES_PER_RUN = 256;

struct Rewrite {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint32_t version;
};

// Shared by the trial and the rival. The trial raises `run` to start a run and `stop` to end it;
// the rival answers `stopped` once its current rewrite is complete.
struct Board {
    std::atomic<std::uint32_t> run;
    std::atomic<std::uint32_t> stop;
    std::atomic<std::uint32_t> stopped;
    std::atomic<std::uint32_t> gap_us;
    std::atomic<std::uint32_t> size;
    std::atomic<std::uint32_t> prepare_first;
    std::atomic<std::uint32_t> count;
    Rewrite rewrites[MAX_REWRITES_PER_RUN];
};

[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "rival_writer: %s\n", qPrintable(text));
    std::exit(2);
}

// Version `version` of run `run`: a header that names it, then bytes that only it has.
QByteArray version_content(std::uint32_t run, std::uint32_t version, std::uint32_t size) {
    QByteArray content = QByteArrayLiteral("rival-version ") + QByteArray::number(run) + ' ' +
                         QByteArray::number(version) + '\n';
    QRandomGenerator bytes(run * 7919u + version);
    while (content.size() < qsizetype(size))
        content.append(char(bytes.generate() & 0xff));
    return content;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        size -= std::size_t(put);
    }
    return true;
}

// The rival: rewrites the photo in place at random moments while a run lasts.
int run_rival(const QString& photo, const QString& board_file) {
    void* page = bench::map_shared_page(board_file, sizeof(Board));
    if (!page)
        return 3;
    auto* board = static_cast<Board*>(page);
    const QByteArray native = QFile::encodeName(photo);
    QRandomGenerator random(std::uint32_t(::getpid()));
    std::uint32_t served = 0;
    for (;;) {
        const std::uint32_t run = board->run.load();
        if (run == UINT32_MAX)
            return 0;
        if (run == served) {
            bench::sleep_microseconds(20);
            continue;
        }
        std::uint32_t version = 0;
        while (board->stop.load() != run) {
            bench::sleep_microseconds(qint64(random.bounded(board->gap_us.load() + 1)));
            if (board->stop.load() == run)
                break;
            const bool prepare_first = board->prepare_first.load() != 0;
            QByteArray content;
            if (prepare_first)
                content = version_content(run, version + 1, board->size.load());
            const int file = ::open(native.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (file < 0)
                continue;
            ++version;
            if (!prepare_first)
                content = version_content(run, version, board->size.load());
            struct stat st {};
            ::fstat(file, &st);
            // In pieces, as a program saving a picture does.
            bool complete = true;
            for (qsizetype done = 0; done < content.size() && complete; done += 16384)
                complete = write_all(file, content.constData() + done,
                                     std::size_t(std::min<qsizetype>(16384, content.size() - done)));
            ::close(file);
            const std::uint32_t slot = board->count.load();
            if (complete && slot < MAX_REWRITES_PER_RUN) {
                board->rewrites[slot] = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), version};
                board->count.store(slot + 1);
            }
        }
        served = run;
        board->stopped.store(run);
    }
}

// The versions of run `run` that some named file below `folders` holds whole.
std::set<std::uint32_t> named_versions(const QStringList& folders, std::uint32_t run, std::uint32_t size) {
    std::set<std::uint32_t> found;
    const QByteArray prefix = QByteArrayLiteral("rival-version ") + QByteArray::number(run) + ' ';
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            if (!content.startsWith(prefix))
                continue;
            const qsizetype end = content.indexOf('\n');
            const std::uint32_t version = content.mid(prefix.size(), end - prefix.size()).toUInt();
            if (content == version_content(run, version, size))
                found.insert(version);
        }
    }
    return found;
}

struct Options {
    int rewrites = 2000;
    QString work;
    QString other = QStringLiteral("/dev/shm");
    int max_kib = 512;
    quint64 random_seed = 1;
    bool prepare_first = false;
    bool without_lease = false;
};

std::optional<Options> parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        const QString& a = args[i];
        if (a == u"--rewrites")
            o.rewrites = value().toInt();
        else if (a == u"--work")
            o.work = value();
        else if (a == u"--other")
            o.other = value();
        else if (a == u"--max-kib")
            o.max_kib = value().toInt();
        else if (a == u"--random-seed")
            o.random_seed = value().toULongLong();
        else if (a == u"--prepare-first")
            o.prepare_first = true;
        else if (a == u"--without-lease")
            o.without_lease = true;
        else
            return std::nullopt;
    }
    if (o.rewrites < 1 || o.max_kib < 1)
        return std::nullopt;
    return o;
}

int protocol_rows(const QString& protocol, const QByteArray& status) {
    QFile file(protocol);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int rows = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() >= 3 && fields[2] == status)
            ++rows;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--rival")
        return run_rival(args[2], args[3]);
    const std::optional<Options> parsed = parse(args);
    if (!parsed) {
        std::fprintf(stderr, "usage: rival_writer_bench [--rewrites N] [--work DIR] [--other DIR] "
                             "[--max-kib K] [--random-seed R] [--prepare-first] [--without-lease]\n");
        return 2;
    }
    const Options o = *parsed;
    QTemporaryDir work_dir((o.work.isEmpty() ? QDir::currentPath() : o.work) +
                           QStringLiteral("/rival-trial-XXXXXX"));
    QTemporaryDir other_dir(o.other + QStringLiteral("/rival-trial-XXXXXX"));
    if (!work_dir.isValid() || !other_dir.isValid())
        die(QStringLiteral("cannot create the trial folders"));
    if (bench::device_of(work_dir.path()) == bench::device_of(other_dir.path()))
        die(QStringLiteral("the work folder and %1 lie on one volume").arg(o.other));
    const QString album = work_dir.path() + QStringLiteral("/src/album");
    const QString photo = album + QStringLiteral("/IMG_0001.jpg");
    const QString quarantine = other_dir.path() + QStringLiteral("/quarantine");
    const QString protocol = work_dir.path() + QStringLiteral("/protocol.csv");
    const QString board_file = work_dir.path() + QStringLiteral("/board");
    {
        QFile board(board_file);
        if (!board.open(QIODevice::WriteOnly) || !board.resize(sizeof(Board)))
            die(QStringLiteral("cannot create the board"));
    }
    void* page = bench::map_shared_page(board_file, sizeof(Board));
    if (!page)
        die(QStringLiteral("cannot map the board"));
    auto* board = static_cast<Board*>(page);
    board->prepare_first.store(o.prepare_first ? 1 : 0);

    QRandomGenerator random(quint32(o.random_seed));
    const auto reset_fixture = [&](std::uint32_t run, std::uint32_t size) {
        QDir(album).removeRecursively();
        QDir(quarantine).removeRecursively();
        QDir().mkpath(album);
        QFile file(photo);
        const QByteArray content = version_content(run, 0, size);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            die(QStringLiteral("cannot write %1").arg(photo));
    };
    const auto quarantine_photo = [&] {
        DeleteWorker worker({photo}, protocol, ACTION_MODE_QUARANTINE, quarantine);
        worker.run();
    };

    // As where the file system or the file's owner allows no lease: only the checks of size and times.
    set_read_lease_use(!o.without_lease);

    // How long one run takes without a rival, so that the rewrites spread over whole runs.
    reset_fixture(0, std::uint32_t(o.max_kib) * 1024);
    QElapsedTimer clock;
    clock.start();
    quarantine_photo();
    const qint64 run_us = std::max<qint64>(200, clock.nsecsElapsed() / 1000);

    const pid_t rival =
        bench::spawn_program(QCoreApplication::applicationFilePath(), {u"--rival"_qs, photo, board_file});
    if (rival < 0)
        die(QStringLiteral("cannot start the rival"));
    int runs = 0;
    int rewrites = 0;
    int hit_runs = 0;
    int moved = 0;
    int errors = 0;
    int lost = 0;
    QElapsedTimer trial;
    trial.start();
    for (std::uint32_t run = 1; rewrites < o.rewrites; ++run) {
        const std::uint32_t size = std::uint32_t(random.bounded(16 * 1024, o.max_kib * 1024 + 1));
        reset_fixture(run, size);
        board->count.store(0);
        board->size.store(size);
        board->gap_us.store(std::uint32_t(run_us));
        board->run.store(run);
        quarantine_photo();
        board->stop.store(run);
        while (board->stopped.load() != run)
            bench::sleep_microseconds(20);
        ++runs;
        moved += protocol_rows(protocol, "moved");
        errors += protocol_rows(protocol, "error");

        const std::uint32_t count = board->count.load();
        if (count == 0)
            continue;
        ++hit_runs;
        rewrites += int(count);
        // The last version each written file got; the photo's own first version counts for the
        // file it started in.
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> last;
        for (std::uint32_t i = 0; i < count; ++i)
            last[{board->rewrites[i].device, board->rewrites[i].inode}] = board->rewrites[i].version;
        const std::set<std::uint32_t> named = named_versions({album, quarantine}, run, size);
        for (const auto& [file, version] : last) {
            if (named.count(version) == 0) {
                ++lost;
                std::fprintf(stderr, "lost: run %u version %u (inode %llu)\n", run, version,
                             static_cast<unsigned long long>(file.second));
            }
        }
    }
    board->run.store(UINT32_MAX);
    int status = 0;
    ::waitpid(rival, &status, 0);

    std::printf("rival_writer: one run without a rival: %.2f ms\n", double(run_us) / 1000.0);
    std::printf("rival_writer: rival %s\n", o.prepare_first
                                                ? "prepares each version before it opens the file"
                                                : "opens the file, then prepares and writes the version");
    std::printf("rival_writer: runs=%d rewrites=%d hit_runs=%d moved=%d errors=%d lost=%d seconds=%.1f\n",
                runs, rewrites, hit_runs, moved, errors, lost, double(trial.elapsed()) / 1000.0);
    return lost == 0 ? 0 : 1;
}
