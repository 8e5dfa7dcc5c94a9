/*
 * Checks that the guard silences descriptor 2 for its lifetime, for the whole process, and leaves
 * it alone when it cannot be set up. init and cleanup, which Qt Test runs around each test, swap
 * the real descriptor for a capture file and back. The tests write before, during and after a
 * guard's scope and compare the file with the text that should have come through.
 */
#include "platform/native_stderr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace lichtsieb;

namespace {

// Goes straight to the descriptor, with no stdio buffer that could deliver the text after the
// guard has ended.
void write_to_stderr(const char* text) {
    const ssize_t written = ::write(2, text, std::strlen(text));
    Q_UNUSED(written);
}

int open_descriptor_count() {
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

// Each test points descriptor 2 at a capture file of its own and puts the real one back after.
class TestNativeStderr : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString capture_path_;
    // -1 means nothing is saved, so cleanup leaves descriptor 2 alone if init failed before the
    // dup.
    int real_stderr_ = -1;

    QByteArray captured() const {
        QFile file(capture_path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        capture_path_ =
            dir_.filePath(QStringLiteral("stderr-%1.txt").arg(QLatin1String(QTest::currentTestFunction())));
        real_stderr_ = ::dup(2);
        QVERIFY(real_stderr_ >= 0);
        const int capture =
            ::open(QFile::encodeName(capture_path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(capture >= 0);
        // Descriptor 2 now refers to the open file itself, so the first descriptor can be closed.
        QVERIFY(::dup2(capture, 2) == 2);
        ::close(capture);
    }

    // Runs after a failed test too, so the real stderr is back before the next one.
    void cleanup() {
        if (real_stderr_ >= 0) {
            ::dup2(real_stderr_, 2);
            ::close(real_stderr_);
            real_stderr_ = -1;
        }
    }

    void silences_only_while_active() {
        write_to_stderr("before|");
        {
            const suppress_native_stderr guard;
            QVERIFY(guard.active());
            write_to_stderr("hidden|");
            // stderr is unbuffered, so this text reaches descriptor 2 while the guard still lives.
            std::fprintf(stderr, "hidden-stdio|");
        }
        write_to_stderr("after|");
        QCOMPARE(captured(), QByteArray("before|after|"));
    }

    void silences_every_thread() {
        {
            const suppress_native_stderr guard;
            std::thread other([] { write_to_stderr("from-thread|"); });
            // Joined inside the scope, so the write certainly happens while the guard is active.
            other.join();
        }
        write_to_stderr("back|");
        QCOMPARE(captured(), QByteArray("back|"));
    }

    void releases_its_descriptors() {
        const int before = open_descriptor_count();
        // If each guard left its duplicate of the capture file open, the count would end 50
        // higher.
        for (int i = 0; i < 50; ++i) {
            const suppress_native_stderr guard;
            QVERIFY(guard.active());
        }
        QCOMPARE(open_descriptor_count(), before);
    }

    void failed_setup_leaves_stderr_unchanged() {
        // Use up every descriptor the process may have, so the guard cannot duplicate or open.
        rlimit original{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &original) == 0);
        rlimit tight = original;
        // Only the soft limit is lowered; the hard one stays, so the original can be set again
        // without privileges. A low limit also keeps the filling loop short.
        tight.rlim_cur = rlim_t(open_descriptor_count() + 16);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
        std::vector<int> fillers;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0)
                break;
            fillers.push_back(fd);
        }
        bool active = true;
        {
            const suppress_native_stderr guard;
            // Kept for later instead of checked here: a failing QVERIFY would return with the
            // limit lowered and the fillers still open.
            active = guard.active();
            write_to_stderr("still-visible|");
        }
        for (int fd : fillers)
            ::close(fd);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &original) == 0);
        QVERIFY(!active);
        QCOMPARE(captured(), QByteArray("still-visible|"));

        // With one descriptor free the duplicate succeeds but the null device cannot be opened;
        // the duplicate must be closed again and nothing redirected.
        tight.rlim_cur = rlim_t(open_descriptor_count() + 16);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
        fillers.clear();
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0)
                break;
            fillers.push_back(fd);
        }
        ::close(fillers.back());
        // Taken off the list because the probe below may get the same number, and the closing loop
        // would then close it a second time.
        fillers.pop_back();
        {
            const suppress_native_stderr guard;
            active = guard.active();
            write_to_stderr("one-free|");
        }
        // The fillers still hold all other slots, so this succeeds only if the guard gave its one
        // back.
        const int probe = ::open("/dev/null", O_RDONLY); // the freed slot must be free again
        for (int fd : fillers)
            ::close(fd);
        if (probe >= 0)
            ::close(probe);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &original) == 0);
        QVERIFY(!active);
        QVERIFY(probe >= 0);
        // The capture file stays open through both halves, so the second text follows the first.
        QCOMPARE(captured(), QByteArray("still-visible|one-free|"));
    }
};

QTEST_GUILESS_MAIN(TestNativeStderr)
#include "tst_native_stderr.moc"
