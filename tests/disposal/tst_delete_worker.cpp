/*
 * Runs DeleteWorker on real files below a temporary folder and compares three accounts of each run
 * with the disk: the signals it emits, the CSV protocol it writes and the FileOperationResult it
 * hands over. A test lays out files, lets run_worker() drive the worker on the test's own thread
 * and checks the collected Run; the last test uses a second thread instead. Failures are brought
 * in at exact moments through process-wide state such as the move step hook and the file size
 * limit, which a test must put back before a check can return early. init() empties the folder
 * before each test row.
 */
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "disposal/quarantine_portion.h"
#include "disposal/support_disposal.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "support/immutable_flag.h"
#include "support/recording_desktop_services.h"
#include "support/second_volume.h"
#include "support/small_volume.h"
#include "support/user_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace lichtsieb;
using lichtsieb::test::ImmutableFlag;
using lichtsieb::test::parse_protocol;
using lichtsieb::test::read_file;
using lichtsieb::test::RecordingDesktopServices;
using lichtsieb::test::SecondVolume;
using lichtsieb::test::SmallVolume;
using lichtsieb::test::write_file;

// Lets MoveStep travel through QVariant as a test data column, which
// kill_during_a_move_across_volumes_data() needs. The macro specialises a Qt template, so it has
// to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(lichtsieb::MoveStep)

namespace {

// Kept without its line end, so tests append "\r\n" when they compare a protocol that holds no
// rows. The text is 74 ASCII characters, so characters and bytes agree;
// protocol_write_fails_mid_run() relies on that to work out its size limit.
const QString HEADER = u"timestamp;mode;status;source_path;target_path;size_bytes;partition;message"_qs;

// The order has to follow HEADER field by field, because the values index a parsed row directly.
// The enum is unscoped so that run.rows[0][Status] works without a cast.
enum Column { Timestamp, Mode, Status, Source, Target, Size, Partition, Message };

// One run of a worker on the test's thread, with everything it emitted.
struct Run {
    // One entry per progress signal, so the list shows both how often the worker reported and what
    // it said. progress_mb holds the third argument of the same signals at the same index.
    QList<QList<int>> progress; // processed, total
    QList<double> progress_mb;
    // Stays empty unless finished was emitted, so QVERIFY(run.result) tells a run that ended
    // normally, even if cancelled, from one that ended through failed.
    std::optional<FileOperationResult> result;
    QStringList failures;
    QList<QStringList> rows; // protocol rows without the header
    // The raw bytes of the protocol, kept beside the parsed rows because line ends, quoting, a
    // byte order mark or a cut-off row can be judged only there.
    QByteArray protocol;
    QString parse_error;
    QStringList log;
};

// Connects to all signals before run() so that nothing is lost, and reads the protocol back from
// disk afterwards. The lambdas refer to the local Run and stay connected when this function
// returns, so a worker goes through here once and must not run again later.
Run run_worker(DeleteWorker& worker) {
    Run run;
    QObject::connect(&worker, &DeleteWorker::progress, [&run](int processed, int total, double mb) {
        run.progress.append({processed, total});
        run.progress_mb.append(mb);
    });
    QObject::connect(&worker, &DeleteWorker::finished,
                     [&run](const FileOperationResult& result) { run.result = result; });
    QObject::connect(&worker, &DeleteWorker::failed,
                     [&run](const QString& message) { run.failures.append(message); });
    QObject::connect(&worker, &DeleteWorker::log, [&run](const QString& line) { run.log.append(line); });
    // Runs synchronously on this thread, so the lambdas are called directly while the worker
    // works. When this returns, the Run holds all signals and the protocol can be read.
    worker.run();
    run.protocol = read_file(worker.protocol_path());
    // The list is empty when the protocol could not be created. The header is therefore cut off
    // only if there is something to cut, and rows stays empty otherwise.
    QList<QStringList> all = parse_protocol(run.protocol, &run.parse_error);
    if (!all.isEmpty())
        run.rows = all.mid(1);
    return run;
}

// Reads a protocol other than the one the last worker wrote, for tests in which a later run adds a
// row to an earlier run's file. A parse error is dropped here, so callers have to check the row
// count and the fields.
QList<QStringList> protocol_rows(const QString& protocol) {
    QString error;
    const QList<QStringList> rows = parse_protocol(read_file(protocol), &error);
    return rows.isEmpty() ? rows : rows.mid(1);
}

// A quarantine run over `paths` in a child process that is killed at the first `step` of its
// moves, as a SIGKILL at that moment would end it. True when it died so.
bool run_killed_at(MoveStep step, const QStringList& paths, const QString& protocol, const QString& root) {
    // The child starts with a copy of this process's memory, so the hook it sets and the worker it
    // builds do not exist in the parent. What the two share is the disk, and that is what the next
    // run has to cope with.
    const pid_t child = ::fork();
    if (child == 0) {
        // SIGKILL cannot be caught, so no destructor, buffer flush or clean-up of the worker runs
        // after the chosen step. If the step is never reached, the child goes on to _exit(0),
        // which also skips the destructors of the copied test object and so leaves the parent's
        // temporary folder alone.
        set_move_step_hook([step](MoveStep reached) {
            if (reached == step)
                ::kill(::getpid(), SIGKILL);
        });
        DeleteWorker worker(paths, protocol, ACTION_MODE_QUARANTINE, root);
        worker.run();
        ::_exit(0);
    }
    // Starting from 0 makes a failed fork or waitpid count as "not killed", since 0 reads as a
    // normal exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Both parts are needed: a child that ended by itself has no signal, and one that crashed has
    // a different one. Either gives false, and the caller's QVERIFY stops the test before it draws
    // conclusions from a run that was not interrupted as planned.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// Qt Test calls the private slots as tests and feeds each from the slot of the same name with
// "_data", if there is one. init() and cleanup() surround each data row, so rows share no files
// and no record of trashed paths. The helpers stand in the plain private section so that they are
// not run as tests.
class TestDeleteWorker : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object. init() empties the folder and makes it again at the same
    // path, so paths built from it keep their meaning between tests.
    QTemporaryDir dir_;
    // Tests never pass this object to a worker, yet they find the worker's trash calls in it. It
    // therefore has to exist before run() in a test that trashes something.
    std::unique_ptr<RecordingDesktopServices> desktop_;

    // The name has to be relative, since QTemporaryDir::filePath() gives an empty string for an
    // absolute one. That is why mirror targets are written as path(u"q/ROOT"_qs) + source: the
    // absolute source path is appended as text, outside the call.
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString protocol() const { return path(u"protocol.csv"_qs); }

    // Every file below `folder`, hidden ones included.
    static QStringList files_below(const QString& folder) {
        // A folder that does not exist gives an empty list, so callers can check that nothing
        // arrived without first asking whether the tree was made. The iterator promises no order,
        // so callers compare lists of at most one file or look only at the size.
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // The protocol status that stands for success in each mode. Unknown modes fall through to
    // "moved" here, while the worker treats them like trash (see trash_mode_and_refusal), so pass
    // one of the three constants.
    static QString done_status(const QString& mode) {
        return mode == ACTION_MODE_TRASH       ? u"deleted"_qs
               : mode == ACTION_MODE_KEEP_MOVE ? u"moved_keep"_qs
                                               : u"moved"_qs;
    }

    // Fills the volume at `folder` until only `pages` pages of 4 KiB are free.
    static void fill_leaving_pages(const QString& folder, int pages) {
        // The file keeps the name "filler" because full_volume_holding_the_protocol() deletes it
        // by that name to make room again.
        const QByteArray native = QFile::encodeName(folder + u"/filler"_qs);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray page(4096, 'f');
        off_t size = 0;
        // Counts whole pages only, and a short or failed write ends the loop. The check of errno
        // has to follow at once, before another call can overwrite it; it proves that the loop
        // stopped for lack of space and not for another reason.
        while (::write(fd, page.constData(), std::size_t(page.size())) == page.size())
            size += page.size();
        QCOMPARE(errno, ENOSPC);
        QVERIFY(size >= off_t(pages) * page.size());
        // Cutting the end off the full file hands back exactly the wanted pages. If 15 pages went
        // in, size is 61440; leaving 2 pages cuts the file to 53248 and frees 8192 bytes.
        QCOMPARE(::ftruncate(fd, size - off_t(pages) * page.size()), 0);
        ::close(fd);
    }

    // The number in a name is the position in the returned list, so files[259] is IMG_0259.jpg.
    // The folder is relative to the temporary folder. The default content is 3 bytes long, a
    // length that path_listed_twice() uses in its sum.
    QStringList make_files(const QString& folder, int count, const QByteArray& content = "img") {
        QStringList paths;
        QDir().mkpath(path(folder));
        for (int i = 0; i < count; ++i) {
            const QString p =
                path(folder + u"/IMG_"_qs + QString::number(i).rightJustified(4, u'0') + u".jpg"_qs);
            QFile file(p);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
            paths.append(p);
        }
        return paths;
    }

private slots:
    void initTestCase() {
        // Comes first because the home folder is set up inside the temporary folder, and without a
        // valid one there would be no place to redirect to.
        QVERIFY(dir_.isValid());
        // Nothing here may reach a real user's home or trash.
        test::isolate_user_folders(dir_.filePath(u"home"_qs), test::StandardPaths::Desktop);
    }

    void init() {
        // Removing the folder and making it again clears whatever the last row left, including
        // trees and protocols. It relies on that row having taken back immutable flags and
        // read-only permissions, which would stop the removal.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        desktop_ = std::make_unique<RecordingDesktopServices>(path(u"test-trash"_qs));
    }

    // Destroys the recorder before the next init() builds its own. The assignment in init() alone
    // would construct the new one while the old one still lived.
    void cleanup() { desktop_.reset(); }

    void guard_checked_right_before_each_move_data() {
        QTest::addColumn<QString>("mode");
        // An empty string means that nothing happens between the guard and the run.
        QTest::addColumn<QString>("after_guard"); // what happens once the guard is taken
        QTest::addColumn<int>("copies");           // copies that stay, in the guard
        QTest::addColumn<bool>("goes");
        // The rows spell out a rule with two parts: the file itself must be as scanned, and if
        // copies were to stay, at least one of them must be as scanned too. With no copies in the
        // guard the second part does not apply, and with two copies one changed copy does no harm.
        for (const QString& mode : {ACTION_MODE_TRASH, ACTION_MODE_QUARANTINE}) {
            QTest::addRow("%s, still as scanned", qPrintable(mode)) << mode << u""_qs << 1 << true;
            QTest::addRow("%s, no copy needs to stay", qPrintable(mode)) << mode << u""_qs << 0 << true;
            QTest::addRow("%s, the file saved anew", qPrintable(mode)) << mode << u"save file"_qs << 1 << false;
            QTest::addRow("%s, the file replaced", qPrintable(mode)) << mode << u"replace file"_qs << 0 << false;
            QTest::addRow("%s, the kept copy saved anew", qPrintable(mode))
                << mode << u"save copy 0"_qs << 1 << false;
            QTest::addRow("%s, the kept copy gone", qPrintable(mode)) << mode << u"remove copy 0"_qs << 1 << false;
            QTest::addRow("%s, one of two kept copies saved anew", qPrintable(mode))
                << mode << u"save copy 0"_qs << 2 << true;
        }
    }

    // The guard holds what the scan saw; the worker looks again right before the move.
    void guard_checked_right_before_each_move() {
        QFETCH(QString, mode);
        QFETCH(QString, after_guard);
        QFETCH(int, copies);
        QFETCH(bool, goes);
        // The three files have the same content. files[2] is the one to be moved, while files[0]
        // and files[1] serve as the copies that stay, as many of them as the row asks for.
        const QStringList files = make_files(u"src"_qs, 3, QByteArray(100, 'a'));
        const QString file = files[2];
        // Records size, modification time and identity, the three values the worker can compare
        // later. A file whose status cannot be read gives a default ScannedState.
        const auto scanned = [](const QString& path) {
            const std::optional<FileStatus> status = read_file_status(path);
            return status ? ScannedState{status->size, status->mtime_ns, status->identity} : ScannedState{};
        };
        FileGuard guard;
        guard.scanned = scanned(file);
        for (int i = 0; i < copies; ++i)
            guard.copies_that_stay.append({files[i], scanned(files[i])});
        // Same size and a later time, as an editor saves; or a new file put in its place.
        const auto save_anew = [](const QString& path) {
            // ReadWrite opens the existing file without emptying it, so the 100 bytes are
            // overwritten in place and it remains the same file with the same size. Size alone
            // would not reveal the change.
            QFile f(path);
            return f.open(QIODevice::ReadWrite) && f.write(QByteArray(100, 'b')) == 100 &&
                   f.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime);
        };
        if (after_guard == u"save file")
            QVERIFY(save_anew(file));
        else if (after_guard == u"replace file") {
            // The newcomer has the same 100 bytes as the file it replaces, so neither size nor
            // content gives it away. rename(2) puts it over the old name in one step.
            write_file(file + u".new"_qs, QByteArray(100, 'a'));
            QVERIFY(::rename(QFile::encodeName(file + u".new"_qs).constData(), QFile::encodeName(file).constData()) == 0);
        } else if (after_guard == u"save copy 0")
            QVERIFY(save_anew(files[0]));
        else if (after_guard == u"remove copy 0")
            QVERIFY(QFile::remove(files[0]));

        DeleteWorker worker({file}, protocol(), mode, path(u"q"_qs));
        // Guards are looked up by normalised path, the form in which the worker keeps its own
        // list, so the key has to go through normalize_path(). They have to be set before run().
        worker.set_file_guards({{normalize_path(file), guard}});
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 1);
        QCOMPARE(QFileInfo::exists(file), !goes);
        if (goes) {
            // A file that goes leaves nothing more to check, so the row ends here. The checks
            // below are for the refused cases alone.
            QCOMPARE(run.rows[0][Status], mode == ACTION_MODE_TRASH ? u"deleted"_qs : u"moved"_qs);
            return;
        }
        // A refusal is an ordinary error row: no target, the present size of 100 bytes, and a
        // message that names the reason. The checks after it make sure that neither the trash nor
        // the quarantine received anything.
        QCOMPARE(run.rows[0][Status], u"error"_qs);
        QCOMPARE(run.rows[0][Target], QString());
        QCOMPARE(run.rows[0][Size], u"100"_qs);
        QVERIFY2(run.rows[0][Message].contains(u"seit dem Scan verändert"_qs), qPrintable(run.rows[0][Message]));
        QVERIFY(run.result->deleted_paths.isEmpty());
        QCOMPARE(run.result->errors.size(), 1);
        QVERIFY(desktop_->trashed().isEmpty());
        QVERIFY(files_below(path(u"q"_qs)).isEmpty());
    }

