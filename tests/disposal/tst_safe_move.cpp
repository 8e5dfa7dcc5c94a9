/*
 * Checks how move_into_free_name() reacts when the name it was given is no longer free. It takes
 * the move itself as a function, so each case passes in a mover that races, refuses or reports the
 * name as taken. A taken name leads to another attempt under the next counter name, while a
 * failure or an endless run of taken names ends in a DisposalError. The cases also read the files
 * back, since neither the source nor a stranger's file may lose its bytes.
 */
#include "disposal/disposal_error.h"
#include "disposal/mirror_layout.h"
#include "disposal/safe_move.h"
#include "disposal/support_disposal.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::read_file;
using lichtsieb::test::write_file;

class TestSafeMove : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // The folder itself goes too, hence the mkpath after it.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // Another process creates the chosen name after ensure_unique_path picked it; the move must
    // neither replace that file nor give up, but take the next counter name.
    void name_taken_before_the_move_data() {
        QTest::addColumn<QStringList>("already_there");
        QTest::addColumn<QStringList>("intruders"); // names taken just before each attempt
        QTest::addColumn<QString>("expected");
        QTest::newRow("free name taken") << QStringList() << QStringList{u"IMG.jpg"_qs} << u"IMG__001.jpg"_qs;
        // Here the first candidate is already a counter name. The next must be IMG__002.jpg,
        // counted from the wanted name and not stacked onto the candidate.
        QTest::newRow("counter name taken")
            << QStringList{u"IMG.jpg"_qs} << QStringList{u"IMG__001.jpg"_qs} << u"IMG__002.jpg"_qs;
        QTest::newRow("taken twice in a row")
            << QStringList() << QStringList{u"IMG.jpg"_qs, u"IMG__001.jpg"_qs} << u"IMG__002.jpg"_qs;
    }

    void name_taken_before_the_move() {
        QFETCH(QStringList, already_there);
        QFETCH(QStringList, intruders);
        QFETCH(QString, expected);
        const QString source = path(u"src/IMG.jpg"_qs);
        write_file(source, "mine");
        const QString wanted = path(u"q/IMG.jpg"_qs);
        QDir().mkpath(path(u"q"_qs));
        for (const QString& name : already_there)
            write_file(path(u"q/"_qs + name), "old");
        // Picked before the mover runs, so it is out of date as soon as an intruder takes the
        // name.
        const QString first = ensure_unique_path(wanted);

        QStringList attempted;
        const FileMover racing_mover = [&](const QString& from, const QString& to) {
            // The size is still the index of the current attempt, because the append comes
            // afterwards. With one intruder, attempt 0 finds its name taken and attempt 1 does
            // not; appending first would leave that row without a race.
            if (attempted.size() < intruders.size())
                write_file(to, "intruder");
            attempted.append(QFileInfo(to).fileName());
            // The real mover runs against the file just written, so the refusal comes from the
            // file system and not from a made-up result.
            return move_file_no_replace(from, to);
        };
        const QString moved_to = move_into_free_name(source, wanted, first, racing_mover);
        // One attempt per name, in order: two intruders give IMG.jpg, IMG__001.jpg, then
        // IMG__002.jpg.
        QCOMPARE(attempted, intruders + QStringList{expected});
        QCOMPARE(moved_to, path(u"q/"_qs + expected));
        QCOMPARE(read_file(moved_to), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(source));
        for (const QString& name : intruders)
            QCOMPARE(read_file(path(u"q/"_qs + name)), QByteArray("intruder"));
        for (const QString& name : already_there)
            QCOMPARE(read_file(path(u"q/"_qs + name)), QByteArray("old"));
    }

    void failure_keeps_the_source() {
        const QString source = path(u"src/IMG.jpg"_qs);
        write_file(source, "mine");
        const FileMover refusing = [](const QString&, const QString&) {
            return MoveResult{MoveOutcome::Failed, u"Datenträger voll"_qs};
        };
        // Caught by hand because the text is checked too: the mover's message must arrive
        // unchanged in the exception.
        try {
            move_into_free_name(source, path(u"q/IMG.jpg"_qs), path(u"q/IMG.jpg"_qs), refusing);
            QFAIL("no DisposalError");
        } catch (const DisposalError& e) {
            QCOMPARE(e.message(), u"Datenträger voll"_qs);
        }
        QCOMPARE(read_file(source), QByteArray("mine"));
    }

    void endless_race_gives_up() {
        const QString source = path(u"src/IMG.jpg"_qs);
        write_file(source, "mine");
        int attempts = 0;
        // Never reports success, so only a limit inside move_into_free_name() can end the loop;
        // without one this case would hang.
        const FileMover always_taken = [&attempts](const QString&, const QString&) {
            ++attempts;
            return MoveResult{MoveOutcome::NameTaken, QString()};
        };
        QVERIFY_THROWS_EXCEPTION(DisposalError, move_into_free_name(source, path(u"q/IMG.jpg"_qs),
                                                                    path(u"q/IMG.jpg"_qs), always_taken));
        // Giving up after the first taken name would also throw; this demands at least one retry
        // but leaves the limit open.
        QVERIFY(attempts > 1);
        QCOMPARE(read_file(source), QByteArray("mine"));
    }
};

QTEST_GUILESS_MAIN(TestSafeMove)
#include "tst_safe_move.moc"
