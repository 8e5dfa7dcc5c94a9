#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "support/immutable_flag.h"
#include "support/second_volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using lichtsieb::test::SecondVolume;

Q_DECLARE_METATYPE(lichtsieb::MoveOutcome)
Q_DECLARE_METATYPE(lichtsieb::MoveStep)
Q_DECLARE_METATYPE(lichtsieb::FinishOutcome)

namespace {

void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

FileIdentity identity_of(const QString& path) {
    const std::optional<FileStatus> status = read_entry_status(path);
    return status ? status->identity : FileIdentity{};
}

struct stat status_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A distinctive mtime with nanoseconds and permissions, so that a copy that loses them shows.
void set_time_and_mode(const QString& path) {
    const struct timespec times[2] = {{1500000000, 123456789}, {1600000000, 987654321}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
}

void verify_time_and_mode(const QString& path) {
    const struct stat st = status_of(path);
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1600000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(987654321));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

QStringList temp_leftovers(const QString& folder) {
    return QDir(folder).entryList({QString::fromLatin1(MOVE_TEMP_PREFIX) + u'*'},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// A big payload crosses several copy chunks and ends in a partial one.
QByteArray payload(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) & 0xff);
    return data;
}

// Makes `folder` refuse new and removed names, or lifts that again: by its permissions, or for
// root, whom permissions do not bind, by the immutable flag. False where neither is possible.
bool lock_folder(const QString& folder, bool locked) {
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(folder).constData(), locked ? 0555 : 0755) == 0;
    return lichtsieb::test::set_immutable_flag(folder, locked);
}

} // namespace

