/*
 * Checks a cache bounded by the summed cost of its entries: small scripts of insertions and
 * look-ups run against it, and the keys left at the end are compared with the expected ones. Each
 * table row gives a capacity, a script and the surviving keys. The test keeps its own record of
 * the latest cost per key, so the cache's total can be recomputed independently after the last
 * step.
 */
#include "review/lru_cache.h"

#include <QHash>
#include <QTest>

using namespace lichtsieb;

class TestLruCache : public QObject {
    Q_OBJECT

private slots:
    void bound_data();
    void bound();
};

void TestLruCache::bound_data() {
    QTest::addColumn<qint64>("capacity");
    // Steps apart by spaces: "key:cost" inserts, "?key" looks one up (making it the most recent).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("kept");
    QTest::newRow("within the bound")
        << qint64(10) << QStringLiteral("a:3 b:3 c:4") << QStringLiteral("a b c");
    QTest::newRow("oldest goes first")
        << qint64(10) << QStringLiteral("a:4 b:4 c:4") << QStringLiteral("b c");
    // The look-up makes b the oldest entry, so at 4 + 4 + 4 = 12 > 10 it is b that goes.
    QTest::newRow("a look keeps an entry")
        << qint64(10) << QStringLiteral("a:4 b:4 ?a c:4") << QStringLiteral("a c");
    // 2 + 2 + 2 + 2 + 9 = 17; even with only d left it is 11, so all four go.
    QTest::newRow("one large entry pushes out several")
        << qint64(10) << QStringLiteral("a:2 b:2 c:2 d:2 e:9") << QStringLiteral("e");
    QTest::newRow("larger than the bound is not kept")
        << qint64(10) << QStringLiteral("a:2 b:11") << QStringLiteral("a");
    QTest::newRow("a replaced entry counts once")
        << qint64(10) << QStringLiteral("a:6 a:6 b:4") << QStringLiteral("a b");
    QTest::newRow("a replaced entry is the most recent")
        << qint64(10) << QStringLiteral("a:3 b:3 a:3 c:5") << QStringLiteral("a c");
    QTest::newRow("no room") << qint64(0) << QStringLiteral("a:1") << QString();
}

void TestLruCache::bound() {
    QFETCH(qint64, capacity);
    QFETCH(QString, steps);
    QFETCH(QString, kept);
    LruCache<QString, int> cache(capacity);
    QHash<QString, qint64> last_cost;
    int inserted = 0;
    for (const QString& step : steps.split(u' ')) {
        if (step.startsWith(u'?')) {
            QVERIFY(cache.find(step.mid(1)) != nullptr);
            continue;
        }
        const QStringList parts = step.split(u':');
        cache.insert(parts[0], ++inserted, parts[1].toLongLong());
        // Overwrites on a repeated key, as a replaced entry must count with its new cost only.
        last_cost[parts[0]] = parts[1].toLongLong();
        QVERIFY(cache.cost() <= cache.capacity());
    }
    const QStringList expected = kept.split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(cache.size(), expected.size());
    qint64 cost = 0;
    for (const QString& key : expected) {
        QVERIFY2(cache.contains(key), qPrintable(key));
        cost += last_cost.value(key);
    }
    QCOMPARE(cache.cost(), cost);
    cache.clear();
    QCOMPARE(cache.size(), 0);
    QCOMPARE(cache.cost(), qint64(0));
    QVERIFY(cache.find(QStringLiteral("a")) == nullptr);
}

QTEST_GUILESS_MAIN(TestLruCache)
#include "tst_lru_cache.moc"
