/*
 * Checks the thread pool and parallel_for: which items and portions are run, how an exception
 * travels back to the waiting side, and what becomes of a task whose result is fetched or dropped
 * before a pool thread begins it. The tests about waiting tasks use a pool of one thread and block
 * that thread with semaphores, so the test decides whether a task has begun.
 */
#include "catalogue/work_pool.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace lichtsieb;

namespace {

// Keeps the one thread of a pool busy until released, so that tasks submitted meanwhile wait.
class PoolHeld {
public:
    explicit PoolHeld(WorkPool& pool) {
        pool.start([this] {
            running_.release();
            released_.acquire();
        });
        // Waits until the blocking task runs, so the thread is taken for certain before the test
        // submits its next task.
        running_.acquire();
    }
    ~PoolHeld() { release(); }
    void release() {
        // A test may release by hand and the destructor then calls this again; the flag keeps
        // released_ from being raised twice.
        if (!done_) {
            done_ = true;
            released_.release();
        }
    }

private:
    QSemaphore running_;
    QSemaphore released_;
    bool done_ = false;
};

} // namespace

class TestWorkPool : public QObject {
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
        // 1000 items in portions of 7 make 142 full portions and one of 6, so a last portion that
        // is dropped leaves zeros here and one that is run twice leaves twos.
        std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
        std::atomic<int> empty_portions{0};
        parallel_for(count, portion, unsigned(threads), [&](std::int64_t begin, std::int64_t end) {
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
        // With one item per portion, begin 13 belongs to the 14th portion; handed out in rising
        // order, 0 to 13 have started by then. Other threads may have begun more, so there is no
        // upper bound.
        QVERIFY(started.load() >= 14);
    }

    void submitted_task_hands_back_its_outcome_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("value") << false;
        QTest::newRow("failure") << true;
    }
    void submitted_task_hands_back_its_outcome() {
        QFETCH(bool, throws);
        WorkPool pool(2);
        PoolResult<int> result = pool.submit([throws] {
            if (throws)
                throw std::runtime_error("task failed");
            return 42;
        });
        QVERIFY(result.valid());
        int value = 0;
        QString error;
        try {
            value = result.get();
        } catch (const std::runtime_error& failure) {
            error = QString::fromUtf8(failure.what());
        }
        // Fetching uses the result up, whether get returned a value or threw.
        QVERIFY(!result.valid());
        QCOMPARE(value, throws ? 0 : 42);
        QCOMPARE(error, throws ? QStringLiteral("task failed") : QString());
    }

    // A task that no pool thread has begun runs where its result is wanted, so a pool whose
    // threads are all taken (or wait for that very result) cannot hold the caller.
    void result_of_a_task_not_begun_is_made_by_the_caller() {
        WorkPool pool(1);
        PoolHeld held(pool);
        PoolResult<QThread*> result = pool.submit([] { return QThread::currentThread(); });
        QCOMPARE(result.get(), QThread::currentThread());
        held.release();
    }

    void dropped_result_skips_a_waiting_task_and_waits_for_a_running_one() {
        WorkPool pool(1);
        PoolHeld held(pool);
        std::atomic<bool> waiting_ran{false};
        {
            PoolResult<int> waiting = pool.submit([&] {
                waiting_ran = true;
                return 1;
            });
        }
        held.release();
        // Waiting until the pool has nothing left makes the check below final: a task that was
        // merely late would have run by then.
        pool.wait_for_done();
        QVERIFY(!waiting_ran.load());

        QSemaphore running_started;
        std::atomic<bool> running_ended{false};
        {
            PoolResult<int> running = pool.submit([&] {
                running_started.release();
                QThread::msleep(50);
                running_ended = true;
                return 2;
            });
            // The task must have begun before its result is dropped, or it would be skipped as
            // above; the sleep then keeps it running while the destructor waits.
            running_started.acquire();
        }
        QVERIFY(running_ended.load());
    }
};

QTEST_GUILESS_MAIN(TestWorkPool)
#include "tst_work_pool.moc"