class TestFileMoves : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void cleanup() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void entry_exists_sees_every_kind() {
        write_file(path("file"), "x");
        QVERIFY(QDir().mkdir(path("folder")));
        QVERIFY(QFile::link(path("nowhere"), path("dangling")));
        QVERIFY(entry_exists(path("file")));
        QVERIFY(entry_exists(path("folder")));
        QVERIFY(entry_exists(path("dangling")));
        QVERIFY(!entry_exists(path("nowhere")));
        QVERIFY(!entry_exists(path("file/below")));
    }

    // The rename, its hard-link fallback and the copying move, each against a free and a taken name.
    void no_replace_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("occupant"); // "", "file", "folder", "link"
        QTest::addColumn<MoveOutcome>("outcome");
        for (const char* method : {"rename", "link", "claim", "copy"}) {
            const QString m = QString::fromLatin1(method);
            QTest::addRow("%s free", method) << m << QString() << MoveOutcome::Moved;
            QTest::addRow("%s onto file", method) << m << u"file"_qs << MoveOutcome::NameTaken;
            QTest::addRow("%s onto folder", method) << m << u"folder"_qs << MoveOutcome::NameTaken;
            QTest::addRow("%s onto dangling link", method) << m << u"link"_qs << MoveOutcome::NameTaken;
        }
    }

    void no_replace() {
        QFETCH(QString, method);
        QFETCH(QString, occupant);
        QFETCH(MoveOutcome, outcome);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        const QByteArray content = payload(600 * 1024 + 17);
        write_file(source, content);
        set_time_and_mode(source);
        QVERIFY(QDir().mkpath(path("dst")));
        if (occupant == u"file")
            write_file(target, "occupant");
        else if (occupant == u"folder")
            QVERIFY(QDir().mkdir(target));
        else if (occupant == u"link")
            QVERIFY(QFile::link(path("dst/nowhere"), target));

        const MoveResult result = method == u"copy"    ? copy_move_no_replace(source, target)
                                  : method == u"link"  ? rename_no_replace_by_link(source, target)
                                  : method == u"claim" ? rename_no_replace_by_claim(source, target)
                                                       : move_file_no_replace(source, target);
        QCOMPARE(result.outcome, outcome);
        QVERIFY(temp_leftovers(path("dst")).isEmpty());
        if (outcome == MoveOutcome::Moved) {
            QVERIFY(result.error.isEmpty());
            QVERIFY(!entry_exists(source));
            QCOMPARE(read_file(target), content);
            verify_time_and_mode(target);
        } else {
            QCOMPARE(read_file(source), content);
            if (occupant == u"file")
                QCOMPARE(read_file(target), QByteArray("occupant"));
            else if (occupant == u"folder")
                QVERIFY(QFileInfo(target).isDir());
            else
                QVERIFY(QFileInfo(target).isSymLink());
        }
    }

    // Another process acts in the middle of a move: an editor saves a new version over the
    // source (write a new file, rename it over the old one), or something takes the target name.
    // Neither the new version nor the other process's file may be lost or written over.
    void interference_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<MoveStep>("step");
        QTest::addColumn<QString>("action"); // "replace source", "remove source", "take target"
        QTest::addColumn<MoveOutcome>("outcome");
        QTest::newRow("claim: placeholder replaced")
            << u"claim"_qs << MoveStep::NameClaimed << u"take target"_qs << MoveOutcome::NameTaken;
        QTest::newRow("claim: source vanished")
            << u"claim"_qs << MoveStep::NameClaimed << u"remove source"_qs << MoveOutcome::Failed;
        QTest::newRow("link: source replaced")
            << u"link"_qs << MoveStep::Linked << u"replace source"_qs << MoveOutcome::Failed;
        QTest::newRow("copy: source replaced before the rename")
            << u"copy"_qs << MoveStep::CopyWritten << u"replace source"_qs << MoveOutcome::Failed;
        QTest::newRow("copy: source replaced before its removal")
            << u"copy"_qs << MoveStep::CopyInPlace << u"replace source"_qs << MoveOutcome::Failed;
        QTest::newRow("copy: target taken before the rename")
            << u"copy"_qs << MoveStep::CopyWritten << u"take target"_qs << MoveOutcome::NameTaken;
        QTest::newRow("copy: source replaced after its last check")
            << u"copy"_qs << MoveStep::SourceChecked << u"replace source"_qs << MoveOutcome::Failed;
        // Once the source holds its private name, a newcomer under the old name is another file.
        QTest::newRow("copy: new file under the name given up")
            << u"copy"_qs << MoveStep::SourceSetAside << u"replace source"_qs << MoveOutcome::Moved;
        // Saved in place (same file, new bytes), as some editors do; "rewrite" keeps the size and
        // puts the old modification time back, so that only the change time tells. Between the last
        // check and the private rename, which renews the change time itself, only a change of size
        // or modification time can show.
        for (const MoveStep step : {MoveStep::CopyWritten, MoveStep::CopyInPlace, MoveStep::SourceChecked,
                                    MoveStep::SourceSetAside}) {
            const char* at = step == MoveStep::CopyWritten     ? "before the rename"
                             : step == MoveStep::CopyInPlace   ? "before its removal"
                             : step == MoveStep::SourceChecked ? "after its last check"
                                                               : "under its private name";
            QTest::addRow("copy: source grown in place %s", at)
                << u"copy"_qs << step << u"grow in place"_qs << MoveOutcome::Failed;
            if (step != MoveStep::SourceChecked)
                QTest::addRow("copy: source rewritten in place, old time kept, %s", at)
                    << u"copy"_qs << step << u"rewrite in place"_qs << MoveOutcome::Failed;
        }
    }

    void interference() {
        QFETCH(QString, method);
        QFETCH(MoveStep, step);
        QFETCH(QString, action);
        QFETCH(MoveOutcome, outcome);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        const QByteArray content = payload(300 * 1024 + 5);
        write_file(source, content);
        QVERIFY(QDir().mkpath(path("dst")));

        const struct stat original = status_of(source);
        // The other program opened the file before the move began, as an editor keeps it open.
        QFile editor(source);
        QVERIFY(editor.open(QIODevice::ReadWrite));

        int calls = 0;
        set_move_step_hook([&](MoveStep reached) {
            if (reached != step || calls++ > 0)
                return;
            if (action == u"grow in place") {
                QVERIFY(editor.seek(editor.size()));
                QCOMPARE(editor.write("more"), qint64(4));
                QVERIFY(editor.flush());
            } else if (action == u"rewrite in place") {
                QVERIFY(editor.seek(0));
                QCOMPARE(editor.write("EDITED"), qint64(6));
                QVERIFY(editor.flush());
                const struct timespec times[2] = {original.st_atim, original.st_mtim};
                QCOMPARE(::futimens(editor.handle(), times), 0);
            } else if (action == u"replace source") {
                write_file(path("src/IMG.jpg.new"), "new version");
                QCOMPARE(::rename(QFile::encodeName(path("src/IMG.jpg.new")).constData(),
                                  QFile::encodeName(source).constData()),
                         0);
            } else if (action == u"remove source") {
                QVERIFY(QFile::remove(source));
            } else {
                QFile::remove(target);
                write_file(target, "other process");
            }
        });
        // The editor holds the file open for writing, which a lease would refuse at once (see
        // writer_during_copy); without one, the comparisons of size and times must find the change.
        set_read_lease_use(false);
        const MoveResult result = method == u"copy"   ? copy_move_no_replace(source, target)
                                  : method == u"link" ? rename_no_replace_by_link(source, target)
                                                      : rename_no_replace_by_claim(source, target);
        set_read_lease_use(true);
        set_move_step_hook({});
        QCOMPARE(calls, 1);

        QCOMPARE(result.outcome, outcome);
        QVERIFY(temp_leftovers(path("dst")).isEmpty());
        if (outcome == MoveOutcome::Failed)
            QVERIFY2(!result.error.isEmpty(), "a failure needs its text");
        QCOMPARE(QDir(path("src")).entryList({u".lichtsieb*"_qs}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        if (action == u"replace source") {
            QCOMPARE(read_file(source), QByteArray("new version"));
            if (outcome == MoveOutcome::Moved)
                QCOMPARE(read_file(target), content);
            else
                QVERIFY(!entry_exists(target));
        } else if (action == u"grow in place") {
            QCOMPARE(read_file(source), content + "more");
            QVERIFY(!entry_exists(target));
        } else if (action == u"rewrite in place") {
            QCOMPARE(read_file(source), "EDITED" + content.mid(6));
            QCOMPARE(status_of(source).st_mtim.tv_nsec, original.st_mtim.tv_nsec);
            QVERIFY(!entry_exists(target));
        } else if (action == u"remove source") {
            QVERIFY(!entry_exists(target));
        } else {
            QCOMPARE(read_file(source), content);
            QCOMPARE(read_file(target), QByteArray("other process"));
        }
    }

    // Another program writes into the photo while it is copied to another volume: what it writes
    // must end in a file that has a name. A writer that holds the file open, or opens it at any
    // step before its name is given up, makes the move give up and leaves the file in place.
    void writer_during_copy_data() {
        QTest::addColumn<bool>("held_before");
        QTest::addColumn<MoveStep>("step");
        QTest::newRow("held open for writing before the move") << true << MoveStep::CopyWritten;
        QTest::newRow("opened before the rename") << false << MoveStep::CopyWritten;
        QTest::newRow("opened before the source's removal") << false << MoveStep::CopyInPlace;
        QTest::newRow("opened after the last check") << false << MoveStep::SourceChecked;
        QTest::newRow("opened under the private name") << false << MoveStep::SourceSetAside;
    }

    void writer_during_copy() {
        QFETCH(bool, held_before);
        QFETCH(MoveStep, step);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        write_file(source, payload(300 * 1024 + 5));
        QVERIFY(QDir().mkpath(path("dst")));

        // Non-blocking, so that an open the move holds back fails here instead of waiting for it.
        int writer = -1;
        bool held_back = false;
        const auto open_writer = [&](const QString& name) {
            writer = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            held_back = writer < 0 && errno == EWOULDBLOCK;
        };
        if (held_before)
            open_writer(source);
        int calls = 0;
        set_move_step_hook([&](MoveStep reached) {
            if (held_before || reached != step || calls++ > 0)
                return;
            // Under the private name the writer is one that found the file by its old name.
            const QStringList aside =
                QDir(path("src"))
                    .entryList({QString::fromLatin1(MOVE_ASIDE_PREFIX) + u'*'}, QDir::Files | QDir::Hidden);
            open_writer(aside.isEmpty() ? source : path("src/") + aside.first());
        });
        const MoveResult result = copy_move_no_replace(source, target);
        set_move_step_hook({});
        QVERIFY(held_before || calls == 1);
        QVERIFY2(writer >= 0 || held_back, "the writer neither got in nor was held back");
        // A writer that was held back goes on once the move has let go, by the name it knows.
        if (writer < 0)
            writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        QCOMPARE(::pwrite(writer, "NEW VERSION", 11, 0), ssize_t(11));
        QCOMPARE(::close(writer), 0);

        QVERIFY2(read_file(source).startsWith("NEW VERSION"), "the writer's new version has no name");
        QCOMPARE(result.outcome, MoveOutcome::Failed);
        QVERIFY2(!result.error.isEmpty(), "a failure needs its text");
        QVERIFY(!entry_exists(target));
        QVERIFY(temp_leftovers(path("dst")).isEmpty());
        QCOMPARE(QDir(path("src")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"IMG.jpg"_qs});
    }

    // Where no lease tells of writers, a write that slips in after the last check, into a file
    // whose name is already gone, is found by a last look at the file: the new version is put
    // back beside the source under a free name and the move counts as failed. The copy of the
    // old version stays at the target.
    void write_after_removal_put_back_data() {
        QTest::addColumn<QString>("action"); // "grow", "rewrite" (size and modification time kept)
        QTest::addColumn<bool>("name_taken");
        QTest::newRow("grown, name free") << u"grow"_qs << false;
        QTest::newRow("rewritten with the old time, name free") << u"rewrite"_qs << false;
        QTest::newRow("grown, a newcomer took the name") << u"grow"_qs << true;
    }

    void write_after_removal_put_back() {
        QFETCH(QString, action);
        QFETCH(bool, name_taken);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        const QByteArray content = payload(200 * 1024 + 9);
        write_file(source, content);
        set_time_and_mode(source);
        QVERIFY(QDir().mkpath(path("dst")));
        const struct stat original = status_of(source);
        QFile editor(source);
        QVERIFY(editor.open(QIODevice::ReadWrite));

        set_read_lease_use(false);
        set_move_step_hook([&](MoveStep reached) {
            if (reached != MoveStep::SourceRemoved)
                return;
            if (name_taken)
                write_file(source, "newcomer");
            if (action == u"grow") {
                QVERIFY(editor.seek(editor.size()));
                QCOMPARE(editor.write("more"), qint64(4));
            } else {
                QVERIFY(editor.seek(0));
                QCOMPARE(editor.write("EDITED"), qint64(6));
            }
            QVERIFY(editor.flush());
            if (action == u"rewrite") {
                const struct timespec times[2] = {original.st_atim, original.st_mtim};
                QCOMPARE(::futimens(editor.handle(), times), 0);
            }
        });
        const MoveResult result = copy_move_no_replace(source, target);
        set_move_step_hook({});
        set_read_lease_use(true);
        editor.close();

        const QByteArray edited = action == u"grow" ? content + "more" : "EDITED" + content.mid(6);
        QCOMPARE(result.outcome, MoveOutcome::Failed);
        QCOMPARE(read_file(target), content);
        const QString put_back = name_taken ? path("src/IMG__001.jpg") : source;
        QCOMPARE(read_file(put_back), edited);
        QCOMPARE(status_of(put_back).st_mode & 07777, mode_t(0640));
        if (action == u"rewrite")
            verify_time_and_mode(put_back);
        QVERIFY2(result.error.contains(put_back), qPrintable(result.error));
        if (name_taken)
            QCOMPARE(read_file(source), QByteArray("newcomer"));
        QCOMPARE(QDir(path("src")).entryList({u".lichtsieb*"_qs}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // The source changes under its private name and a newcomer takes its old name meanwhile: the
    // newcomer stays, the changed source stays under the private name that the failure names, and
    // the outdated copy goes.
    void changed_source_whose_name_was_taken_stays_aside() {
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        write_file(source, "photo");
        QVERIFY(QDir().mkpath(path("dst")));
        QFile editor(source);
        QVERIFY(editor.open(QIODevice::ReadWrite));
        set_move_step_hook([&](MoveStep reached) {
            if (reached != MoveStep::SourceSetAside)
                return;
            QVERIFY(editor.seek(editor.size()));
            QCOMPARE(editor.write(" edited"), qint64(7));
            QVERIFY(editor.flush());
            write_file(source, "newcomer");
        });
        set_read_lease_use(false);
        const MoveResult result = copy_move_no_replace(source, target);
        set_read_lease_use(true);
        set_move_step_hook({});
        QCOMPARE(result.outcome, MoveOutcome::Failed);
        QVERIFY(!entry_exists(target));
        QCOMPARE(read_file(source), QByteArray("newcomer"));
        const QStringList aside =
            QDir(path("src"))
                .entryList({QString::fromLatin1(MOVE_ASIDE_PREFIX) + u'*'}, QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(path("src/") + aside.first()), QByteArray("photo edited"));
        QVERIFY2(result.error.contains(path("src/") + aside.first()), qPrintable(result.error));
    }

    // What a killed copying move leaves is removed by a later run; what a running move holds,
    // and anything that only looks similar, stays: a user's file whose name merely starts with the
    // prefix is no copy of ours (the copies' names end in mkostemp's six letters and digits).
    void stray_temporaries() {
        const QString dst = path("dst");
        const QString prefix = QString::fromLatin1(MOVE_TEMP_PREFIX);
        write_file(dst + u'/' + prefix + u"k1lLed"_qs, payload(70000));
        write_file(dst + u'/' + prefix + u"empty0"_qs, QByteArray());
        write_file(dst + u'/' + prefix + u"runnin"_qs, "half a copy");
        QVERIFY(QDir().mkpath(dst + u'/' + prefix + u"folder"_qs));
        write_file(path("elsewhere"), "a user's file");
        QVERIFY(QFile::link(path("elsewhere"), dst + u'/' + prefix + u"l1nk00"_qs));
        write_file(dst + u'/' + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"x"_qs, "a source set aside");
        write_file(dst + u"/IMG.jpg"_qs, "photo");
        const QStringList users_files = {prefix + u"Urlaub.jpg"_qs, prefix + u"ab_cd!"_qs, prefix + u"abc"_qs,
                                         prefix + u"abcdefg"_qs, prefix};
        for (const QString& name : users_files)
            write_file(dst + u'/' + name, "a user's photo");
        // Another process's move in progress: its own open file holds the lock.
        const int running =
            ::open(QFile::encodeName(dst + u'/' + prefix + u"runnin"_qs).constData(), O_RDONLY);
        QVERIFY(running >= 0);
        QCOMPARE(::flock(running, LOCK_EX), 0);

        QCOMPARE(remove_stray_move_temporaries(dst), 2);
        ::close(running);
        QStringList expected = users_files;
        expected << QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"x"_qs << prefix + u"folder"_qs
                 << prefix + u"l1nk00"_qs << prefix + u"runnin"_qs << u"IMG.jpg"_qs;
        expected.sort();
        QStringList left =
            QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, expected);
        for (const QString& name : users_files)
            QCOMPARE(read_file(dst + u'/' + name), QByteArray("a user's photo"));
        QCOMPARE(read_file(path("elsewhere")), QByteArray("a user's file"));
        QCOMPARE(remove_stray_move_temporaries(path("no such folder")), 0);
    }

    // A source left under its private name by a kill gets its name back, never over another file,
    // and only when it is the file recorded before its move: a user's file of such a name stays.
    void set_aside_source_taken_back() {
        const QString source = path("src/IMG.jpg");
        const QString aside = path("src/") + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"IMG.jpg"_qs;
        write_file(aside, "photo");
        const FileIdentity recorded = identity_of(aside);
        write_file(source, "newcomer");
        QVERIFY(!take_back_set_aside_source(source, recorded));
        QCOMPARE(read_file(source), QByteArray("newcomer"));
        QVERIFY(QFile::remove(source));
        const FileIdentity someone_else{recorded.device, recorded.file + 1};
        QVERIFY(!take_back_set_aside_source(source, someone_else));
        QVERIFY(!entry_exists(source));
        QCOMPARE(find_interrupted_source(source, recorded), std::optional<QString>(aside));
        QVERIFY(take_back_set_aside_source(source, recorded));
        QCOMPARE(read_file(source), QByteArray("photo"));
        QVERIFY(!entry_exists(aside));
        QCOMPARE(find_interrupted_source(source, recorded), std::optional<QString>(source));
        QVERIFY(!take_back_set_aside_source(path("src/other.jpg"), recorded));
        // A random private name, used when the usual one is taken or too long, is found as well.
        const QString random_aside = path("src/") + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"3fa9c01d"_qs;
        write_file(random_aside, "other photo");
        const FileIdentity other = identity_of(random_aside);
        QVERIFY(take_back_set_aside_source(path("src/other.jpg"), other));
        QCOMPARE(read_file(path("src/other.jpg")), QByteArray("other photo"));
    }

    void finish_interrupted_move_data() {
        QTest::addColumn<bool>("set_aside");
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<bool>("recorded_is_source");
        QTest::addColumn<FinishOutcome>("outcome");
        const QByteArray photo = payload(300 * 1024);
        QByteArray one_byte_off = photo;
        one_byte_off[200 * 1024] = char(one_byte_off[200 * 1024] ^ 1);
        QTest::newRow("equal, at its name") << false << photo << true << FinishOutcome::Finished;
        QTest::newRow("equal, set aside") << true << photo << true << FinishOutcome::Finished;
        QTest::newRow("one byte differs") << false << one_byte_off << true << FinishOutcome::Differs;
        QTest::newRow("one byte differs, set aside")
            << true << one_byte_off << true << FinishOutcome::Differs;
        QTest::newRow("shorter copy") << false << photo.left(1000) << true << FinishOutcome::Differs;
        QTest::newRow("not the recorded file") << false << photo << false << FinishOutcome::Failed;
    }

    // A kill after the copy took the target name: the source goes only when it is the recorded
    // file and its copy holds the same bytes.
    void finish_interrupted_move() {
        QFETCH(bool, set_aside);
        QFETCH(QByteArray, copy);
        QFETCH(bool, recorded_is_source);
        QFETCH(FinishOutcome, outcome);
        const QByteArray photo = payload(300 * 1024);
        const QString source = set_aside
                                   ? path("src/") + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"IMG.jpg"_qs
                                   : path("src/IMG.jpg");
        write_file(source, photo);
        write_file(path("dst/IMG.jpg"), copy);
        write_file(path("src/neighbour.jpg"), photo);
        const FileIdentity recorded = identity_of(recorded_is_source ? source : path("src/neighbour.jpg"));
        const FinishResult result = lichtsieb::finish_interrupted_move(source, path("dst/IMG.jpg"), recorded);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.error.isEmpty(), outcome != FinishOutcome::Failed);
        QCOMPARE(entry_exists(source), outcome != FinishOutcome::Finished);
        if (outcome != FinishOutcome::Finished)
            QCOMPARE(read_file(source), photo);
        QCOMPARE(read_file(path("dst/IMG.jpg")), copy);
        QCOMPARE(read_file(path("src/neighbour.jpg")), photo);
    }

    // A link moved as a link: finished when the copy leads where the source leads.
    void finish_interrupted_move_of_a_link() {
        write_file(path("photo.jpg"), "photo");
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        QVERIFY(QFile::link(path("photo.jpg"), path("src/link.jpg")));
        QVERIFY(QFile::link(path("photo.jpg"), path("dst/link.jpg")));
        QVERIFY(QFile::link(path("src/link.jpg"), path("dst/other.jpg")));
        const FileIdentity recorded = identity_of(path("src/link.jpg"));
        QCOMPARE(
            lichtsieb::finish_interrupted_move(path("src/link.jpg"), path("dst/other.jpg"), recorded).outcome,
            FinishOutcome::Differs);
        QCOMPARE(
            lichtsieb::finish_interrupted_move(path("src/link.jpg"), path("dst/link.jpg"), recorded).outcome,
            FinishOutcome::Finished);
        QVERIFY(!entry_exists(path("src/link.jpg")));
        QCOMPARE(read_file(path("photo.jpg")), QByteArray("photo"));
    }

    // A second run clearing the folder while this move's copy is being made takes nothing of it.
    void running_copy_survives_a_clearing_run() {
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        const QByteArray content = payload(200 * 1024);
        write_file(source, content);
        QVERIFY(QDir().mkpath(path("dst")));
        int removed = -1;
        set_move_step_hook([&](MoveStep reached) {
            if (reached == MoveStep::CopyWritten)
                removed = remove_stray_move_temporaries(path("dst"));
        });
        const MoveResult result = copy_move_no_replace(source, target);
        set_move_step_hook({});
        QCOMPARE(removed, 0);
        QVERIFY2(result.moved(), qPrintable(result.error));
        QCOMPARE(read_file(target), content);
    }

    // A folder that takes no new names or gives none up (read-only, or immutable): every way of
    // moving fails with a text, the source stays and nothing is left at the target; the copying
    // move removes its finished copy again when the source cannot be removed.
    void locked_folder_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("lock_source");
        for (const char* method : {"rename", "link", "claim", "copy"}) {
            const QString m = QString::fromLatin1(method);
            QTest::addRow("%s, source folder locked", method) << m << true;
            QTest::addRow("%s, target folder locked", method) << m << false;
        }
    }

    void locked_folder() {
        QFETCH(QString, method);
        QFETCH(bool, lock_source);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        write_file(source, "photo");
        QVERIFY(QDir().mkpath(path("dst")));
        const QString locked = path(lock_source ? "src" : "dst");
        if (!lock_folder(locked, true))
            QSKIP("folders cannot be locked here");
        const MoveResult result = method == u"copy"    ? copy_move_no_replace(source, target)
                                  : method == u"link"  ? rename_no_replace_by_link(source, target)
                                  : method == u"claim" ? rename_no_replace_by_claim(source, target)
                                                       : move_file_no_replace(source, target);
        QVERIFY(lock_folder(locked, false));
        QCOMPARE(result.outcome, MoveOutcome::Failed);
        QVERIFY2(!result.error.isEmpty(), "a failure needs its text");
        QCOMPARE(read_file(source), QByteArray("photo"));
        QVERIFY(!entry_exists(target));
        QVERIFY(temp_leftovers(path("dst")).isEmpty());
    }

    void failures_leave_the_source_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("missing source") << u"missing source"_qs;
        QTest::newRow("missing target folder") << u"missing target folder"_qs;
        QTest::newRow("source is a folder") << u"source is a folder"_qs;
    }

    void failures_leave_the_source() {
        QFETCH(QString, case_name);
        QString source = path("src/a.jpg");
        QString target = path("dst/a.jpg");
        QVERIFY(QDir().mkpath(path("dst")));
        if (case_name == u"missing source") {
            QVERIFY(QDir().mkpath(path("src")));
        } else if (case_name == u"missing target folder") {
            write_file(source, "data");
            target = path("nowhere/a.jpg");
        } else {
            QVERIFY(QDir().mkpath(source));
        }
        for (const bool copying : {false, true}) {
            const MoveResult result =
                copying ? copy_move_no_replace(source, target) : rename_no_replace(source, target);
            if (case_name == u"source is a folder" && !copying) {
                // A plain rename moves folders; only the copying move refuses them.
                QCOMPARE(result.outcome, MoveOutcome::Moved);
                QVERIFY(rename_no_replace(target, source).moved());
                continue;
            }
            QCOMPARE(result.outcome, MoveOutcome::Failed);
            QVERIFY2(!result.error.isEmpty(), "a failure needs its text");
            QVERIFY(!entry_exists(target));
            QVERIFY(temp_leftovers(path("dst")).isEmpty());
            if (case_name == u"missing target folder")
                QCOMPARE(read_file(source), QByteArray("data"));
        }
    }

    // A link crosses volumes as a link: the same link text at the target, created without
    // replacing anything, the original gone, and what it points to neither read nor touched.
    void link_across_volumes_data() {
        QTest::addColumn<QString>("link_text"); // relative to the test folder unless absolute
        QTest::addColumn<bool>("target_taken");
        QTest::newRow("absolute link to a file") << u"@outside/photo.jpg"_qs << false;
        QTest::newRow("relative link") << u"../outside/photo.jpg"_qs << false;
        QTest::newRow("dangling link") << u"../outside/gone.jpg"_qs << false;
        QTest::newRow("link to a folder") << u"../outside"_qs << false;
        QTest::newRow("target name taken") << u"../outside/photo.jpg"_qs << true;
    }

    void link_across_volumes() {
        QFETCH(QString, link_text);
        QFETCH(bool, target_taken);
        const QString source = path("src/IMG.jpg");
        const QString target = path("dst/IMG.jpg");
        write_file(path("outside/photo.jpg"), "outside photo");
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        const QByteArray text = link_text.startsWith(u'@') ? QFile::encodeName(path("outside/photo.jpg"))
                                                           : QFile::encodeName(link_text);
        QCOMPARE(::symlink(text.constData(), QFile::encodeName(source).constData()), 0);
        if (target_taken)
            write_file(target, "occupant");

        const MoveResult result = copy_move_no_replace(source, target);
        QCOMPARE(read_file(path("outside/photo.jpg")), QByteArray("outside photo"));
        QVERIFY(temp_leftovers(path("dst")).isEmpty());
        if (target_taken) {
            QCOMPARE(result.outcome, MoveOutcome::NameTaken);
            QCOMPARE(read_file(target), QByteArray("occupant"));
            QVERIFY(QFileInfo(source).isSymLink());
            return;
        }
        QVERIFY2(result.moved(), qPrintable(result.error));
        QVERIFY(!entry_exists(source));
        QVERIFY(QFileInfo(target).isSymLink());
        char stored[4096] = {};
        QCOMPARE(::readlink(QFile::encodeName(target).constData(), stored, sizeof stored - 1),
                 ssize_t(text.size()));
        QCOMPARE(QByteArray(stored), text);
        QCOMPARE(QDir(path("src"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void cross_volume_data() {
        QTest::addColumn<bool>("from_other");
        QTest::newRow("work volume to another volume") << false;
        QTest::newRow("another volume to work volume") << true;
    }

    void cross_volume() {
        QFETCH(bool, from_other);
        const SecondVolume other(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(other);

        const QString source_root = from_other ? other.folder() : dir_.path();
        const QString target_root = from_other ? dir_.path() : other.folder();
        const QString source = source_root + u"/src/IMG.jpg"_qs;
        const QString target = target_root + u"/dst/IMG.jpg"_qs;
        const QByteArray content = payload(1024 * 1024 + 3);
        write_file(source, content);
        set_time_and_mode(source);
        QVERIFY(QDir().mkpath(target_root + u"/dst"_qs));

        for (const bool by_link : {false, true}) {
            bool cross = false;
            const MoveResult plain = by_link ? rename_no_replace_by_link(source, target, &cross)
                                             : rename_no_replace(source, target, &cross);
            QCOMPARE(plain.outcome, MoveOutcome::Failed);
            QVERIFY(cross);
            QCOMPARE(read_file(source), content);
            QVERIFY(!entry_exists(target));
        }

        // A name taken on the other volume: the copy is thrown away, the source stays.
        write_file(target, "occupant");
        QCOMPARE(move_file_no_replace(source, target).outcome, MoveOutcome::NameTaken);
        QCOMPARE(read_file(source), content);
        QCOMPARE(read_file(target), QByteArray("occupant"));
        QVERIFY(temp_leftovers(target_root + u"/dst"_qs).isEmpty());

        const QString free_target = target_root + u"/dst/IMG__001.jpg"_qs;
        const MoveResult moved = move_file_no_replace(source, free_target);
        QVERIFY2(moved.moved(), qPrintable(moved.error));
        QVERIFY(!entry_exists(source));
        QCOMPARE(read_file(free_target), content);
        verify_time_and_mode(free_target);
        QCOMPARE(read_file(target), QByteArray("occupant"));
        QVERIFY(temp_leftovers(target_root + u"/dst"_qs).isEmpty());

        // A link goes across as a link, never as a copy of what it points to.
        const QString link = source_root + u"/src/link.jpg"_qs;
        const QString moved_link = target_root + u"/dst/link.jpg"_qs;
        QVERIFY(QFile::link(free_target, link));
        const MoveResult link_moved = move_file_no_replace(link, moved_link);
        QVERIFY2(link_moved.moved(), qPrintable(link_moved.error));
        QVERIFY(!entry_exists(link));
        QCOMPARE(QFileInfo(moved_link).symLinkTarget(), free_target);
        QCOMPARE(read_file(free_target), content);
    }
};

QTEST_GUILESS_MAIN(TestFileMoves)
#include "tst_file_moves.moc"
