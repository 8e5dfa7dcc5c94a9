#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lichtsieb::test {

class SmallVolume;

// A folder on a volume other than the one holding `beside`: a small tmpfs mounted there where
// that is allowed, else a temporary folder in /dev/shm when that is another volume. The volume's
// top folder is where its own trash lies; in /dev/shm that is shared with other tests running at
// the same time, so its trash folders stay (the tests remove only their own entries).
class SecondVolume {
public:
    explicit SecondVolume(const QString& beside);
    ~SecondVolume();
    SecondVolume(const SecondVolume&) = delete;
    SecondVolume& operator=(const SecondVolume&) = delete;

    bool available() const { return !folder_.isEmpty(); }
    // A folder for the test's files, and the volume's top folder (native bytes).
    const QString& folder() const { return folder_; }
    const QByteArray& top() const { return top_; }

private:
    std::unique_ptr<SmallVolume> mounted_;
    std::unique_ptr<QTemporaryDir> shared_;
    QString folder_;
    QByteArray top_;
};

} // namespace lichtsieb::test

// Skips the running test where `volume` (a SecondVolume) could not be had.
#define LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume)                                                         \
    do {                                                                                                     \
        if (!(volume).available())                                                                           \
            QSKIP("no second volume here (neither a mountable tmpfs nor /dev/shm)");                         \
    } while (false)
