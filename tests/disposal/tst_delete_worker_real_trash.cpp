// A trash run through DeleteWorker on its own thread with the desktop's real trash, inside a
// temporary home: the files arrive in its files/ folder with their .trashinfo, the protocol
// says "deleted" for each.
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "platform/desktop_services.h"
#include "platform/native_names.h"
#include "support/immutable_flag.h"
#include "support/raw_files.h"
#include "support/second_volume.h"
#include "support/user_folders.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace lichtsieb;

// Qt Test runs the slots in the order they are declared, and they share dir_ with the home and
// trash inside it. initTestCase redirects the user folders before a worker runs. The first test
// expects the trash to hold its three files and nothing else, so a test that fills the home trash
// cannot go ahead of it. The later tests call run() directly and compare what the disk, the result
// and the protocol say afterwards.
class TestDeleteWorkerRealTrash : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // Normalised because the tests compare these strings directly with the worker's deleted_paths
    // and with home_trash_folder().
    QString path(const QString& name) const { return normalize_path(dir_.filePath(name)); }

    // Gives an empty string on failure, since QVERIFY returns without a value and cannot stand in
    // a function that returns one; callers check for it. Leaving the function closes the file, so
    // its content is written out before a worker starts.
    QString make_file(const QString& name, const QByteArray& content) const {
        const QString file_path = path(name);
        QDir().mkpath(QFileInfo(file_path).absolutePath());
        QFile file(file_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return file_path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The real trash, but only the one inside this temporary home.
        test::isolate_user_folders(path(u"home"_qs), test::StandardPaths::Desktop);
        // Stands after the redirection, so that the detection below already looks at the temporary
        // home.
        set_desktop_services(nullptr);
        QVERIFY(detect_trash_available());
    }

    void trash_run_on_its_own_thread() {
        // Two files share the name IMG_1.jpg, so the trash has to find another name for one of
        // them. The third name holds a semicolon, the separator of the protocol.
        const QStringList files = {make_file(u"Fotos/IMG_1.jpg"_qs, "first"),
                                   make_file(u"Fotos/Kopie/IMG_1.jpg"_qs, "second"),
                                   make_file(u"Fotos/Urlaub; Meer.jpg"_qs, "third")};
        for (const QString& file : files)
            QVERIFY(!file.isEmpty());
        const QString protocol = path(u"delete_protocol_20240131_174502.csv"_qs);

        // Made without a parent, because moveToThread refuses an object that has one; deleteLater
        // below frees it instead.
        auto* worker = new DeleteWorker(files, protocol, ACTION_MODE_TRASH);
        QThread thread;
        worker->moveToThread(&thread);
        // started is emitted in the new thread, where the worker now lives, so run() executes
        // there and not on the test's thread.
        connect(&thread, &QThread::started, worker, &DeleteWorker::run);
        // The QThread object belongs to the test's thread, so quit is queued there and delivered
        // while finished.wait runs an event loop. thread.wait runs none, and without quit the
        // thread would idle in its own loop.
        connect(worker, &DeleteWorker::finished, &thread, &QThread::quit);
        connect(worker, &DeleteWorker::failed, &thread, &QThread::quit);
        // Qt still carries out deferred deletions when a thread ends, so the worker is gone once
        // thread.wait returns. The spies keep their own copies of the arguments.
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        QSignalSpy finished(worker, &DeleteWorker::finished);
        QSignalSpy failed(worker, &DeleteWorker::failed);
        thread.start();
        QVERIFY(finished.wait(20000));
        QVERIFY(thread.wait(20000));
        QCOMPARE(failed.size(), 0);

        const auto result = finished.first().first().value<FileOperationResult>();
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(u'\n')));
        // Compares the order as well: the paths come back as they were handed in.
        QCOMPARE(result.deleted_paths, files);
        QCOMPARE(result.processed, 3);

        const QString trash = home_trash_folder();
        QCOMPARE(trash, path(u"home/.local/share/Trash"_qs));
        QStringList contents;
        // The name given to the second IMG_1.jpg is not assumed. Files are recognised by content,
        // and each must have an info file named after its name in the trash.
        for (const QString& name : QDir(trash + u"/files"_qs).entryList(QDir::Files, QDir::Name)) {
            QFile trashed(trash + u"/files/"_qs + name);
            QVERIFY(trashed.open(QIODevice::ReadOnly));
            contents.append(QString::fromUtf8(trashed.readAll()));
            QFile info(trash + u"/info/"_qs + name + u".trashinfo"_qs);
            QVERIFY2(info.open(QIODevice::ReadOnly), qPrintable(info.fileName()));
            QVERIFY(info.readAll().startsWith("[Trash Info]\nPath="));
        }
        contents.sort();
        QCOMPARE(contents, (QStringList{u"first"_qs, u"second"_qs, u"third"_qs}));
        for (const QString& file : files)
            QVERIFY(!QFileInfo::exists(file));

        QFile written(protocol);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Four lines that each end in a line break split into five pieces, the last one empty.
        // This works because none of the names holds a line break.
        const QList<QByteArray> rows = written.readAll().split('\n');
        QCOMPARE(rows.size(), 5); // header, three rows, nothing after the last CR LF
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(rows.at(i).contains(";trash;deleted;"), rows.at(i).constData());
        // The header is row 0, so row 3 belongs to files.at(2). Its semicolon would split the
        // field if the path were not quoted.
        QVERIFY(rows.at(3).contains("\"" + files.at(2).toUtf8() + "\""));
    }

    // Files on another volume go to that volume's own trash, names that are no UTF-8 as well as
    // the others, each with its "deleted" row.
    void trash_run_on_a_second_volume() {
        const test::SecondVolume volume(dir_.path());
        LICHTSIEB_SKIP_WITHOUT_SECOND_VOLUME(volume);
        // Kept as bytes, because one of the names appended below cannot pass through
        // QFile::encodeName and decodeName unharmed.
        const QByteArray folder = QFile::encodeName(volume.folder()) + "/Karte";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // The lone byte FC is not valid UTF-8. The last name really contains "%42", which
        // percent-decoding would turn into ABC.jpg.
        const QList<QByteArray> names = {"IMG_1.jpg", "M\xFCnchen.png", "A%42C.jpg"};
        QStringList files;
        for (const QByteArray& name : names) {
            QVERIFY(test::create_raw(folder + '/' + name, "photo " + name));
            files.append(path_from_native(folder + '/' + name));
        }
        // The freedesktop.org trash folder at the top of a volume, with the user's number:
        // .Trash-1000 for user 1000.
        const QByteArray trash = volume.top() + "/.Trash-" + QByteArray::number(::getuid());
        // This trash lies under volume.top(), not under volume.folder(), so its entries are
        // removed by name. The guard also runs when a check below returns early; unlinking an
        // entry that never arrived merely fails.
        const auto cleanup = qScopeGuard([&] {
            for (const QByteArray& name : names) {
                ::unlink((trash + "/files/" + name).constData());
                ::unlink((trash + "/info/" + name + ".trashinfo").constData());
            }
        });
        const QString protocol = path(u"protocol-second-volume.csv"_qs);
        DeleteWorker worker(files, protocol, ACTION_MODE_TRASH);
        QSignalSpy finished(&worker, &DeleteWorker::finished);
        // Runs on the test's thread, so the signal has reached the spy by the time run() returns
        // and no waiting is needed.
        worker.run();
        QCOMPARE(finished.size(), 1);
        const auto result = finished.first().first().value<FileOperationResult>();
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(u'\n')));
        QCOMPARE(result.deleted_paths, files);
        for (const QByteArray& name : names) {
            QCOMPARE(test::read_raw(folder + '/' + name), QByteArray("(missing)"));
            // No two of the names clash, so each must arrive unchanged, byte for byte.
            QCOMPARE(test::read_raw(trash + "/files/" + name), "photo " + name);
            QVERIFY(test::raw_exists(trash + "/info/" + name + ".trashinfo"));
        }
        QFile written(protocol);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().count(";trash;deleted;"), 3);
    }

    // A file that became immutable after the scan, or whose folder did: the trash cannot take it.
    // It stays whole with an "error" row, and the trash is left as it was, without an orphaned
    // .trashinfo.
    void file_that_cannot_leave_its_folder_data() {
        // On Linux an immutable file can be neither renamed nor unlinked, and an immutable folder
        // lets no entry leave it, though the file itself is unprotected.
        QTest::addColumn<bool>("folder");
        QTest::newRow("immutable file") << false;
        QTest::newRow("immutable folder") << true;
    }

    void file_that_cannot_leave_its_folder() {
        QFETCH(bool, folder);
        const QString file = make_file(folder ? u"Gesperrt/IMG.jpg"_qs : u"Fotos/Gesperrt.jpg"_qs, "photo");
        QVERIFY(!file.isEmpty());
        const QString trash = home_trash_folder();
        // Lists files/ and info/ together, hidden entries included. Comparing with the state
        // before the run allows for what earlier tests left there, and a leftover .trashinfo shows
        // up as an extra entry.
        const auto trash_entries = [&trash] {
            return QDir(trash + u"/files"_qs)
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
                   QDir(trash + u"/info"_qs)
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        const QStringList before = trash_entries();
        // Set only after the file has been made, since an immutable folder would not accept a new
        // one.
        const test::ImmutableFlag flag(folder ? QFileInfo(file).path() : file);
        if (!flag.set())
            QSKIP("no immutable flag here (needs CAP_LINUX_IMMUTABLE and a file system that has it)");
        const QString protocol = path(u"protocol-locked.csv"_qs);
        DeleteWorker worker({file}, protocol, ACTION_MODE_TRASH);
        QSignalSpy finished(&worker, &DeleteWorker::finished);
        worker.run();
        // A file that cannot go is an entry in errors; the run itself still ends with finished.
        QCOMPARE(finished.size(), 1);
        const auto result = finished.first().first().value<FileOperationResult>();
        QCOMPARE(result.errors.size(), 1);
        QVERIFY(result.deleted_paths.isEmpty());
        QFile in_place(file);
        QVERIFY(in_place.open(QIODevice::ReadOnly));
        QCOMPARE(in_place.readAll(), QByteArray("photo"));
        QCOMPARE(trash_entries(), before);
        QFile written(protocol);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains(";trash;error;"));
    }
};

QTEST_GUILESS_MAIN(TestDeleteWorkerRealTrash)
#include "tst_delete_worker_real_trash.moc"
