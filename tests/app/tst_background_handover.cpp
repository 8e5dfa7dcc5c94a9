// Handing work between the GUI thread and other threads: a worker's progress arrives as its latest
// value, and a big value is freed on a pool thread.
#include "app/background_release.h"
#include "app/progress_relay.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <climits>
#include <memory>
#include <utility>

using namespace lichtsieb;

namespace {

struct Seen {
    int calls = 0;
    int current = 0;
    int total = 0;
};

// Notes the thread it is destroyed on, unless it was moved from.
struct DestructionWitness {
    std::shared_ptr<std::atomic<QThread*>> destroyed_on = std::make_shared<std::atomic<QThread*>>(nullptr);
    DestructionWitness() = default;
    DestructionWitness(DestructionWitness&&) = default;
    ~DestructionWitness() {
        if (destroyed_on)
            destroyed_on->store(QThread::currentThread());
    }
};

} // namespace

class TestBackgroundHandover : public QObject {
    Q_OBJECT

private slots:
    void burst_of_reports_gives_one_call_with_the_last_data();
    void burst_of_reports_gives_one_call_with_the_last();
    void last_report_arrives_before_a_later_signal();
    void release_frees_on_a_pool_thread();
};

void TestBackgroundHandover::burst_of_reports_gives_one_call_with_the_last_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::newRow("part of the files") << 29 << 100;
    QTest::newRow("nothing found") << 0 << 0;
    QTest::newRow("negative") << -5 << -1;
    QTest::newRow("largest") << INT_MAX << INT_MAX;
}

void TestBackgroundHandover::burst_of_reports_gives_one_call_with_the_last() {
    QFETCH(int, current);
    QFETCH(int, total);
    Seen seen;
    ProgressRelay relay([&](int c, int t) { seen = {seen.calls + 1, c, t}; });
    for (int i = 0; i < 1000; ++i)
        relay.report(i, 1000);
    relay.report(current, total);
    QCOMPARE(seen.calls, 0);
    QCoreApplication::processEvents();
    QCOMPARE(seen.calls, 1);
    QCOMPARE(seen.current, current);
    QCOMPARE(seen.total, total);

    // The next report is delivered again.
    relay.report(1, 2);
    QCoreApplication::processEvents();
    QCOMPARE(seen.calls, 2);
    QCOMPARE(seen.current, 1);
    QCOMPARE(seen.total, 2);
}

void TestBackgroundHandover::last_report_arrives_before_a_later_signal() {
    constexpr int REPORTS = 200000;
    Seen seen;
    ProgressRelay relay([&](int c, int t) { seen = {seen.calls + 1, c, t}; });
    QObject receiver;
    Seen at_result;
    bool result_arrived = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 1; i <= REPORTS; ++i)
            relay.report(i, REPORTS);
        // As a worker's terminal signal is queued to the window.
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                at_result = seen;
                result_arrived = true;
            },
            Qt::QueuedConnection);
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(result_arrived, 20000);
    QVERIFY(worker->wait(20000));
    QCOMPARE(at_result.current, REPORTS);
    QCOMPARE(at_result.total, REPORTS);
}

void TestBackgroundHandover::release_frees_on_a_pool_thread() {
    DestructionWitness witness;
    const auto destroyed_on = witness.destroyed_on;
    release_in_background(std::move(witness));
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(destroyed_on->load() != nullptr);
    QVERIFY(destroyed_on->load() != QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestBackgroundHandover)
#include "tst_background_handover.moc"
