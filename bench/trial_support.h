// Helpers shared by the trials that run the file-operation worker against another process (a
// killer, a rival writer): starting this program again as that process, a page both share,
// pauses, and telling volumes apart.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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

} // namespace lichtsieb::bench
