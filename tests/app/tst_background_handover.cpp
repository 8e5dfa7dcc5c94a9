// Handing work between the GUI thread and other threads: a worker's progress arrives as its latest
// value, and a big value is freed on a pool thread.
#include "app/progress_relay.h"
#include "review/background_release.h"
#include "review/row_plan.h"
#include "support/records.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <climits>
#include <memory>
#include <utility>

using namespace lichtsieb;

namespace {

// The relay's callback replaces the whole value and adds one to the call count, so the tests can
// check both how often it was called and which pair came last.
struct Seen {
    int calls = 0;
    int current = 0;
    int total = 0;
};

// Notes the thread it is destroyed on, unless it was moved from.
struct DestructionWitness {
    // Held through a shared pointer so a test can keep its own copy and read it after the witness
    // is gone. Null means that no destruction was noted yet.
    std::shared_ptr<std::atomic<QThread*>> destroyed_on = std::make_shared<std::atomic<QThread*>>(nullptr);
    DestructionWitness() = default;
    DestructionWitness(DestructionWitness&&) = default;
    ~DestructionWitness() {
        // The defaulted move leaves the source's pointer null, so a moved-from witness has nowhere
        // to note its thread and must not try.
        if (destroyed_on)
            destroyed_on->store(QThread::currentThread());
    }
};

// Notes the thread each probe is destroyed on; copies of a list share their probes.
struct Probes {
    // The counters are atomic because probes may be destroyed on another thread than the one that
    // reads them.
    std::shared_ptr<std::atomic<int>> on_caller = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> elsewhere = std::make_shared<std::atomic<int>>(0);
    // The thread that builds the Probes counts as the caller, so it has to be built on the thread
    // that later hands the list over.
    QThread* caller = QThread::currentThread();

    struct Probe {
        // A plain pointer: the Probes must outlive every probe it made. The tests ensure this by
        // waiting for the releases before it goes out of scope.
        Probes* owner;
        ~Probe() {
            (QThread::currentThread() == owner->caller ? owner->on_caller : owner->elsewhere)->fetch_add(1);
        }
    };

    QList<std::shared_ptr<Probe>> list(int count) {
        QList<std::shared_ptr<Probe>> made;
        for (int i = 0; i < count; ++i)
            made.append(std::shared_ptr<Probe>(new Probe{this}));
        return made;
    }
};

ImageRecord record_at(int i) {
    return test::record(QStringLiteral("/Fotos/bild_%1.jpg").arg(i), QStringLiteral("a"), 1000 + i);
}

} // namespace

class TestBackgroundHandover : public QObject {
    Q_OBJECT

private slots:
    void burst_of_reports_gives_one_call_with_the_last_data();
    void burst_of_reports_gives_one_call_with_the_last();
    void last_report_arrives_before_a_later_signal();
    void release_frees_on_a_pool_thread();
    void released_list_is_freed_whole_off_the_caller_data();
    void released_list_is_freed_whole_off_the_caller();
    void released_share_leaves_the_other_share_whole();
    void released_row_plan_frees_its_groups();
};

void TestBackgroundHandover::burst_of_reports_gives_one_call_with_the_last_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::newRow("part of the files") << 29 << 100;
    // These numbers equal what Seen starts with, so here the call count is what shows that
    // something was delivered at all.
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
    // No events have run since the first report, so a call at this point would mean that the relay
    // delivers directly instead of through the event loop.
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
    // So many reports that the GUI thread can be delivering some while the worker is still sending
    // more.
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
                // Copies what had been delivered when the queued call ran. A last report that came
                // after it would be missing from the copy, even if it reached `seen` later.
                at_result = seen;
                result_arrived = true;
            },
            Qt::QueuedConnection);
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(result_arrived, 20000);
    // The worker's function refers to locals of this test, and a QThread must not be destroyed
    // while it runs, so it has to end first.
    QVERIFY(worker->wait(20000));
    QCOMPARE(at_result.current, REPORTS);
    QCOMPARE(at_result.total, REPORTS);
}

void TestBackgroundHandover::release_frees_on_a_pool_thread() {
    DestructionWitness witness;
    // Copied before the move, because afterwards the pointer in `witness` is null.
    const auto destroyed_on = witness.destroyed_on;
    release_in_background(std::move(witness));
    wait_for_background_releases();
    QVERIFY(destroyed_on->load() != nullptr);
    QVERIFY(destroyed_on->load() != QThread::currentThread());
}

void TestBackgroundHandover::released_list_is_freed_whole_off_the_caller_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("less than a slice") << 1000;
    QTest::newRow("many slices and a rest") << 20001;
}

void TestBackgroundHandover::released_list_is_freed_whole_off_the_caller() {
    QFETCH(int, count);
    Probes probes;
    auto list = probes.list(count);
    // Inside a tuple and a pair, as the window hands its old results over.
    release_in_background(
        std::tuple{std::pair{std::move(list), QStringList{QStringLiteral("x")}}, QString()});
    wait_for_background_releases();
    // For 20001 entries, 20001 destructions must have happened elsewhere: fewer means that some
    // are still alive, and one on the caller means that part of the work stayed here.
    QCOMPARE(probes.elsewhere->load(), count);
    QCOMPARE(probes.on_caller->load(), 0);
}

void TestBackgroundHandover::released_share_leaves_the_other_share_whole() {
    Probes probes;
    const auto kept = probes.list(10000);
    // The copy shares its data with `kept`, so releasing it gives up one reference and must
    // destroy no probe.
    release_in_background(QList(kept));
    wait_for_background_releases();
    QCOMPARE(kept.size(), 10000);
    QCOMPARE(probes.elsewhere->load() + probes.on_caller->load(), 0);
    // Detached again means that `kept` is the only owner left, so the released share has really
    // gone.
    QVERIFY(kept.isDetached());
}

void TestBackgroundHandover::released_row_plan_frees_its_groups() {
    QString first_path;
    QString last_path;
    {
        GroupList groups;
        for (int g = 0; g < 6000; ++g)
            groups.append(Group{record_at(2 * g), record_at(2 * g + 1)});
        // These strings share their text with the records, which lets the test see from outside
        // when the records are freed.
        first_path = groups.first().first().path;
        last_path = groups.last().last().path;
        RowPlan plan(groups, false, 0);
        // Drops the list's own share. Otherwise `groups` would keep the texts shared until the
        // block ends, whatever became of the plan.
        groups.clear();
        release_in_background(std::move(plan));
    }
    wait_for_background_releases();
    // The plan held the only other shares of these texts.
    QVERIFY(first_path.isDetached());
    QVERIFY(last_path.isDetached());
}

// The tests need an event loop but no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestBackgroundHandover)
#include "tst_background_handover.moc"