    void empty_list() {
        // An empty list is a normal run, not a failure: finished is emitted with 0 of 0, no
        // progress is sent, and the protocol is still made and holds its header alone.
        DeleteWorker worker({}, protocol());
        const Run run = run_worker(worker);
        QVERIFY(run.failures.isEmpty());
        QVERIFY(run.result);
        QCOMPARE(run.result->processed, 0);
        QCOMPARE(run.result->total, 0);
        QVERIFY(!run.result->cancelled);
        QVERIFY(run.progress.isEmpty());
        QCOMPARE(run.protocol, HEADER.toUtf8() + "\r\n");
    }

    void protocol_that_cannot_be_created_data() {
        // Each row makes opening the file fail for another reason. "blocker" and "folder.csv" are
        // put in place by the test itself, while the folders of the second row are left out on
        // purpose.
        QTest::addColumn<QString>("protocol_path");
        QTest::newRow("parent is a file") << u"blocker/protocol.csv"_qs;
        QTest::newRow("missing folder") << u"no/such/folder/protocol.csv"_qs;
        QTest::newRow("path is a folder") << u"folder.csv"_qs;
    }

    void protocol_that_cannot_be_created() {
        QFETCH(QString, protocol_path);
        write_file(path(u"blocker"_qs), "x");
        QDir().mkpath(path(u"folder.csv"_qs));
        const QStringList files = make_files(u"src"_qs, 2);
        // Without a protocol nothing may be moved, because no record of it would remain. So failed
        // comes once and names the path, finished does not come, the files stay, and even the
        // quarantine root is not created.
        for (const QString& mode : {ACTION_MODE_TRASH, ACTION_MODE_QUARANTINE}) {
            DeleteWorker worker(files, path(protocol_path), mode, path(u"q"_qs));
            const Run run = run_worker(worker);
            QVERIFY(!run.result);
            QCOMPARE(run.failures.size(), 1);
            QVERIFY2(run.failures.first().contains(path(protocol_path)), qPrintable(run.failures.first()));
            QVERIFY(run.progress.isEmpty());
            for (const QString& f : files)
                QVERIFY(QFileInfo::exists(f));
            QVERIFY(desktop_->trashed().isEmpty());
            QVERIFY(!QFileInfo::exists(path(u"q"_qs)));
        }
    }

    // A disk that fills up during the run: the header fits, the first row does not.
    void protocol_write_fails_mid_run() {
        // The files are made before the limit is set, since the limit holds for all writing by
        // this process and not just for the protocol.
        const QStringList files = make_files(u"src"_qs, 3);
        DeleteWorker worker(files, protocol());
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, write() fails with an error instead, and the worker gets to handle it as
        // it would a full disk.
        const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // 74 bytes of header, 2 for its line end and 10 more give 86. The header's 76 bytes fit; a
        // row does not, since its timestamp alone takes 19. Only the soft limit is lowered, so it
        // can be raised again afterwards.
        limited.rlim_cur = rlim_t(HEADER.size() + 2 + 10);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const Run run = run_worker(worker);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and handler are put back before the first check, because a failing QVERIFY returns
        // from the function at once and would leave both in force for the tests that follow.
        std::signal(SIGXFSZ, saved_handler);

        QVERIFY(!run.result);
        QCOMPARE(run.failures.size(), 1);
        // The file handled just before the failure is named, since its row is missing.
        QVERIFY2(run.failures.first().contains(files[0]), qPrintable(run.failures.first()));
        // The first file was already in the trash when its row was refused, and the run stopped
        // there: the other two were not tried.
        QCOMPARE(desktop_->trashed(), QStringList{files[0]});
        QVERIFY(QFileInfo::exists(files[1]));
        QVERIFY(QFileInfo::exists(files[2]));
        // Nothing of the refused row stays behind: a reader would take it for a row of its own.
        QCOMPARE(run.protocol, HEADER.toUtf8() + "\r\n");
    }

