#include "disposal/delete_worker.h"
#include "disposal/journal_reconciliation.h"
#include "disposal/move_journal.h"
#include "disposal/protocol_writer.h"
#include "disposal/support_disposal.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "platform/native_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using lichtsieb::test::parse_protocol;
using lichtsieb::test::read_file;
using lichtsieb::test::write_file;

namespace {

enum Column { Timestamp, Mode, Status, Source, Target, Size, Partition, Message };

// What the disk looks like after the kill, as a killed move of src/IMG.jpg to q/IMG.jpg leaves it.
enum class Scene {
    Renamed,         // the rename happened: the target is the source file itself
    CopyComplete,    // the copy took the target name and the source was removed
    CopyInPlace,     // the copy took the target name, the source is still there
    CopyInPlaceEdit, // the same, and the source was changed afterwards
    SetAside,        // the copy took the target name, the source holds its private name
    SetAsideEdit,    // the same, the private source changed
    NotMoved,        // nothing happened yet: the source is at its place, no target
    NameTakenFirst,  // another program took the target name; this file did not move
    BothGone,        // neither source nor target exist any more
};

const QByteArray PHOTO = QByteArray(200 * 1024, 'p') + "end";

} // namespace

Q_DECLARE_METATYPE(Scene)

class TestJournalReconciliation : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString protocol() const { return path(u"run/quarantine_protocol_x.csv"_qs); }
    QString source() const { return path(u"src/IMG.jpg"_qs); }
    QString aside() const {
        return path(u"src/"_qs) + QString::fromLatin1(MOVE_ASIDE_PREFIX) + u"IMG.jpg"_qs;
    }
    QString target() const { return path(u"q/ROOT/src/IMG.jpg"_qs); }

    static FileIdentity identity_of(const QString& path) {
        const std::optional<FileStatus> status = read_entry_status(path);
        return status ? status->identity : FileIdentity{};
    }

    static void copy_times(const QString& from, const QString& to) {
        const std::optional<FileStatus> status = read_entry_status(from);
        QVERIFY(status);
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {time_t(status->mtime_ns / 1000000000), long(status->mtime_ns % 1000000000)}};
        QCOMPARE(::utimensat(AT_FDCWD, native_path(to).constData(), times, 0), 0);
    }

    // A protocol with `rows` rows of earlier files and the journal of a killed run whose last
    // intent is file `rows` moving src/IMG.jpg into the tree.
    MoveIntent killed_run(int rows, const QString& mode = ACTION_MODE_QUARANTINE) {
        write_file(source(), PHOTO);
        MoveIntent intent;
        intent.file_index = rows;
        intent.source = source();
        intent.target = target();
        intent.identity = identity_of(source());
        intent.size = PHOTO.size();
        intent.mtime_ns = read_entry_status(source())->mtime_ns;
        QDir().mkpath(path(u"run"_qs));
        ProtocolWriter writer(protocol());
        QString error;
        [&] { QVERIFY(writer.open(&error)); }();
        for (int i = 0; i < rows; ++i)
            writer.write_row({u"t"_qs, mode, u"moved"_qs, path(u"src/earlier"_qs) + QString::number(i),
                              path(u"q/earlier"_qs) + QString::number(i), u"1"_qs, u"ROOT"_qs, QString()},
                             &error);
        writer.close(&error);
        MoveJournal journal(protocol());
        [&] { QVERIFY2(journal.open(mode, &error), qPrintable(error)); }();
        [&] { QVERIFY2(journal.record(intent, &error), qPrintable(error)); }();
        journal.abandon();
        return intent;
    }

    QList<QStringList> protocol_rows() const {
        QString error;
        const QList<QStringList> rows = parse_protocol(read_file(protocol()), &error);
        return rows.isEmpty() ? rows : rows.mid(1);
    }

    void make_scene(Scene scene) {
        switch (scene) {
        case Scene::Renamed:
            QDir().mkpath(QFileInfo(target()).path());
            QVERIFY(QFile::rename(source(), target()));
            break;
        case Scene::CopyComplete:
        case Scene::CopyInPlace:
        case Scene::CopyInPlaceEdit:
        case Scene::SetAside:
        case Scene::SetAsideEdit:
            write_file(target(), PHOTO);
            copy_times(source(), target());
            if (scene == Scene::CopyComplete)
                QVERIFY(QFile::remove(source()));
            if (scene == Scene::SetAside || scene == Scene::SetAsideEdit)
                QVERIFY(QFile::rename(source(), aside()));
            if (scene == Scene::CopyInPlaceEdit || scene == Scene::SetAsideEdit) {
                QFile edited(scene == Scene::SetAsideEdit ? aside() : source());
                QVERIFY(edited.open(QIODevice::ReadWrite));
                edited.seek(100);
                edited.write("E");
            }
            break;
        case Scene::NotMoved:
            break;
        case Scene::NameTakenFirst:
            write_file(target(), "another program's file");
            break;
        case Scene::BothGone:
            QVERIFY(QFile::remove(source()));
            break;
        }
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void journal_lines_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"IMG.jpg"_qs;
        QTest::newRow("space, percent, semicolon") << u"Foto 100%;A.jpg"_qs;
        QTest::newRow("line break and tab") << u"a\nb\tc.jpg"_qs;
        QTest::newRow("umlaut") << u"Müll.jpg"_qs;
        QTest::newRow("byte that is no UTF-8") << (u"M"_qs + QChar(char16_t(0xDCFC)) + u"nchen.jpg"_qs);
    }

    // Every name comes back byte for byte; the lines hold no line break of their own.
    void journal_lines() {
        QFETCH(QString, name);
        MoveIntent intent;
        intent.file_index = 41;
        intent.source = u"/home/a/"_qs + name;
        intent.target = u"/q/ROOT/home/a/"_qs + name;
        intent.identity = {2049, 1234567890123ULL};
        intent.size = 5000000000LL;
        intent.mtime_ns = 1700000000123456789LL;
        const QByteArray line = format_move_intent(intent);
        QCOMPARE(line.count('\n'), 1);
        const JournalContent content = parse_journal(format_journal_header(ACTION_MODE_KEEP_MOVE) + line);
        QVERIFY(content.has_header);
        QCOMPARE(content.action_mode, ACTION_MODE_KEEP_MOVE);
        QCOMPARE(content.intents.size(), 1);
        const MoveIntent& back = content.intents.first();
        QCOMPARE(native_path(back.source), native_path(intent.source));
        QCOMPARE(native_path(back.target), native_path(intent.target));
        QCOMPARE(back.file_index, 41);
        QCOMPARE(back.identity, intent.identity);
        QCOMPARE(back.size, intent.size);
        QCOMPARE(back.mtime_ns, intent.mtime_ns);
    }

    // A line cut off by a kill, or changed, counts as absent, and so does all after it.
    void damaged_journal_lines_are_dropped() {
        MoveIntent intent;
        intent.source = u"/a/b.jpg"_qs;
        intent.target = u"/q/b.jpg"_qs;
        const QByteArray header = format_journal_header(ACTION_MODE_QUARANTINE);
        const QByteArray line = format_move_intent(intent);
        QCOMPARE(parse_journal(header + line + line.left(line.size() - 1)).intents.size(), 1);
        QByteArray changed = line;
        changed.replace("b.jpg", "c.jpg");
        QCOMPARE(parse_journal(header + changed + line).intents.size(), 0);
        QVERIFY(!parse_journal(header.left(10)).has_header);
        QVERIFY(!parse_journal("something else\n" + line).has_header);
        QCOMPARE(journal_path_for(u"/w/p.csv"_qs), u"/w/p.csv.journal"_qs);
        QCOMPARE(protocol_path_for_journal(u"/w/p.csv.journal"_qs), u"/w/p.csv"_qs);
        QCOMPARE(protocol_path_for_journal(u"/w/p.csv"_qs), QString());
    }

    void reconcile_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QString>("status");    // of the added row; empty: no row
        QTest::addColumn<bool>("source_stays"); // at its own name
        QTest::addColumn<QByteArray>("target_content");
        const QByteArray none;
        QTest::newRow("renamed") << Scene::Renamed << u"moved"_qs << false << PHOTO;
        QTest::newRow("copy complete") << Scene::CopyComplete << u"moved"_qs << false << PHOTO;
        QTest::newRow("copy in place, source equal: finished")
            << Scene::CopyInPlace << u"moved"_qs << false << PHOTO;
        QTest::newRow("copy in place, source changed: both stay")
            << Scene::CopyInPlaceEdit << u"error"_qs << true << PHOTO;
        QTest::newRow("source set aside, equal: finished")
            << Scene::SetAside << u"moved"_qs << false << PHOTO;
        QTest::newRow("source set aside, changed: back at its name")
            << Scene::SetAsideEdit << u"error"_qs << true << PHOTO;
        QTest::newRow("not moved") << Scene::NotMoved << QString() << true << none;
        QTest::newRow("target name taken by another program")
            << Scene::NameTakenFirst << QString() << true << QByteArray("another program's file");
        QTest::newRow("both gone") << Scene::BothGone << u"error"_qs << false << none;
    }

    // The protocol of a killed run gets the row of the file the kill fell in, as the disk shows
    // its move; a cut-off copying move is finished only over a byte-identical copy.
    void reconcile() {
        QFETCH(Scene, scene);
        QFETCH(QString, status);
        QFETCH(bool, source_stays);
        QFETCH(QByteArray, target_content);
        killed_run(2);
        make_scene(scene);
        const ReconciledJournal report = reconcile_journal(journal_path_for(protocol()));
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QVERIFY(!report.in_use);
        QVERIFY(!entry_exists(journal_path_for(protocol())));
        const QList<QStringList> rows = protocol_rows();
        QCOMPARE(rows.size(), status.isEmpty() ? 2 : 3);
        QCOMPARE(report.rows_added, status.isEmpty() ? 0 : 1);
        if (!status.isEmpty()) {
            const QStringList& row = rows.last();
            QCOMPARE(row.size(), 8);
            QCOMPARE(row[Mode], ACTION_MODE_QUARANTINE);
            QCOMPARE(row[Status], status);
            QCOMPARE(row[Source], source());
            QCOMPARE(row[Target], target());
            QCOMPARE(row[Size], QString::number(PHOTO.size()));
            QCOMPARE(row[Partition], u"ROOT"_qs);
            QCOMPARE(row[Message].isEmpty(), status == u"moved"_qs);
        }
        QCOMPARE(entry_exists(source()), source_stays);
        if (source_stays && scene != Scene::SetAsideEdit && scene != Scene::CopyInPlaceEdit)
            QCOMPARE(read_file(source()), PHOTO);
        if (scene == Scene::SetAsideEdit || scene == Scene::CopyInPlaceEdit)
            QCOMPARE(read_file(source()).size(), PHOTO.size());
        QVERIFY(!entry_exists(aside()));
        if (target_content.isEmpty())
            QVERIFY(!entry_exists(target()));
        else
            QCOMPARE(read_file(target()), target_content);
        QCOMPARE(QDir(path(u"q/ROOT/src"_qs)).entryList(QDir::Files | QDir::Hidden).size(),
                 target_content.isEmpty() ? 0 : 1);
    }

    // A kill in the middle of writing the row left part of it; the row goes in whole after the
    // last whole one. A row that made it whole is not written twice.
    void torn_row_is_replaced_and_whole_rows_stay() {
        killed_run(1);
        make_scene(Scene::Renamed);
        {
            QFile file(protocol());
            QVERIFY(file.open(QIODevice::Append));
            file.write("2026-12-21 10:00:00;quarantine;moved;" + QFile::encodeName(source()).left(12));
        }
        reconcile_journal(journal_path_for(protocol()));
        QString error;
        const QList<QStringList> all = parse_protocol(read_file(protocol()), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.last()[Source], source());
        QCOMPARE(all.last()[Status], u"moved"_qs);

        // The row was whole when the kill came: nothing to add.
        init();
        killed_run(0);
        make_scene(Scene::Renamed);
        ProtocolWriter writer(protocol());
        int rows = 0;
        QVERIFY(writer.reopen(&rows, &error));
        QVERIFY(writer.write_row({u"t"_qs, ACTION_MODE_QUARANTINE, u"moved"_qs, source(), target(), u"1"_qs,
                                  u"ROOT"_qs, QString()},
                                 &error));
        writer.close(&error);
        const ReconciledJournal report = reconcile_journal(journal_path_for(protocol()));
        QCOMPARE(report.rows_added, 0);
        QCOMPARE(protocol_rows().size(), 1);
        QVERIFY(!entry_exists(journal_path_for(protocol())));
    }

    void keep_move_rows_say_moved_keep() {
        killed_run(0, ACTION_MODE_KEEP_MOVE);
        make_scene(Scene::CopyInPlace);
        reconcile_journal(journal_path_for(protocol()));
        QCOMPARE(protocol_rows().size(), 1);
        QCOMPARE(protocol_rows().first()[Mode], ACTION_MODE_KEEP_MOVE);
        QCOMPARE(protocol_rows().first()[Status], u"moved_keep"_qs);
        QVERIFY(!entry_exists(source()));
    }

    // An undo cut off between its copy and its row: the file is back, and its row says so.
    void undo_rows_say_restored() {
        killed_run(0, u"undo"_qs);
        make_scene(Scene::CopyInPlace);
        reconcile_journal(journal_path_for(protocol()));
        QCOMPARE(protocol_rows().size(), 1);
        QCOMPARE(protocol_rows().first()[Mode], u"undo"_qs);
        QCOMPARE(protocol_rows().first()[Status], u"restored"_qs);
        QVERIFY(!entry_exists(source()));
    }

    // A run that is still going holds its journal: nobody else completes or removes it.
    void journal_held_by_a_running_run_is_left_alone() {
        killed_run(0);
        make_scene(Scene::CopyInPlace);
        const int held = ::open(native_path(journal_path_for(protocol())).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        const QList<ReconciledJournal> reports = reconcile_journals_in(path(u"run"_qs));
        ::close(held);
        QVERIFY(reports.isEmpty());
        QVERIFY(entry_exists(journal_path_for(protocol())));
        QVERIFY(entry_exists(source()));
        QCOMPARE(protocol_rows().size(), 0);
        // Once it is let go, the next look completes it.
        const QList<ReconciledJournal> later = reconcile_journals_in(path(u"run"_qs));
        QCOMPARE(later.size(), 1);
        QCOMPARE(later.first().rows_added, 1);
        QVERIFY(!entry_exists(source()));
    }

    void interrupted_link_move_is_finished_data() {
        QTest::addColumn<bool>("source_left");
        QTest::newRow("the link still at its place") << true;
        QTest::newRow("the link already removed") << false;
    }

    // A link moves as the link itself: its copy has the link's time but not the size of the file
    // it leads to, which is what the row (and so the journal) gives.
    void interrupted_link_move_is_finished() {
        QFETCH(bool, source_left);
        const QString photo = path(u"elsewhere/photo.jpg"_qs);
        write_file(photo, PHOTO);
        QVERIFY(QDir().mkpath(path(u"src"_qs)));
        QVERIFY(QDir().mkpath(QFileInfo(target()).path()));
        QVERIFY(QFile::link(photo, source()));
        MoveIntent intent;
        intent.source = source();
        intent.target = target();
        intent.identity = identity_of(source());
        intent.size = PHOTO.size();
        intent.mtime_ns = read_entry_status(source())->mtime_ns;
        QVERIFY(QDir().mkpath(path(u"run"_qs)));
        ProtocolWriter writer(protocol());
        QString error;
        QVERIFY(writer.open(&error));
        writer.close(&error);
        MoveJournal journal(protocol());
        QVERIFY2(journal.open(ACTION_MODE_QUARANTINE, &error), qPrintable(error));
        QVERIFY2(journal.record(intent, &error), qPrintable(error));
        journal.abandon();
        // What the killed move left: the link made anew at the target, with the link's times.
        QVERIFY(QFile::link(photo, target()));
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {time_t(intent.mtime_ns / 1000000000), long(intent.mtime_ns % 1000000000)}};
        QCOMPARE(::utimensat(AT_FDCWD, native_path(target()).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        if (!source_left)
            QVERIFY(QFile::remove(source()));

        const ReconciledJournal report = reconcile_journal(journal_path_for(protocol()));
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QCOMPARE(protocol_rows().size(), 1);
        QCOMPARE(protocol_rows().first()[Status], u"moved"_qs);
        QVERIFY(!entry_exists(source()));
        QCOMPARE(QFileInfo(target()).symLinkTarget(), photo);
        QCOMPARE(read_file(photo), PHOTO);
    }

    void foreign_journal_names_are_left_alone_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a user's diary") << u"Reise.journal"_qs << QByteArray("Tag 1: Ankunft\n");
        QTest::newRow("an empty file") << u"leer.csv.journal"_qs << QByteArray();
        QTest::newRow("a journal of another format")
            << u"quarantine_protocol_y.csv.journal"_qs << QByteArray("lichtsieb-journal 2 quarantine\n");
    }

    // The working folder is wherever the program was started: a file there that only bears the
    // journal's suffix is not ours to remove, nor is a journal this program cannot read.
    void foreign_journal_names_are_left_alone() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString folder = path(u"work-"_qs + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/"_qs + name;
        write_file(file, content);
        const QList<ReconciledJournal> reports = reconcile_journals_in(folder);
        QVERIFY(entry_exists(file));
        QCOMPARE(read_file(file), content);
        for (const ReconciledJournal& report : reports)
            QCOMPARE(report.rows_added, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Stray copies of the cut-off move go; a protocol that was deleted meanwhile is made anew.
    void strays_go_and_a_lost_protocol_is_made_anew() {
        killed_run(0);
        make_scene(Scene::Renamed);
        const QString stray = path(u"q/ROOT/src/"_qs) + QString::fromLatin1(MOVE_TEMP_PREFIX) + u"a1B2c3"_qs;
        write_file(stray, "half");
        QVERIFY(QFile::remove(protocol()));
        const ReconciledJournal report = reconcile_journal(journal_path_for(protocol()));
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QVERIFY(!entry_exists(stray));
        QCOMPARE(protocol_rows().size(), 1);
        QVERIFY(read_file(protocol()).startsWith("timestamp;mode;status;"));
    }
};

QTEST_GUILESS_MAIN(TestJournalReconciliation)
#include "tst_journal_reconciliation.moc"
