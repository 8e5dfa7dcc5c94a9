/*
 * Runs parallel_for from several threads and checks that the ranges it hands out cover the items
 * once, and that an exception thrown inside a range arrives in the calling thread. The counters
 * shared between the callbacks are atomic, and they are read after parallel_for has returned.
 */
#include "analysis/parallel.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace lichtsieb;

class TestParallel : public QObject {
    Q_OBJECT

private slots:
    void covers_every_item_once_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("portion");
        QTest::addColumn<int>("threads");
        QTest::newRow("nothing") << 0 << 10 << 4;
        QTest::newRow("one thread") << 1000 << 7 << 1;
        QTest::newRow("uneven portions") << 1000 << 7 << 5;
        QTest::newRow("more threads than portions") << 10 << 4 << 16;
        QTest::newRow("portion of zero counts as one") << 50 << 0 << 3;
    }

    void covers_every_item_once() {
        QFETCH(int, count);
        QFETCH(int, portion);
        QFETCH(int, threads);
        std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
        std::atomic<int> empty_portions{0};
        parallel_for(count, portion, unsigned(threads), [&](std::int64_t begin, std::int64_t end) {
            // An empty range would leave the visit counts right, so it is counted on its own.
            if (begin >= end)
                ++empty_portions;
            for (std::int64_t i = begin; i < end; ++i)
                ++visits[size_t(i)];
        });
        QCOMPARE(empty_portions.load(), 0);
        for (const std::atomic<int>& seen : visits)
            QCOMPARE(seen.load(), 1);
    }

    void failure_reaches_the_caller() {
        std::atomic<int> started{0};
        bool caught = false;
        try {
            parallel_for(100, 1, 4, [&](std::int64_t begin, std::int64_t) {
                ++started;
                if (begin == 13)
                    throw std::runtime_error("portion 13");
            });
        } catch (const std::runtime_error& error) {
            caught = QByteArray(error.what()) == "portion 13";
        }
        QVERIFY(caught);
        // With portions of one item, begin 13 is the fourteenth portion. The check expects the
        // thirteen before it to have started too.
        QVERIFY(started.load() >= 14);
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
