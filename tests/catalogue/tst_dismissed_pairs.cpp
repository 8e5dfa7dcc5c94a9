// The pairs of contents marked "Kein Duplikat", as values: how a pair is spelt and kept.
#include "catalogue/dismissed_pairs.h"

#include <QTest>

using namespace lichtsieb;

namespace {

// Repeats one character to 64, the length of a SHA-256 in hexadecimal, so contents differ and sort
// by that character alone.
QString content(char digit) {
    return QString(64, QLatin1Char(digit));
}

} // namespace

class TestDismissedPairs : public QObject {
    Q_OBJECT

private slots:
    void content_pair_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("low"); // empty: no pair
        QTest::addColumn<QString>("high");
        QTest::newRow("in order") << content('1') << content('2') << content('1') << content('2');
        QTest::newRow("either order reads the same")
            << content('2') << content('1') << content('1') << content('2');
        // 'A' comes back as 'a', so a content is folded to lower case on its way into a pair.
        QTest::newRow("upper-case digits") << content('A') << content('1') << content('1') << content('a');
        QTest::newRow("one content is always a duplicate")
            << content('3') << content('3') << QString() << QString();
        // As text 'b' and 'B' differ. They give no pair because equality counts after the case is
        // folded.
        QTest::newRow("one content in two spellings")
            << content('b') << content('B') << QString() << QString();
        QTest::newRow("no hash") << content('1') << QString() << QString() << QString();
        QTest::newRow("too short") << content('1') << QString(63, u'2') << QString() << QString();
        QTest::newRow("not hexadecimal") << content('1') << content('g') << QString() << QString();
    }

    void content_pair() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, low);
        QFETCH(QString, high);
        // The qualifier is needed: inside the class the plain name finds this test slot, not the
        // function under test.
        const std::optional<ContentPair> pair = lichtsieb::content_pair(a, b);
        QCOMPARE(pair.has_value(), !low.isEmpty());
        if (pair) {
            QCOMPARE(pair->low, low);
            QCOMPARE(pair->high, high);
        }
    }

    void pairs_are_kept_once_and_removed_whole() {
        DismissedPairs pairs;
        QVERIFY(pairs.insert(*lichtsieb::content_pair(content('1'), content('2'))));
        // Both orders spell the same pair, so the reversed one counts as a duplicate and insert
        // reports false.
        QVERIFY(!pairs.insert(*lichtsieb::content_pair(content('2'), content('1'))));
        QVERIFY(pairs.insert(*lichtsieb::content_pair(content('1'), content('3'))));
        QCOMPARE(pairs.size(), 2);
        QVERIFY(pairs.contains(content('2'), content('1')));
        QVERIFY(!pairs.contains(content('2'), content('3')));
        QVERIFY(pairs.touches(content('1')));
        QVERIFY(pairs.remove(*lichtsieb::content_pair(content('1'), content('2'))));
        QVERIFY(!pairs.remove(*lichtsieb::content_pair(content('1'), content('2'))));
        // Content 2 stood only in the pair just removed, while 3 still stands in 1-3. Removing a
        // pair must take away both its ends without touching the partners they have elsewhere.
        QVERIFY(!pairs.touches(content('2')));
        QVERIFY(pairs.touches(content('3')));
        QCOMPARE(pairs.pairs(), QList<ContentPair>{*lichtsieb::content_pair(content('1'), content('3'))});
    }

    void pairs_among_a_group() {
        // The repeated 3 adds nothing: the distinct contents in order of first appearance are 3,
        // 1, 2. Each is joined with those after it, giving 3-1, 3-2 and 1-2, and each pair is then
        // spelt low end first. The comparison covers the order of the list too.
        const QList<ContentPair> pairs =
            pairs_among({content('3'), content('1'), content('3'), content('2')});
        QCOMPARE(pairs, (QList<ContentPair>{*lichtsieb::content_pair(content('1'), content('3')),
                                            *lichtsieb::content_pair(content('2'), content('3')),
                                            *lichtsieb::content_pair(content('1'), content('2'))}));
    }
};

QTEST_GUILESS_MAIN(TestDismissedPairs)
#include "tst_dismissed_pairs.moc"
