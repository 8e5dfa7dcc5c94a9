/*
 * Drives the lazy recursive walk, the per-partition totals of a quarantine folder, their partial
 * rescan, the GiB text and the choice of the first files in path order. Cases that need files
 * build a real tree in one shared temporary folder, which init() empties before each test function
 * and each data row, so they can reuse names such as "q". The function under test then reads that
 * tree, and its result is compared as a list whose order counts. The recursive walk test is the
 * exception: it fixes the set of files and their grouping, but not the order among siblings.
 */
#include "disposal/quarantine_summary.h"
#include "disposal/support_disposal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::write_file;

class TestQuarantineSummary : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Only joins the name to the temporary folder; nothing is created on disk.
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // Drains the lazy walk into a list, so that a test can index it and compare positions.
    QStringList walk(const QString& root) {
        QStringList files;
        for (const QString& file : iter_files_recursive(root))
            files.append(file);
        return files;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // This removes the temporary folder itself as well, so it has to be made again before a
        // case can write into it. Links inside are deleted as links, not entered.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void format_size_gb_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << u"0.00"_qs;
        // 5000000 / 1073741824 is about 0.0047, which rounds down at two decimals.
        QTest::newRow("below a hundredth") << qint64(5000000) << u"0.00"_qs;
        QTest::newRow("one GiB") << qint64(1073741824) << u"1.00"_qs;
        QTest::newRow("one and a half") << qint64(1610612736) << u"1.50"_qs;
        // The quotient is 1024, the first size where a thousands separator could show up, as in
        // "1,024.00".
        QTest::newRow("a TiB, no grouping") << qint64(1099511627776) << u"1024.00"_qs;
    }

    void format_size_gb() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // A default-constructed QLocale is a copy of the current default, kept here to be put
        // back.
        const QLocale saved;
        // A decimal point even where the user's locale writes a comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The qualification is needed: inside this class the plain name finds the test slot, not
        // the function under test.
        const QString formatted = lichtsieb::format_size_gb(bytes);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German locale to later cases.
        QLocale::setDefault(saved);
        QCOMPARE(formatted, text);
    }

    // Each folder hands out its own files before anything of its subfolders, and every subtree
    // comes as one block; links to folders are not entered, links to files are files.
    void walk_is_top_down_and_follows_no_folder_link() {
        const QString root = path(u"q"_qs);
        const QStringList created = {u"a.jpg"_qs,     u"b.jpg"_qs,       u"x/c.jpg"_qs, u"x/d.jpg"_qs,
                                     u"x/y/e.jpg"_qs, u"x/y/z/f.jpg"_qs, u"w/g.jpg"_qs, u"w/v/h.jpg"_qs};
        for (const QString& name : created)
            write_file(root + u'/' + name, "x");
        write_file(path(u"elsewhere/secret.jpg"_qs), "s");
        QVERIFY(QFile::link(path(u"elsewhere"_qs), root + u"/x/folder_link"_qs));
        QVERIFY(QFile::link(path(u"elsewhere/secret.jpg"_qs), root + u"/w/file_link.jpg"_qs));
        // The link leads back to the walk's own root, so a walk that entered it would meet the
        // same files again and again.
        QVERIFY(QFile::link(path(u"q"_qs), root + u"/w/v/loop"_qs));

        const QStringList files = walk(root);
        QStringList expected;
        for (const QString& name : created)
            expected.append(root + u'/' + name);
        expected.append(root + u"/w/file_link.jpg"_qs);
        // Sizes are compared first because the sets below would hide a file handed out twice.
        QCOMPARE(files.size(), expected.size());
        QCOMPARE(QSet<QString>(files.begin(), files.end()), QSet<QString>(expected.begin(), expected.end()));

        // No earlier file may lie in a folder below that of a later one: x/y/e.jpg before x/c.jpg
        // fails, since "…/x/y" starts with "…/x/". The added slash keeps files of the same folder
        // from matching.
        for (qsizetype i = 0; i < files.size(); ++i)
            for (qsizetype j = i + 1; j < files.size(); ++j)
                QVERIFY2(!QFileInfo(files[i]).path().startsWith(QFileInfo(files[j]).path() + u'/'),
                         qPrintable(files[i] + u" before "_qs + files[j]));
        // Every subtree is walked as one block.
        for (const QString& folder : {root + u"/x"_qs, root + u"/x/y"_qs, root + u"/w"_qs}) {
            QList<qsizetype> inside;
            for (qsizetype i = 0; i < files.size(); ++i)
                if (files[i].startsWith(folder + u'/'))
                    inside.append(i);
            // Positions without a gap span exactly their own number: the four files below x at 2
            // to 5 give 5 - 2 + 1 = 4. The set comparison above ensures that inside is not empty
            // here.
            QCOMPARE(inside.back() - inside.front() + 1, inside.size());
        }
    }

    void walk_is_lazy() {
        const QString root = path(u"q"_qs);
        write_file(root + u"/first.jpg"_qs, "1");
        // The folder must exist before the first next(), so that listing the root can find it;
        // only its content comes later.
        QDir().mkpath(root + u"/later"_qs);
        FileWalk files = iter_files_recursive(root);
        QCOMPARE(files.next(), std::optional<QString>(root + u"/first.jpg"_qs));
        // The subfolder is listed only when the walk gets there.
        write_file(root + u"/later/added.jpg"_qs, "2");
        QCOMPARE(files.next(), std::optional<QString>(root + u"/later/added.jpg"_qs));
        // An exhausted walk answers with an empty optional.
        QCOMPARE(files.next(), std::optional<QString>());
    }

    void walk_of_what_is_no_folder_data() {
        QTest::addColumn<QString>("root");
        QTest::newRow("missing") << u"nothing-here"_qs;
        QTest::newRow("a file") << u"plain.jpg"_qs;
    }

    void walk_of_what_is_no_folder() {
        QFETCH(QString, root);
        // Written for both rows, though only the second one names it; a file as root must not be
        // handed out as its own content.
        write_file(path(u"plain.jpg"_qs), "x");
        QVERIFY(walk(path(root)).isEmpty());
    }

    // Partition folders sorted by name without regard to case; files lying directly in the
    // quarantine folder and first-level links are no partitions; a file whose size cannot be
    // read is not counted.
    void summary_per_partition() {
        const QString root = path(u"q"_qs);
        // Together with the 24 bytes one folder deeper this makes 2 files and 1024 bytes for ROOT,
        // so the count has to descend.
        write_file(root + u"/ROOT/home/anna/a.jpg"_qs, QByteArray(1000, 'a'));
        write_file(root + u"/ROOT/home/anna/deeper/b.jpg"_qs, QByteArray(24, 'b'));
        write_file(root + u"/D/Fotos/c.jpg"_qs, QByteArray(7, 'c'));
        // An empty partition folder still gets an entry, with zeros. Its lower-case name also
        // tests the sorting: by code point "c" would come after "D" and "ROOT".
        QDir().mkpath(root + u"/c"_qs);
        write_file(root + u"/stray.jpg"_qs, QByteArray(99, 's'));
        write_file(path(u"outside/big.jpg"_qs), QByteArray(5000, 'o'));
        QVERIFY(QFile::link(path(u"outside"_qs), root + u"/E"_qs));
        QVERIFY(QFile::link(path(u"gone.jpg"_qs), root + u"/D/dangling.jpg"_qs));

        // The root is passed with a trailing slash, yet the expected paths hold a single one.
        const QList<PartitionSummary> summary = scan_quarantine_summary(root + u"/"_qs);
        const QList<PartitionSummary> expected = {
            {u"c"_qs, root + u"/c"_qs, 0, 0},
            {u"D"_qs, root + u"/D"_qs, 1, 7},
            {u"ROOT"_qs, root + u"/ROOT"_qs, 2, 1024},
        };
        QCOMPARE(summary, expected);
    }

    void summary_of_what_is_no_folder() {
        write_file(path(u"plain"_qs), "x");
        QVERIFY(scan_quarantine_summary(path(u"plain"_qs)).isEmpty());
        QVERIFY(scan_quarantine_summary(path(u"missing"_qs)).isEmpty());
    }

    // After a portion only the touched partition is walked again; the others keep their entries
    // (here made-up ones, which a fresh count would correct), new ones are counted, gone ones go.
    void rescan_counts_only_the_touched_partition() {
        const QString root = path(u"q"_qs);
        write_file(root + u"/A/one.jpg"_qs, "1");
        write_file(root + u"/B/two.jpg"_qs, "22");
        write_file(root + u"/New/three.jpg"_qs, "333");
        // A claims 40 files where the disk has one, so an unchanged 40 proves that A was not
        // walked. B's 50 files and 5000 bytes must become 1 and 2.
        const QList<PartitionSummary> previous = {
            {u"A"_qs, root + u"/A"_qs, 40, 4000},
            {u"B"_qs, root + u"/B"_qs, 50, 5000},
            {u"Gone"_qs, root + u"/Gone"_qs, 60, 6000},
        };
        const QList<PartitionSummary> expected = {
            {u"A"_qs, root + u"/A"_qs, 40, 4000},
            {u"B"_qs, root + u"/B"_qs, 1, 2},
            {u"New"_qs, root + u"/New"_qs, 1, 3},
        };
        QCOMPARE(rescan_quarantine_summary(root, previous, u"B"_qs), expected);
    }

    void first_in_path_order_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        // Lower-cased, "b.jpg" sorts before "b/z.jpg" because '.' precedes '/', and C.jpg comes
        // last, so a count of 3 drops it. Comparing with case would put B/z.jpg and C.jpg first.
        const QStringList mixed = {u"/q/ROOT/b.jpg"_qs, u"/q/ROOT/C.jpg"_qs, u"/q/ROOT/a.jpg"_qs,
                                   u"/q/ROOT/B/z.jpg"_qs};
        QTest::newRow("case ignored")
            << mixed << 3 << QStringList{u"/q/ROOT/a.jpg"_qs, u"/q/ROOT/b.jpg"_qs, u"/q/ROOT/B/z.jpg"_qs};
        QTest::newRow("all of them, reversed input")
            << QStringList{u"c"_qs, u"B"_qs, u"a"_qs} << 3 << QStringList{u"a"_qs, u"B"_qs, u"c"_qs};
        // All three keys are equal, so the cut at 2 must keep the first two as given; a selection
        // that is not stable could return any pair.
        QTest::newRow("equal when lower-cased: given order")
            << QStringList{u"x/IMG.jpg"_qs, u"x/img.jpg"_qs, u"x/Img.jpg"_qs} << 2
            << QStringList{u"x/IMG.jpg"_qs, u"x/img.jpg"_qs};
        // The lower-cased umlaut is U+00E4, above 'z' at U+007A; a sort by language rules would
        // place it near "a".
        QTest::newRow("umlaut after z, by code point") << QStringList{u"Ärger.jpg"_qs, u"zebra.jpg"_qs} << 2
                                                       << QStringList{u"zebra.jpg"_qs, u"Ärger.jpg"_qs};
        // A count beyond the list returns the whole list, sorted.
        QTest::newRow("more than there are")
            << QStringList{u"b"_qs, u"a"_qs} << 5 << QStringList{u"a"_qs, u"b"_qs};
        QTest::newRow("none") << QStringList{u"b"_qs} << 0 << QStringList();
    }

    void first_in_path_order() {
        QFETCH(QStringList, files);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        // Qualified for the same reason as above: the slot of the same name hides the function.
        QCOMPARE(lichtsieb::first_in_path_order(files, count), expected);
    }
};

QTEST_GUILESS_MAIN(TestQuarantineSummary)
#include "tst_quarantine_summary.moc"