    // The volume holding the protocol fills up during a quarantine run: the run ends as failed
    // and says so in words, the protocol ends with its last whole row, and every "moved" row names
    // a file that is in the tree.
    void full_volume_holding_the_protocol() {
        // A volume of its own for the protocol, while the quarantine lies in the temporary folder.
        // The lack of room thus hits the protocol and not the moves.
        const SmallVolume volume(path(u"small"_qs), 64 * 1024);
        if (!volume.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        // Leaves 8192 bytes for what the run writes beside the filler, enough for the header and
        // some rows.
        fill_leaving_pages(volume.path(), 2);
        // Long names make long rows, so that the disk runs out in the middle of one.
        QStringList files;
        // The 120-character folder name stands in both the source and the target of a row, so a
        // row has more than 240 bytes. 8192 bytes hold at most 34 such rows, so the 80 files below
        // are more than enough to use up the space.
        const QString folder = u"src/"_qs + QString(120, u'n');
        for (int i = 0; i < 80; ++i) {
            files.append(
                path(folder + u"/IMG_"_qs + QString::number(i).rightJustified(4, u'0') + u".jpg"_qs));
            write_file(files.last(), "photo");
        }
        DeleteWorker worker(files, volume.path() + u"/protocol.csv"_qs, ACTION_MODE_QUARANTINE,
                            path(u"q"_qs));
        const Run run = run_worker(worker);
        QVERIFY(!run.result);
        QCOMPARE(run.failures.size(), 1);
        QVERIFY2(run.failures.first().contains(u"Datenträger voll"_qs), qPrintable(run.failures.first()));
        // A row cut off in the middle would show up as a parse error, as a missing line end or as
        // a row with fewer than 8 fields, and all three are checked.
        QVERIFY2(run.parse_error.isEmpty(), qPrintable(run.parse_error));
        QVERIFY(run.protocol.endsWith("\r\n"));
        QVERIFY(!run.rows.isEmpty());
        for (const QStringList& row : run.rows) {
            QCOMPARE(row.size(), 8);
            QCOMPARE(row[Status], u"moved"_qs);
            QCOMPARE(read_file(row[Target]), QByteArray("photo"));
        }

        // With room again, the next run first writes the row the disk refused: every file that
        // left its place has its row.
        QVERIFY(QFile::remove(volume.path() + u"/filler"_qs));
        // The next run has nothing to move itself and writes to another file, but in the same
        // folder. It is there to show that the row still owed to the first protocol is written
        // even so.
        DeleteWorker next({}, volume.path() + u"/next.csv"_qs);
        const Run next_run = run_worker(next);
        QVERIFY(next_run.result);
        const QList<QStringList> rows = protocol_rows(volume.path() + u"/protocol.csv"_qs);
        // Counts the files that have left their place, independently of what either protocol says.
        int moved = 0;
        for (const QString& file : files)
            moved += QFileInfo::exists(file) ? 0 : 1;
        // Exactly one row was owed: the run stopped at the first row the disk refused, so one move
        // at most could lack its record. The total has to equal the number of files that are gone.
        QCOMPARE(rows.size(), run.rows.size() + 1);
        QCOMPARE(rows.size(), moved);
        // The added row belongs at the end, so the rows follow the order of the files that were
        // passed in, and each target must hold the photo.
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i][Source], files[i]);
            QCOMPARE(rows[i][Status], u"moved"_qs);
            QCOMPARE(read_file(rows[i][Target]), QByteArray("photo"));
        }
        QVERIFY2(next_run.log.join(u'\n').contains(u"1 Zeile(n)"_qs), qPrintable(next_run.log.join(u'\n')));
        // Once the owed row is written, the journal has done its work. Hidden files are included
        // in the listing, so a leftover cannot escape it.
        QCOMPARE(QDir(volume.path()).entryList({u"*.journal"_qs}, QDir::Files | QDir::Hidden), QStringList());
    }

    void cancel_before_first_file() {
        const QStringList files = make_files(u"src"_qs, 3);
        DeleteWorker worker(files, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        // A cancel that arrives before run() must not be reset by run(). The run still counts as
        // finished: the protocol has its header, the result says cancelled, and 0 of 3 files were
        // handled.
        worker.request_cancel();
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.result->processed, 0);
        QCOMPARE(run.result->total, 3);
        QVERIFY(run.result->cancelled);
        QVERIFY(run.progress.isEmpty());
        QCOMPARE(run.protocol, HEADER.toUtf8() + "\r\n");
        for (const QString& f : files)
            QVERIFY(QFileInfo::exists(f));
    }

    void progress_every_batch() {
        const QStringList files = make_files(u"src"_qs, 600, QByteArray(1024, 'x'));
        DeleteWorker worker(files, protocol());
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        // With the default batch size a report comes after each 250 files and once more at the
        // end, so 600 files give 250, 500 and the remaining 100 as 600.
        const QList<QList<int>> expected = {{250, 600}, {500, 600}, {600, 600}};
        QCOMPARE(run.progress, expected);
        // The megabytes are a running total over the whole run, in units of 1048576 bytes. 600
        // files of 1024 bytes make 614400 bytes or 0.5859375, and the first report after 250 files
        // says 0.244140625.
        QCOMPARE(run.progress_mb.last(), 600 * 1024 / 1048576.0);
        QCOMPARE(run.progress_mb.first(), 250 * 1024 / 1048576.0);
        QCOMPARE(run.result->processed, 600);
        QCOMPARE(run.rows.size(), 600);
        QVERIFY(!run.result->cancelled);
    }

    void cancel_during_file_260_of_600() {
        const QStringList files = make_files(u"src"_qs, 600);
        DeleteWorker worker(files, protocol());
        // The cancel arrives while file 260 is in the trash call, as a click would.
        desktop_->on_trash_call = [&worker](int call) {
            if (call == 260)
                worker.request_cancel();
        };
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        // The cancel takes effect between files: number 260 is completed and gets its row, and
        // number 261 is not begun. The 10 files since the last full batch get a closing report, so
        // the display ends at the true count.
        const QList<QList<int>> expected = {{250, 600}, {260, 600}};
        QCOMPARE(run.progress, expected);
        QCOMPARE(run.result->processed, 260);
        QCOMPARE(run.result->total, 600);
        QVERIFY(run.result->cancelled);
        QCOMPARE(run.rows.size(), 260);
        QCOMPARE(run.rows.last()[Source], files[259]);
        QCOMPARE(run.rows.last()[Status], u"deleted"_qs);
        QCOMPARE(run.result->deleted_paths, files.mid(0, 260));
        QVERIFY(!QFileInfo::exists(files[259]));
        QVERIFY(QFileInfo::exists(files[260]));
    }

    void cancel_during_last_file_still_says_cancelled() {
        const QStringList files = make_files(u"src"_qs, 2);
        DeleteWorker worker(files, protocol());
        // The cancel comes in the second and last trash call, when no work is left to skip.
        // processed equals total, yet the result must still say cancelled. Two files do not fill a
        // batch, so the single progress report is the closing one.
        desktop_->on_trash_call = [&worker](int call) {
            if (call == 2)
                worker.request_cancel();
        };
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.result->processed, 2);
        QVERIFY(run.result->cancelled);
        QCOMPARE(run.progress.size(), 1);
    }

    void batch_size_below_one_data() {
        QTest::addColumn<int>("batch_size");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }

    void batch_size_below_one() {
        QFETCH(int, batch_size);
        const QStringList files = make_files(u"src"_qs, 3);
        // Values below one are raised to 1 by the constructor, so a report follows each file.
        // Without the lower bound, 0 or -5 would give no usable interval.
        DeleteWorker worker(files, protocol(), ACTION_MODE_TRASH, QString(), QString(), batch_size);
        QCOMPARE(worker.batch_size(), 1);
        const Run run = run_worker(worker);
        const QList<QList<int>> expected = {{1, 3}, {2, 3}, {3, 3}};
        QCOMPARE(run.progress, expected);
    }

    void path_listed_twice_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("trash") << ACTION_MODE_TRASH;
        QTest::newRow("quarantine") << ACTION_MODE_QUARANTINE;
        QTest::newRow("keep_move") << ACTION_MODE_KEEP_MOVE;
    }

    void path_listed_twice() {
        QFETCH(QString, mode);
        const QStringList files = make_files(u"src"_qs, 1);
        // Both target folders are passed for all modes, so each mode finds its own. The list is
        // not thinned out: both entries are handled, counted and given a row.
        DeleteWorker worker({files[0], files[0]}, protocol(), mode, path(u"q"_qs), path(u"keep"_qs));
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.result->processed, 2);
        QCOMPARE(run.rows.size(), 2);
        QVERIFY(run.rows[0][Status] != u"missing"_qs);
        QVERIFY(run.rows[0][Status] != u"error"_qs);
        // By the second entry the file has gone, so it is recorded as missing with size 0 and no
        // target. The timestamp is taken from the row itself, since it cannot be known in advance,
        // and the other seven fields are compared exactly.
        const QStringList missing = {
            run.rows[1][Timestamp],          mode, u"missing"_qs, files[0], QString(), u"0"_qs, u"ROOT"_qs,
            u"Datei existiert nicht mehr"_qs};
        QCOMPARE(run.rows[1], missing);
        QCOMPARE(run.result->errors, QStringList{files[0] + u" -> Datei existiert nicht mehr"_qs});
        // The 3 bytes of "img" count once, for the entry that moved them.
        QCOMPARE(run.result->processed_bytes_mb, 3 / 1048576.0);
    }

    void mode_without_its_folder_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("quarantine") << ACTION_MODE_QUARANTINE << u"Kein Quarantäneordner gesetzt"_qs;
        QTest::newRow("keep_move") << ACTION_MODE_KEEP_MOVE
                                   << u"Kein Zielordner für behaltene Dateien gesetzt"_qs;
    }

    void mode_without_its_folder() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        const QStringList files = make_files(u"src"_qs, 2, "12345");
        // The other mode's folder is set, and must not be used instead.
        const QString quarantine = mode == ACTION_MODE_KEEP_MOVE ? path(u"q"_qs) : QString();
        const QString keep = mode == ACTION_MODE_QUARANTINE ? path(u"keep"_qs) : QString();
        // The third path does not exist. Its row says "missing" and not "error", which shows that
        // a file's absence is noticed before the unset folder is.
        DeleteWorker worker(files + QStringList{path(u"src/gone.jpg"_qs)}, protocol(), mode, quarantine,
                            keep);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 3);
        // Each file gets its own error row with its real size of 5 bytes, and stays. Failed files
        // add nothing to processed_bytes_mb, which remains 0.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(run.rows[i][Status], u"error"_qs);
            QCOMPARE(run.rows[i][Target], QString());
            QCOMPARE(run.rows[i][Size], u"5"_qs);
            QCOMPARE(run.rows[i][Message], message);
            QCOMPARE(run.result->errors[i], files[i] + u" -> "_qs + message);
            QVERIFY(QFileInfo::exists(files[i]));
        }
        QCOMPARE(run.rows[2][Status], u"missing"_qs);
        QVERIFY(run.result->deleted_paths.isEmpty());
        QVERIFY(run.result->moved_targets.isEmpty());
        QCOMPARE(run.result->processed_bytes_mb, 0.0);
        QVERIFY(!QFileInfo::exists(path(u"q"_qs)));
        QVERIFY(!QFileInfo::exists(path(u"keep"_qs)));
    }

    void quarantine_moves_into_mirror_tree() {
        const QString source = path(u"src/Fotos/IMG.jpg"_qs);
        const QString other = path(u"src/IMG.jpg"_qs);
        write_file(source, "first");
        write_file(other, "second");
        const QString root = path(u"q"_qs);
        // The mirror tree repeats the whole absolute source path below the partition folder: a
        // source /t/src/Fotos/IMG.jpg belongs at q/ROOT/t/src/Fotos/IMG.jpg. A file already has
        // that name, so the move must go round it.
        const QString taken = root + u"/ROOT"_qs + source;
        write_file(taken, "already in quarantine");
        // The extra "/./" checks that the worker cleans the root before building targets, so rows
        // and result carry the plain path.
        DeleteWorker worker({source, other}, protocol(), ACTION_MODE_QUARANTINE, root + u"/./"_qs);
        QCOMPARE(worker.quarantine_root(), root);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        // The taken name is left alone and a counter is put before the extension, giving
        // IMG__001.jpg. The other IMG.jpg lies in a different mirror folder and keeps its name.
        const QString target = root + u"/ROOT"_qs + path(u"src/Fotos/IMG__001.jpg"_qs);
        const QString other_target = root + u"/ROOT"_qs + other;
        QCOMPARE(read_file(target), QByteArray("first"));
        QCOMPARE(read_file(other_target), QByteArray("second"));
        QCOMPARE(read_file(taken), QByteArray("already in quarantine"));
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(run.rows[0], (QStringList{run.rows[0][Timestamp], u"quarantine"_qs, u"moved"_qs, source,
                                           target, u"5"_qs, u"ROOT"_qs, QString()}));
        QCOMPARE(run.rows[1][Target], other_target);
        QCOMPARE(run.result->deleted_paths, (QStringList{source, other}));
        // Pairs of source and target in the order of the run. Quarantined files appear here and
        // also in deleted_paths, unlike kept ones (see keep_move_fills_targets_only).
        const MovedTargets moved = {{source, target}, {other, other_target}};
        QCOMPARE(run.result->moved_targets, moved);
        QVERIFY(run.result->errors.isEmpty());
        // "first" has 5 bytes and "second" has 6.
        QCOMPARE(run.result->processed_bytes_mb, 11 / 1048576.0);
        QCOMPARE(run.result->action_mode, ACTION_MODE_QUARANTINE);
        QCOMPARE(run.result->quarantine_root, root);
        QCOMPARE(run.result->target_root, QString());
        QCOMPARE(run.result->protocol_path, protocol());
        QVERIFY(desktop_->trashed().isEmpty());
    }

    void keep_move_fills_targets_only() {
        const QStringList files = make_files(u"src"_qs, 2);
        const QString root = path(u"keep"_qs);
        DeleteWorker worker(files, protocol(), ACTION_MODE_KEEP_MOVE, QString(), root);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        // Files moved in this mode are the ones the user keeps, so they must not be reported as
        // deleted. They appear in moved_targets alone.
        QVERIFY(run.result->deleted_paths.isEmpty());
        QCOMPARE(run.result->moved_targets.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString target = root + u"/ROOT"_qs + files[i];
            QCOMPARE(run.result->moved_targets[i], qMakePair(files[i], target));
            QCOMPARE(run.rows[i][Status], u"moved_keep"_qs);
            QCOMPARE(run.rows[i][Target], target);
            QVERIFY(QFileInfo::exists(target));
            QVERIFY(!QFileInfo::exists(files[i]));
        }
        QCOMPARE(run.result->target_root, root);
    }

    void trash_mode_and_refusal() {
        const QStringList files = make_files(u"src"_qs, 3, "abcd");
        desktop_->refuse(files[1]);
        // A mode the worker does not know acts like trash, and the row records the text just as it
        // was given.
        DeleteWorker worker(files, protocol(), u"something else"_qs);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(desktop_->trashed(), (QStringList{files[0], files[2]}));
        QCOMPARE(run.result->deleted_paths, (QStringList{files[0], files[2]}));
        QVERIFY(run.result->moved_targets.isEmpty());
        // Refused means left alone, never removed for good.
        QCOMPARE(read_file(files[1]), QByteArray("abcd"));
        QCOMPARE(run.rows[0][Status], u"deleted"_qs);
        QCOMPARE(run.rows[0][Target], QString());
        QCOMPARE(run.rows[0][Size], u"4"_qs);
        QCOMPARE(run.rows[0][Mode], u"something else"_qs);
        // A refused file gets an error row with its size and the reason the trash call gave, and
        // the run goes on with the next file.
        QCOMPARE(run.rows[1],
                 (QStringList{run.rows[1][Timestamp], u"something else"_qs, u"error"_qs, files[1], QString(),
                              u"4"_qs, u"ROOT"_qs, RecordingDesktopServices::refusal_text()}));
        QCOMPARE(run.result->errors,
                 QStringList{files[1] + u" -> "_qs + RecordingDesktopServices::refusal_text()});
        // Two files of 4 bytes went to the trash; the refused one is not counted.
        QCOMPARE(run.result->processed_bytes_mb, 8 / 1048576.0);
    }

    void target_folder_not_creatable() {
        const QStringList files = make_files(u"src"_qs, 1, "xyz");
        // A plain file where the partition folder should be makes creating the target folder fail.
        // The error is met before the source is touched, so its content must still be there.
        write_file(path(u"q/ROOT"_qs), "a file where the partition folder belongs");
        DeleteWorker worker(files, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows[0][Status], u"error"_qs);
        QCOMPARE(run.rows[0][Target], QString());
        QCOMPARE(run.rows[0][Size], u"3"_qs);
        QVERIFY(!run.rows[0][Message].isEmpty());
        QCOMPARE(run.result->errors.size(), 1);
        QVERIFY(run.result->deleted_paths.isEmpty());
        QCOMPARE(read_file(files[0]), QByteArray("xyz"));
    }

    // A link inside the quarantine or keep-target tree, in place of the partition folder or a
    // folder deeper down, would lead the move out of the tree while the row names a place in it.
    // The way below the root is taken without following links: the file stays, "error" row. A
    // link as the root itself is the user's own choice and is followed.
    void link_inside_the_target_tree_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("link_at"); // below the root; "" for the root itself
        QTest::newRow("quarantine: partition folder") << ACTION_MODE_QUARANTINE << u"/ROOT"_qs;
        // "src-parent" is a placeholder and not a real folder name. The test replaces it, because
        // the temporary folder's path is known only at run time.
        QTest::newRow("quarantine: a folder deeper down") << ACTION_MODE_QUARANTINE << u"/ROOT/src-parent"_qs;
        QTest::newRow("keep move: partition folder") << ACTION_MODE_KEEP_MOVE << u"/ROOT"_qs;
        QTest::newRow("quarantine: the root itself") << ACTION_MODE_QUARANTINE << QString();
    }

    void link_inside_the_target_tree() {
        QFETCH(QString, mode);
        QFETCH(QString, link_at);
        const QStringList files = make_files(u"src"_qs, 1, "photo");
        const QString root = path(u"tree"_qs);
        const QString elsewhere = path(u"elsewhere"_qs);
        QVERIFY(QDir().mkpath(elsewhere));
        // The folder of the source below the partition folder, as the mirror tree spells it.
        const QString source_folder = QFileInfo(files[0]).path();
        // For a source /t/src/IMG_0000.jpg the placeholder becomes tree/ROOT/t, the mirror of the
        // folder above src. For the root itself link_at is empty, and the link then stands at the
        // place of the tree.
        QString link = root + link_at;
        if (link_at.endsWith(u"/src-parent"_qs))
            link = root + u"/ROOT"_qs + QFileInfo(source_folder).path();
        // Only the folders above the link are made, so that its own name is still free. The link
        // leads to an existing, empty folder, so a move that followed it would succeed and leave
        // the photo there.
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(elsewhere, link));

        const bool quarantine = mode == ACTION_MODE_QUARANTINE;
        DeleteWorker worker(files, protocol(), mode, quarantine ? root : QString(),
                            quarantine ? QString() : root);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        // Through a link at the root the photo arrives in the folder the link names, with the
        // usual ROOT mirror below it.
        if (link_at.isEmpty()) {
            QCOMPARE(run.rows[0][Status], u"moved"_qs);
            QCOMPARE(read_file(elsewhere + u"/ROOT"_qs + files[0]), QByteArray("photo"));
            return;
        }
        QCOMPARE(run.rows[0][Status], u"error"_qs);
        QVERIFY2(run.rows[0][Message].contains(u"Verknüpfung"_qs), qPrintable(run.rows[0][Message]));
        QCOMPARE(read_file(files[0]), QByteArray("photo"));
        // Checks folders as well as files: the worker must not even have begun to build its mirror
        // path on the other side of the link.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(run.result->moved_targets.isEmpty());
        QCOMPARE(run.result->errors.size(), 1);
    }

    // A link can take a folder's place in the tree after the target was built: here while the
    // copy of the first try is written, together with a file under the target's name, so that
    // the move goes on to a counter name. That next try must find the link and stay put.
    void link_put_into_the_tree_during_the_move() {
        // The separate volume forces a copy instead of a rename, without which the CopyWritten
        // step the hook waits for would not come.
        const SmallVolume volume(path(u"small"_qs), 1024 * 1024);
        if (!volume.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        const QString source = path(u"src/IMG.jpg"_qs);
        write_file(source, "photo");
        const QString root = volume.path() + u"/q"_qs;
        const QString elsewhere = volume.path() + u"/elsewhere"_qs;
        const QString folder = root + u"/ROOT"_qs + path(u"src"_qs);
        // Keeps the hook to the first copy. On a later try the folder is already a link, and a
        // second swap would spoil the arrangement.
        bool swapped = false;
        set_move_step_hook([&](MoveStep step) {
            if (step != MoveStep::CopyWritten || swapped)
                return;
            swapped = true;
            // The renamed folder takes the worker's half-finished move along with it. Through the
            // new link the target name then leads to the newcomer in "elsewhere", so the first try
            // finds its name taken.
            QVERIFY(QDir().rename(folder, elsewhere));
            QVERIFY(QFile::link(elsewhere, folder));
            write_file(elsewhere + u"/IMG.jpg"_qs, "newcomer");
        });
        DeleteWorker worker({source}, protocol(), ACTION_MODE_QUARANTINE, root);
        const Run run = run_worker(worker);
        // The hook is process-wide and refers to local variables, so it has to be removed before
        // the function can return, and hence before the first check.
        set_move_step_hook({});
        QVERIFY(swapped);
        QVERIFY(run.result);
        QCOMPARE(run.rows[0][Status], u"error"_qs);
        QVERIFY2(run.rows[0][Message].contains(u"Verknüpfung"_qs), qPrintable(run.rows[0][Message]));
        QCOMPARE(read_file(source), QByteArray("photo"));
        // The newcomer is the only file left, so the temporary copy was cleared away although its
        // folder had been renamed meanwhile, and no counter name was written through the link.
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{u"IMG.jpg"_qs});
        QCOMPARE(read_file(elsewhere + u"/IMG.jpg"_qs), QByteArray("newcomer"));
    }

    // A folder (or a link to one) that took a ticked image's name is not what the user ticked:
    // a whole folder of photos must not go to the trash or into the mirror tree.
    void folder_in_place_of_a_file_is_not_moved_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("through_link");
        for (const QString& mode : {ACTION_MODE_TRASH, ACTION_MODE_QUARANTINE, ACTION_MODE_KEEP_MOVE}) {
            QTest::addRow("%s, folder", qPrintable(mode)) << mode << false;
            QTest::addRow("%s, link to a folder", qPrintable(mode)) << mode << true;
        }
    }

    void folder_in_place_of_a_file_is_not_moved() {
        QFETCH(QString, mode);
        QFETCH(bool, through_link);
        const QString folder = path(u"src/Album"_qs);
        write_file(folder + u"/inside.jpg"_qs, "photo");
        QString ticked = folder;
        // With a link the ticked name looks like an image but leads to the folder. Both the link
        // and the folder's content must survive.
        if (through_link) {
            ticked = path(u"src/IMG.jpg"_qs);
            QVERIFY(QFile::link(folder, ticked));
        }
        DeleteWorker worker({ticked}, protocol(), mode, path(u"q"_qs), path(u"keep"_qs));
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 1);
        QCOMPARE(run.rows[0][Status], u"error"_qs);
        QCOMPARE(run.rows[0][Target], QString());
        QVERIFY(!run.rows[0][Message].isEmpty());
        QCOMPARE(run.result->errors.size(), 1);
        QVERIFY(run.result->deleted_paths.isEmpty());
        QVERIFY(run.result->moved_targets.isEmpty());
        QVERIFY(desktop_->trashed().isEmpty());
        QCOMPARE(read_file(folder + u"/inside.jpg"_qs), QByteArray("photo"));
        QVERIFY(QFileInfo(ticked).exists());
        // Neither tree may exist afterwards: the worker has to see that the entry is no file
        // before it creates target folders.
        QVERIFY(!QFileInfo::exists(path(u"q"_qs)));
        QVERIFY(!QFileInfo::exists(path(u"keep"_qs)));
    }

    // After the scan the ticked file, or its folder, was made immutable (which stops root as
    // well) or read-only. What cannot leave its folder stays there whole with an "error" row and
    // nothing reaches the trash or a tree; a read-only file in a writable folder is moved like any
    // other, as is everything below a read-only folder for root, whom permission bits do not stop.
    void made_read_only_after_the_scan_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("across");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stays");
        // Decides the read-only folder rows. For root the file is expected to go, for an ordinary
        // user to stay.
        const bool root = ::geteuid() == 0;
        // Pairs a mode with whether the target lies on another volume. Quarantine appears both
        // ways, because a rename and a copy with later removal meet a protected file at different
        // points.
        const std::vector<std::pair<QString, bool>> modes{{ACTION_MODE_TRASH, false},
                                                          {ACTION_MODE_QUARANTINE, false},
                                                          {ACTION_MODE_QUARANTINE, true},
                                                          {ACTION_MODE_KEEP_MOVE, true}};
        for (const auto& [mode, across] : modes) {
            const QString name = mode + (across ? u" to another volume"_qs : QString());
            QTest::addRow("%s, immutable file", qPrintable(name))
                << mode << across << u"immutable file"_qs << true;
            QTest::addRow("%s, immutable folder", qPrintable(name))
                << mode << across << u"immutable folder"_qs << true;
            QTest::addRow("%s, read-only file", qPrintable(name))
                << mode << across << u"read-only file"_qs << false;
            QTest::addRow("%s, read-only folder", qPrintable(name))
                << mode << across << u"read-only folder"_qs << !root;
        }
    }

    void made_read_only_after_the_scan() {
        QFETCH(QString, mode);
        QFETCH(bool, across);
        QFETCH(QString, change);
        QFETCH(bool, stays);
        // Built only for the rows that need it, but declared out here so that the volume lasts
        // until the end of the test.
        std::optional<SecondVolume> other;
        QString base = dir_.path();
        if (across) {
            other.emplace(dir_.path());
            LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(*other);
            base = other->folder();
        }
        const QString q = base + u"/q"_qs;
        const QString keep = base + u"/keep"_qs;
        const QString folder = path(u"src/Album"_qs);
        const QString source = folder + u"/IMG.jpg"_qs;
        // A neighbour in the same folder, to show that whatever happens to the ticked file leaves
        // the rest of the folder unchanged.
        const QString sibling = folder + u"/other.jpg"_qs;
        write_file(source, "photo");
        write_file(sibling, "sibling");
        std::unique_ptr<ImmutableFlag> flag;
        if (change == u"immutable file")
            flag = std::make_unique<ImmutableFlag>(source);
        else if (change == u"immutable folder")
            flag = std::make_unique<ImmutableFlag>(folder);
        else if (change == u"read-only file")
            QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0444), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        // Setting the flag needs a privilege and a file system that supports it. Without either,
        // the file would simply be moved and the row would prove nothing, so it is skipped.
        if (flag && !flag->set())
            QSKIP("no immutable flag here (needs CAP_LINUX_IMMUTABLE and a file system that has it)");

        DeleteWorker worker({source}, protocol(), mode, q, keep);
        const Run run = run_worker(worker);
        // Flag and permissions are taken back before the checks, because an early return would
        // otherwise leave a folder that init() cannot empty.
        flag.reset();
        ::chmod(QFile::encodeName(folder).constData(), 0755);

        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 1);
        QCOMPARE(read_file(sibling), QByteArray("sibling"));
        // Collects from all three places a file could have reached. For a file that stays the sum
        // must be empty, and for one that goes it must be a single file, which rules out a second
        // copy elsewhere.
        const QStringList arrived = files_below(q) + files_below(keep) + files_below(path(u"test-trash"_qs));
        if (stays) {
            QCOMPARE(run.rows[0][Status], u"error"_qs);
            QVERIFY(!run.rows[0][Message].isEmpty());
            QCOMPARE(read_file(source), QByteArray("photo"));
            QCOMPARE(run.result->errors.size(), 1);
            QVERIFY(run.result->deleted_paths.isEmpty());
            QVERIFY(run.result->moved_targets.isEmpty());
            QCOMPARE(arrived, QStringList());
        } else {
            QCOMPARE(run.rows[0][Status], done_status(mode));
            QVERIFY(!QFileInfo::exists(source));
            QCOMPARE(arrived.size(), 1);
            QCOMPARE(read_file(arrived[0]), QByteArray("photo"));
            // Trash rows have an empty target, so the comparison with the place of arrival applies
            // to the two moving modes.
            if (mode != ACTION_MODE_TRASH)
                QCOMPARE(run.rows[0][Target], arrived[0]);
        }
    }

    // After the scan another program put a different file under the ticked name. It is the file
    // at that place now and goes like any other, whole, and comes back from the quarantine;
    // nothing beside it is touched.
    void replaced_after_the_scan_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("same_size");
        for (const bool same_size : {true, false}) {
            const char* size = same_size ? "same size" : "other size";
            QTest::addRow("trash, %s", size) << ACTION_MODE_TRASH << false << same_size;
            QTest::addRow("quarantine, %s", size) << ACTION_MODE_QUARANTINE << false << same_size;
            QTest::addRow("quarantine to another volume, %s", size)
                << ACTION_MODE_QUARANTINE << true << same_size;
        }
    }

    void replaced_after_the_scan() {
        QFETCH(QString, mode);
        QFETCH(bool, across);
        QFETCH(bool, same_size);
        std::optional<SecondVolume> other;
        QString q = path(u"q"_qs);
        if (across) {
            other.emplace(dir_.path());
            LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(*other);
            q = other->folder() + u"/q"_qs;
        }
        const QString source = path(u"src/Album/IMG.jpg"_qs);
        const QString sibling = path(u"src/Album/other.jpg"_qs);
        write_file(source, "the scanned photo");
        write_file(sibling, "sibling");
        const QByteArray replacement = same_size ? "a replaced photo!" : "a replacement of another size";
        // Both "the scanned photo" and "a replaced photo!" have 17 characters. The check guards
        // the test's own data, so that a changed string cannot quietly turn a "same size" row into
        // something else.
        QCOMPARE(replacement.size() == 17, same_size);
        write_file(source + u".new"_qs, replacement);
        // rename(2) replaces, as an editor's save does.
        QCOMPARE(::rename(QFile::encodeName(source + u".new"_qs).constData(),
                          QFile::encodeName(source).constData()),
                 0);

        // No guard is set here, unlike in guard_checked_right_before_each_move(), so the worker
        // takes whatever file has the name now.
        DeleteWorker worker({source}, protocol(), mode, q);
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 1);
        QCOMPARE(run.rows[0][Status], done_status(mode));
        // The size must be that of the replacement, so it was read during this run.
        QCOMPARE(run.rows[0][Size], QString::number(replacement.size()));
        QCOMPARE(read_file(sibling), QByteArray("sibling"));
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(run.result->deleted_paths, QStringList{source});
        if (mode == ACTION_MODE_TRASH) {
            QCOMPARE(desktop_->trashed(), QStringList{source});
            const QStringList trashed = files_below(path(u"test-trash"_qs));
            QCOMPARE(trashed.size(), 1);
            QCOMPARE(read_file(trashed[0]), replacement);
            return;
        }
        const QString target = run.rows[0][Target];
        QCOMPARE(files_below(q), QStringList{target});
        QCOMPARE(read_file(target), replacement);
        // Goes the whole way back: the restore has to derive the source path from the target's
        // place below q/ROOT, and must leave no file in the quarantine.
        const PortionFileResult back = restore_quarantine_file(target, q + u"/ROOT"_qs, q);
        QCOMPARE(back.step, PortionStep::Done);
        QCOMPARE(read_file(source), replacement);
        QCOMPARE(files_below(q), QStringList());
        QCOMPARE(read_file(sibling), QByteArray("sibling"));
    }

    // What the window shows of a failed file names a byte that is no UTF-8 as U+FFFD.
    void error_entry_shows_a_name_byte_as_replacement() {
        // U+DCFC alone is half of a surrogate pair and no valid character. The file does not
        // exist, so the run yields an error entry with this name without such a file having to be
        // created.
        const QString missing = path(u"src/M"_qs) + QChar(char16_t(0xDCFC)) + u"nchen.png"_qs;
        DeleteWorker worker({missing}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.result->errors,
                 QStringList{path(u"src/M\uFFFDnchen.png -> Datei existiert nicht mehr"_qs)});
    }

    void protocol_format() {
        // A name with ";", a double quote and a line break, and one with none of them.
        const QString odd = path(u"src/a;b \"c\"\nd.jpg"_qs);
        const QString plain = path(u"src/plain.jpg"_qs);
        write_file(odd, "1");
        write_file(plain, "22");
        const QString missing = path(u"src/fehlt;.jpg"_qs);
        DeleteWorker worker({odd, plain, missing}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        QVERIFY(run.result);

        QVERIFY2(run.parse_error.isEmpty(), qPrintable(run.parse_error));
        // The protocol starts with the header itself, with no UTF-8 byte order mark before it.
        QVERIFY(!run.protocol.startsWith("\xEF\xBB\xBF"));
        QVERIFY(run.protocol.startsWith(HEADER.toUtf8() + "\r\n"));
        QVERIFY(run.protocol.endsWith("\r\n"));
        // Every LF belongs to a CR LF row end except those inside the quoted source and target.
        QCOMPARE(run.protocol.count('\n'), 6);
        QCOMPARE(run.protocol.count("\r\n"), 4);

        // A field with a special character is put in double quotes, and quotes inside it are
        // doubled, so "c" becomes ""c"". The odd name is checked in both places where it occurs.
        const QByteArray odd_quoted = "\"" + odd.toUtf8().replace("\"", "\"\"") + "\"";
        const QString odd_target = path(u"q/ROOT"_qs) + odd;
        const QByteArray odd_target_quoted = "\"" + odd_target.toUtf8().replace("\"", "\"\"") + "\"";
        QVERIFY(run.protocol.contains(";quarantine;moved;" + odd_quoted + ";" + odd_target_quoted +
                                      ";1;ROOT;\r\n"));
        // A name without special characters stays unquoted. This also takes for granted that the
        // temporary folder's path has none.
        QVERIFY(run.protocol.contains(";quarantine;moved;" + plain.toUtf8() + ";" +
                                      (path(u"q/ROOT"_qs) + plain).toUtf8() + ";2;ROOT;\r\n"));
        // A semicolon alone is reason enough to quote. The empty target shows as two semicolons in
        // a row, followed by size 0.
        QVERIFY(run.protocol.contains(";quarantine;missing;\"" + missing.toUtf8() +
                                      "\";;0;ROOT;Datei existiert nicht mehr\r\n"));

        QCOMPARE(run.rows.size(), 3);
        QCOMPARE(run.rows[0][Source], odd);
        QCOMPARE(run.rows[0][Target], odd_target);
        QVERIFY(QFileInfo::exists(odd_target));
        const QRegularExpression stamp(u"^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"_qs);
        for (const QStringList& row : run.rows) {
            QCOMPARE(row.size(), 8);
            QVERIFY2(stamp.match(row[Timestamp]).hasMatch(), qPrintable(row[Timestamp]));
        }
    }

    void protocol_is_emptied_first() {
        // 4096 bytes are far more than the 76 of header and line end, so writing over the old file
        // without emptying it first would leave a visible rest.
        write_file(protocol(), QByteArray(4096, 'z'));
        DeleteWorker worker({}, protocol());
        const Run run = run_worker(worker);
        QCOMPARE(run.protocol, HEADER.toUtf8() + "\r\n");
    }

    void rows_reach_the_file_before_the_next_file() {
        const QStringList files = make_files(u"src"_qs, 3);
        DeleteWorker worker(files, protocol());
        QList<int> rows_seen;
        desktop_->on_trash_call = [this, &rows_seen](int) {
            QString error;
            // The file is read while the worker is still running, so a row kept in a buffer would
            // be missing. Taking off the header, the first trash call must find 0 rows, the second
            // 1 and the third 2.
            rows_seen.append(int(parse_protocol(read_file(protocol()), &error).size()) - 1);
        };
        run_worker(worker);
        QCOMPARE(rows_seen, (QList<int>{0, 1, 2}));
    }

    // The instant a move is complete its row is in the file, before the worker goes on with
    // anything: a kill right after a move finds the move recorded.
    void row_is_written_as_the_move_completes_data() {
        QTest::addColumn<bool>("across_volumes");
        QTest::newRow("rename") << false;
        QTest::newRow("copy to another volume") << true;
    }

    void row_is_written_as_the_move_completes() {
        QFETCH(bool, across_volumes);
        std::optional<SecondVolume> other;
        QString source_folder = path(u"src"_qs);
        if (across_volumes) {
            // Puts the sources on the second volume while the quarantine stays in the temporary
            // folder, which turns each move into a copy.
            other.emplace(dir_.path());
            LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(*other);
            source_folder = other->folder() + u"/src"_qs;
        }
        QStringList files;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            files.append(source_folder + u'/' + QString::fromLatin1(name));
            write_file(files.last(), "photo");
        }
        QList<QStringList> rows_at_completion;
        set_move_step_hook([&](MoveStep step) {
            if (step != MoveStep::Completed)
                return;
            QString error;
            const QList<QStringList> rows = parse_protocol(read_file(protocol()), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Keeps the last row present at the moment of completion. If rows came late, the first
            // entry would be the header and the second would be the row of a.jpg, and the
            // comparison with run.rows below would fail.
            rows_at_completion.append(rows.isEmpty() ? QStringList() : rows.last());
        });
        DeleteWorker worker(files, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        set_move_step_hook({});
        QCOMPARE(run.rows.size(), 2);
        QCOMPARE(rows_at_completion, run.rows);
        QCOMPARE(rows_at_completion[1][Status], u"moved"_qs);
        QCOMPARE(rows_at_completion[1][Target], path(u"q/ROOT"_qs) + files[1]);
    }

    void paths_are_normalised() {
        const QStringList files = make_files(u"src"_qs, 1);
        // The folder "sub" does not exist, so the path has to be cleaned as text; asking the file
        // system to resolve it would fail. The cleaned form is what reaches the protocol and the
        // trash.
        const QString messy = dir_.path() + u"/src/./sub/../"_qs + QFileInfo(files[0]).fileName();
        DeleteWorker worker({messy}, protocol());
        QCOMPARE(worker.paths(), QStringList{files[0]});
        const Run run = run_worker(worker);
        QCOMPARE(run.rows[0][Source], files[0]);
        QCOMPARE(desktop_->trashed(), QStringList{files[0]});
    }

    void cross_volume_quarantine() {
        const SecondVolume other(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(other);
        const QString source = other.folder() + u"/Fotos/IMG.jpg"_qs;
        write_file(source, QByteArray(300000, 'p'));
        DeleteWorker worker({source}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        // The other volume's files also belong below ROOT, with the full path from there on.
        const QString target = path(u"q/ROOT"_qs) + source;
        QCOMPARE(run.rows[0][Status], u"moved"_qs);
        QCOMPARE(run.rows[0][Target], target);
        QCOMPARE(read_file(target), QByteArray(300000, 'p'));
        QVERIFY(!QFileInfo::exists(source));
    }

    // The quarantine on another volume fills up: the file that does not fit fails with the
    // system's reason and stays whole at its place, no partial copy is left, and the run goes on.
    void full_disk_across_volumes() {
        // The small file and the one after it need 200 KiB together and fit into 1 MiB. The 3 MiB
        // file between them cannot fit, so the last move also shows that the room its partial copy
        // took was given back.
        const SmallVolume volume(path(u"small"_qs), 1024 * 1024);
        if (!volume.mounted())
            QSKIP("no small file system can be mounted here (needs root with CAP_SYS_ADMIN)");
        const QString small = path(u"src/small.jpg"_qs);
        const QString big = path(u"src/big.jpg"_qs);
        const QString after = path(u"src/after.jpg"_qs);
        write_file(small, QByteArray(100 * 1024, 's'));
        write_file(big, QByteArray(3 * 1024 * 1024, 'b'));
        write_file(after, QByteArray(100 * 1024, 'a'));
        DeleteWorker worker({small, big, after}, protocol(), ACTION_MODE_QUARANTINE, volume.path());
        const Run run = run_worker(worker);
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 3);
        QCOMPARE(run.rows[0][Status], u"moved"_qs);
        QCOMPARE(run.rows[1][Status], u"error"_qs);
        QCOMPARE(run.rows[1][Size], u"3145728"_qs);
        QVERIFY2(run.rows[1][Message].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(run.rows[1][Message]));
        QCOMPARE(run.rows[2][Status], u"moved"_qs);
        QCOMPARE(read_file(big), QByteArray(3 * 1024 * 1024, 'b'));
        // All three files share one mirror folder, so its listing reveals a leftover of the big
        // file. Hidden entries are included, and the names come sorted.
        const QString folder = volume.path() + u"/ROOT"_qs + path(u"src"_qs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"after.jpg"_qs, u"small.jpg"_qs}));
        QCOMPARE(read_file(folder + u"/after.jpg"_qs), QByteArray(100 * 1024, 'a'));
        QCOMPARE(run.result->deleted_paths, (QStringList{small, after}));
    }

    // A user's file that merely carries the private name of a set-aside source is no source of
    // this program's: nothing takes it, renames it or moves it.
    void file_named_like_a_set_aside_source_is_left_alone() {
        const QString source = path(u"src/IMG.jpg"_qs);
        const QString users_file = path(u"src/"_qs) + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"IMG.jpg"_qs;
        write_file(users_file, "the user's own file");
        // The ticked IMG.jpg was never written, so the worker meets an absent source beside a file
        // that looks like its set-aside form. It must report the source as missing and not bring
        // that file back under the ticked name.
        DeleteWorker worker({source}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        QCOMPARE(run.rows.size(), 1);
        QCOMPARE(run.rows[0][Status], u"missing"_qs);
        QCOMPARE(read_file(users_file), QByteArray("the user's own file"));
        QVERIFY(!entry_exists(source));
        QVERIFY(files_below(path(u"q"_qs)).isEmpty());
    }

    void kill_during_a_move_across_volumes_data() {
        QTest::addColumn<MoveStep>("step");
        QTest::addColumn<bool>("listed_again");
        QTest::addColumn<bool>("edited_after_the_kill");
        QTest::newRow("copy took its name, listed again") << MoveStep::CopyInPlace << true << false;
        QTest::newRow("copy took its name, not listed again") << MoveStep::CopyInPlace << false << false;
        QTest::newRow("source set aside, listed again") << MoveStep::SourceSetAside << true << false;
        QTest::newRow("source set aside, not listed again") << MoveStep::SourceSetAside << false << false;
        // The edit is combined with CopyInPlace, where the source still stands under its own name
        // and can be written to.
        QTest::newRow("copy took its name, source edited after the kill")
            << MoveStep::CopyInPlace << false << true;
    }

    // A run killed between the copy of a file and the removal of its source: the next run
    // finishes that move (the source goes only when it is byte for byte its copy) and writes its
    // row into the killed run's protocol, whether or not it lists the file again; it never moves
    // the file a second time.
    void kill_during_a_move_across_volumes() {
        QFETCH(MoveStep, step);
        QFETCH(bool, listed_again);
        QFETCH(bool, edited_after_the_kill);
        const SecondVolume volume(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume);
        const QString other = volume.folder();
        const QString a = other + u"/src/a.jpg"_qs;
        const QString b = other + u"/src/b.jpg"_qs;
        write_file(a, QByteArray(100000, 'a'));
        write_file(b, QByteArray(100000, 'b'));
        // The protocols get a folder of their own, so the search for leftover journals sees
        // nothing else. The next run's protocol lies in the same folder as the killed one's.
        const QString killed = path(u"run/killed.csv"_qs);
        QDir().mkpath(path(u"run"_qs));
        // The child dies during the move of a, the first file, so b has not been touched.
        QVERIFY(run_killed_at(step, {a, b}, killed, path(u"q"_qs)));
        const QString tree = path(u"q/ROOT"_qs) + other + u"/src"_qs;
        // At either step the complete copy already stands under its final name. What the kill left
        // undone is removing the source and writing the row.
        QCOMPARE(read_file(tree + u"/a.jpg"_qs), QByteArray(100000, 'a'));
        QByteArray edited(100000, 'a');
        if (edited_after_the_kill) {
            // Changes one byte and leaves the size at 100000, so a comparison of sizes would miss
            // it. Deleting the source now would lose the edit.
            edited[50] = 'E';
            write_file(a, edited);
        }

        DeleteWorker next(listed_again ? QStringList{a, b} : QStringList{b}, path(u"run/next.csv"_qs),
                          ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(next);
        QVERIFY(run.result);
        const QList<QStringList> killed_rows = protocol_rows(killed);
        QCOMPARE(killed_rows.size(), 1);
        QCOMPARE(killed_rows[0][Source], a);
        QCOMPARE(killed_rows[0][Target], tree + u"/a.jpg"_qs);
        // One a.jpg and no counter name beside it: the file was not moved a second time, even when
        // it was listed again.
        QCOMPARE(QDir(tree).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a.jpg"_qs, u"b.jpg"_qs}));
        QCOMPARE(read_file(tree + u"/a.jpg"_qs), QByteArray(100000, 'a'));
        QCOMPARE(QDir(path(u"run"_qs)).entryList({u"*.journal"_qs}, QDir::Files | QDir::Hidden),
                 QStringList());
        if (edited_after_the_kill) {
            // When source and copy differ, neither can be given up, so the row owed to the killed
            // run becomes an error and both files remain. The file b is moved as usual, which
            // leaves a.jpg alone in the source folder.
            QCOMPARE(killed_rows[0][Status], u"error"_qs);
            QVERIFY2(killed_rows[0][Message].contains(u"beide bleiben erhalten"_qs),
                     qPrintable(killed_rows[0][Message]));
            QCOMPARE(read_file(a), edited);
            QCOMPARE(QDir(other + u"/src"_qs).entryList(QDir::Files | QDir::Hidden),
                     QStringList{u"a.jpg"_qs});
            return;
        }
        QCOMPARE(killed_rows[0][Status], u"moved"_qs);
        QCOMPARE(killed_rows[0][Size], u"100000"_qs);
        QCOMPARE(QDir(other + u"/src"_qs).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The interrupted move is finished before the list is worked through. If a is listed again
        // it is therefore missing by then and has a row of its own, followed by b; otherwise b has
        // the only row.
        QCOMPARE(run.rows.size(), listed_again ? 2 : 1);
        QCOMPARE(run.rows.last()[Status], u"moved"_qs);
        if (listed_again)
            QCOMPARE(run.rows[0][Status], u"missing"_qs);
        QVERIFY2(run.log.join(u'\n').contains(u"Unterbrochene Verschiebung abgeschlossen: "_qs + a),
                 qPrintable(run.log.join(u'\n')));
    }

    // A killed run left temporary copies in the mirror tree; the next run into those folders
    // clears the ones no process holds, and nothing else.
    void stray_temporaries_of_a_killed_run_are_removed() {
        const QStringList files = make_files(u"src"_qs, 2);
        const QString folder = path(u"q/ROOT"_qs) + path(u"src"_qs);
        const QString prefix = QString::fromLatin1(MOVE_TEMP_PREFIX);
        // Two leftovers with the same form of name: nobody holds the first, and the second stands
        // for a copy that another process is still writing.
        write_file(folder + u'/' + prefix + u"a1b2c3"_qs, QByteArray(4000, 'k'));
        write_file(folder + u'/' + prefix + u"h3ld00"_qs, "in progress");
        const int held =
            ::open(QFile::encodeName(folder + u'/' + prefix + u"h3ld00"_qs).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        // A flock belongs to the open file description, not to the process. The lock held here
        // therefore also blocks a second descriptor that the worker opens, although test and
        // worker run in one process.
        QCOMPARE(::flock(held, LOCK_EX), 0);
        DeleteWorker worker(files, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        ::close(held);
        QCOMPARE(run.rows.size(), 2);
        QCOMPARE(run.rows[0][Status], u"moved"_qs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{prefix + u"h3ld00"_qs, u"IMG_0000.jpg"_qs, u"IMG_0001.jpg"_qs}));
    }

    // A user's file whose name starts like the temporary copies' (here quarantined by an earlier
    // run) is no stray copy: a later run into its folder leaves it where it is.
    void quarantined_file_named_like_a_copy_stays() {
        const QString odd = path(u"src/"_qs) + QString::fromLatin1(MOVE_TEMP_PREFIX) + u"Urlaub.jpg"_qs;
        // Six characters follow the prefix, as many as in the leftovers of
        // stray_temporaries_of_a_killed_run_are_removed(), but one is a hyphen. A check of the
        // length alone would take this file for a stray copy.
        const QString odd_six = path(u"src/"_qs) + QString::fromLatin1(MOVE_TEMP_PREFIX) + u"2024-1"_qs;
        write_file(odd, "photo");
        write_file(odd_six, "photo 2");
        DeleteWorker first({odd, odd_six}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        QCOMPARE(run_worker(first).rows.size(), 2);
        write_file(path(u"src/IMG.jpg"_qs), "later");
        // Goes into the same mirror folder as the first run, so a clearing of that folder would
        // meet both odd names.
        DeleteWorker later({path(u"src/IMG.jpg"_qs)}, path(u"later.csv"_qs), ACTION_MODE_QUARANTINE,
                           path(u"q"_qs));
        QCOMPARE(run_worker(later).rows[0][Status], u"moved"_qs);
        QCOMPARE(read_file(path(u"q/ROOT"_qs) + odd), QByteArray("photo"));
        QCOMPARE(read_file(path(u"q/ROOT"_qs) + odd_six), QByteArray("photo 2"));
    }

    // Another program acts while the worker copies a file across volumes: it takes the target
    // name, or saves a new version over the source. The worker takes the next counter name, or
    // leaves the new version alone and records the file's failure.
    void interference_across_volumes_data() {
        QTest::addColumn<bool>("replace_source");
        QTest::newRow("target name taken") << false;
        QTest::newRow("source replaced") << true;
    }

    void interference_across_volumes() {
        QFETCH(bool, replace_source);
        const SecondVolume other(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(other);
        const QString source = other.folder() + u"/Fotos/IMG.jpg"_qs;
        write_file(source, QByteArray(5000, 'p'));
        const QString target = path(u"q/ROOT"_qs) + source;
        // CopyWritten is the moment when the content has been copied but the target name is not
        // yet taken, so the other program can still get in between at either end of the move.
        set_move_step_hook([&](MoveStep step) {
            if (step != MoveStep::CopyWritten)
                return;
            if (replace_source) {
                write_file(source + u".new"_qs, "new version");
                // rename(2) replaces, as an editor's save does; QFile::rename would refuse.
                QCOMPARE(::rename(QFile::encodeName(source + u".new"_qs).constData(),
                                  QFile::encodeName(source).constData()),
                         0);
            } else {
                write_file(target, "other process");
            }
        });
        DeleteWorker worker({source}, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs));
        const Run run = run_worker(worker);
        // Removed before the checks, since it is process-wide and refers to this function's
        // variables.
        set_move_step_hook({});
        QVERIFY(run.result);
        QCOMPARE(run.rows.size(), 1);
        if (replace_source) {
            // The copy holds the old version and the source name now has a new one, so the worker
            // drops its copy and keeps the source. The row names the target that was tried,
            // although no file remains there.
            QCOMPARE(run.rows[0][Status], u"error"_qs);
            QCOMPARE(run.rows[0][Target], target);
            QVERIFY2(run.rows[0][Message].contains(u"ersetzt"_qs), qPrintable(run.rows[0][Message]));
            QCOMPARE(read_file(source), QByteArray("new version"));
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(run.result->deleted_paths.isEmpty());
            QVERIFY(run.result->moved_targets.isEmpty());
            QCOMPARE(run.result->errors, QStringList{source + u" -> "_qs + run.rows[0][Message]});
        } else {
            // The other program's file keeps the plain name, and the copy goes to the first
            // counter name.
            const QString counter_target = path(u"q/ROOT"_qs) + other.folder() + u"/Fotos/IMG__001.jpg"_qs;
            QCOMPARE(run.rows[0][Status], u"moved"_qs);
            QCOMPARE(run.rows[0][Target], counter_target);
            QCOMPARE(read_file(target), QByteArray("other process"));
            QCOMPARE(read_file(counter_target), QByteArray(5000, 'p'));
            QVERIFY(!QFileInfo::exists(source));
            QCOMPARE(run.result->moved_targets, (MovedTargets{{source, counter_target}}));
        }
        // Whichever way it ended, no temporary copy may be left in the mirror folder.
        QCOMPARE(QDir(path(u"q/ROOT"_qs) + other.folder() + u"/Fotos"_qs)
                     .entryList({QString::fromLatin1(MOVE_TEMP_PREFIX) + u'*'}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void queued_signals_across_threads() {
        const QStringList files = make_files(u"src"_qs, 5);
        // Has no parent, because an object with a parent cannot be moved to another thread. The
        // batch size of 2 makes several reports out of 5 files.
        auto* worker =
            new DeleteWorker(files, protocol(), ACTION_MODE_QUARANTINE, path(u"q"_qs), QString(), 2);
        QThread thread;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &DeleteWorker::run);
        connect(worker, &DeleteWorker::finished, &thread, &QThread::quit);
        // The worker is deleted when its thread ends, and not by this function, so it must not be
        // used after thread.wait().
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // The spies are set up before the thread starts, so that no early signal is missed.
        QSignalSpy progress(worker, &DeleteWorker::progress);
        QSignalSpy finished(worker, &DeleteWorker::finished);
        thread.start();
        // This wait runs the event loop of the test's thread. That is needed for more than the
        // spy: the QThread object belongs to this thread, so quit() is queued here as well and
        // would not be delivered without it.
        QVERIFY(finished.wait(10000));
        QVERIFY(thread.wait(10000));
        // 5 files in batches of 2 give reports after 2, 4 and 5.
        QCOMPARE(progress.size(), 3);
        // Getting the result out of the recorded arguments also shows that FileOperationResult can
        // pass through a QVariant.
        const auto result = finished.first().first().value<FileOperationResult>();
        QCOMPARE(result.processed, 5);
        QCOMPARE(result.deleted_paths, files);
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDeleteWorker)
#include "tst_delete_worker.moc"
