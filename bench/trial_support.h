// Helpers shared by the trials that run the file-operation worker against another process (a
// killer, a rival writer): starting this program again as that process, a page both share,
// pauses, and telling volumes apart.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <vector>

extern char** environ;

namespace lichtsieb::bench {

// Starts `program` with `arguments`; -1 when it cannot be started.
inline pid_t spawn_program(const QString& program, const QStringList& arguments) {
    QList<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& a : arguments)
        storage.append(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

inline void sleep_microseconds(qint64 us) {
    struct timespec t {
        time_t(us / 1000000), long(us % 1000000) * 1000
    };
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Kills `child` with SIGKILL after a random pause of up to 1.1 times `run_us` (how long an
// unkilled run takes) and reaps it. False when it had ended before the kill.
inline bool killed_at_random_moment(pid_t child, quint32 random_us_bound_source, qint64 run_us) {
    sleep_microseconds(qint64(random_us_bound_source % quint32(std::max<qint64>(1, run_us * 11 / 10))));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

// The device of the volume `path` lies on, or -1.
inline dev_t device_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// `size` bytes of the file `path` (which must be that long), shared with every process that maps
// them; nullptr on failure. Stays mapped until the process ends.
inline void* map_shared_page(const QString& path, std::size_t size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return page == MAP_FAILED ? nullptr : page;
}

// The options the kill trials share: --kills N --direction D [--work DIR] [--other DIR]
// [--files F] [--max-kib K] [--random-seed R]. Absent, with the usage line on stderr, when an
// argument is unknown, a number is below 1, or the direction is none of `directions`.
struct TrialOptions {
    int kills = 100;
    QString direction;
    QString work;
    QString other = QStringLiteral("/dev/shm");
    int files = 20;
    int max_kib = 1024;
    quint64 random_seed = 1;
};

inline std::optional<TrialOptions> parse_trial_options(const QStringList& args, const QStringList& directions,
                                                       TrialOptions o) {
    const auto usage = [&]() -> std::optional<TrialOptions> {
        std::fprintf(stderr,
                     "usage: %s --kills N --direction %s [--work DIR] [--other DIR] [--files F] [--max-kib K] "
                     "[--random-seed R]\n",
                     qPrintable(QFileInfo(args.value(0)).fileName()), qPrintable(directions.join(u'|')));
        return std::nullopt;
    };
    for (int i = 1; i < args.size(); ++i) {
        const auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        const QString& a = args[i];
        if (a == u"--kills")
            o.kills = value().toInt();
        else if (a == u"--direction")
            o.direction = value();
        else if (a == u"--work")
            o.work = value();
        else if (a == u"--other")
            o.other = value();
        else if (a == u"--files")
            o.files = value().toInt();
        else if (a == u"--max-kib")
            o.max_kib = value().toInt();
        else if (a == u"--random-seed")
            o.random_seed = value().toULongLong();
        else
            return usage();
    }
    if (o.kills < 1 || o.files < 1 || o.max_kib < 1 || !directions.contains(o.direction))
        return usage();
    return o;
}

// A trial's folder below --work (else the current folder) and its folder on the other volume,
// both removed when the trial ends.
struct TrialFolders {
    TrialFolders(const TrialOptions& o, const QString& name)
        : work((o.work.isEmpty() ? QDir::currentPath() : o.work) + u'/' + name + QStringLiteral("-XXXXXX"))
        , other(o.other + u'/' + name + QStringLiteral("-XXXXXX")) {}
    bool valid() const { return work.isValid() && other.isValid(); }
    bool on_one_volume() const { return device_of(work.path()) == device_of(other.path()); }

    QTemporaryDir work;
    QTemporaryDir other;
};

// The SHA-256 of the file's bytes (empty when it cannot be read), and its size in `size`.
inline QByteArray sha256_of(const QString& path, qint64* size = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    if (size)
        *size = file.size();
    return hash.result();
}

// Writes `content` as the whole file, making its folder; false when that fails.
inline bool write_whole_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace lichtsieb::bench
