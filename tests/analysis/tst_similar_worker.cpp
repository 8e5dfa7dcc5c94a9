/*
 * Exercises the similarity worker in two ways: moved to a thread of its own, with its signals
 * queued back to the test, and called directly on the test's thread. The threaded case expects
 * progress, log lines and groups to arrive through the event loop and the thread to end after the
 * result. The direct case passes a single record, which can form no group.
 */
#include "analysis/similar_worker.h"

#include "support/records.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace lichtsieb;
using lichtsieb::test::group_paths;
using lichtsieb::test::hex_hash;
using lichtsieb::test::similar_record;

class TestSimilarWorker : public QObject {
    Q_OBJECT

private slots:
    // The worker pattern of the window: own thread, queued signals, deleted with its thread.
    void runs_on_its_thread_and_reports_queued() {
        // Three patterns 8 bits apart, each with and without its low bit: three groups at threshold 1.
        const quint64 patterns[] = {0, 0xFF00, 0xFF00000000};
        // Image i gets pattern i % 3 and low bit i % 2: image 7 has 0xFF00 with the bit set, so
        // 0xFF01. Each pattern lands on ten images whose hashes differ by at most one bit.
        ImageRecordList records;
        for (int i = 0; i < 30; ++i)
            records << similar_record(QStringLiteral("/f/%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                                      QString::number(i), 800, 600,
                                      hex_hash(patterns[i % 3] | quint64(i % 2)));
        // Has no hash, so it must stay out of the counts: the totals expected below are 30, not
        // 31.
        records << similar_record("/f/none.jpg", "none", 800, 600, std::nullopt);

        auto* thread = new QThread;
        auto* worker = new SimilarWorker(records, 1);
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, &SimilarWorker::run);
        // The QThread object belongs to the test's thread, so quit is queued there and runs only
        // while that thread handles events, as it does inside ended.wait().
        connect(worker, &SimilarWorker::finished, thread, &QThread::quit);
        connect(worker, &SimilarWorker::failed, thread, &QThread::quit);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);

        QList<QPair<int, int>> progress;
        QStringList log;
        GroupList result;
        QList<bool> on_gui_thread;
        connect(worker, &SimilarWorker::progress, this, [&](int current, int total) {
            progress.append({current, total});
            on_gui_thread << (QThread::currentThread() == thread->thread());
        });
        connect(worker, &SimilarWorker::log, this, [&](const QString& line) { log << line; });
        connect(worker, &SimilarWorker::finished, this, [&](const GroupList& groups) { result = groups; });
        QSignalSpy failed(worker, &SimilarWorker::failed);
        QSignalSpy ended(thread, &QThread::finished);
        thread->start();
        QVERIFY(ended.wait(10000));
        // Delivers queued signals that are still pending when the wait returns, before their
        // collected values are compared.
        QCoreApplication::processEvents();

        QCOMPARE(failed.count(), 0);
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 30}, {26, 30}, {30, 30}}));
        QVERIFY(!on_gui_thread.contains(false));
        QCOMPARE(
            log,
            (QStringList{
                QStringLiteral(
                    "Optimierte Analyse ähnlicher Bilder gestartet: 30 vergleichbare Bilder in 1 Buckets."),
                QStringLiteral("Optimierte Analyse ähnlicher Bilder abgeschlossen: 3 Gruppen gefunden."),
            }));
        QCOMPARE(result.size(), 3);
        QCOMPARE(group_paths(result).at(0).first(), QStringLiteral("/f/00.jpg"));
        for (const Group& group : std::as_const(result))
            QCOMPARE(group.size(), 10);
    }

    void keeps_its_inputs() {
        const ImageRecordList records{similar_record("/a", "a", 10, 10, hex_hash(1))};
        SimilarWorker worker(records, 4);
        QCOMPARE(worker.threshold(), 4);
        QCOMPARE(worker.records().size(), 1);
        QSignalSpy finished(&worker, &SimilarWorker::finished);
        QSignalSpy progress(&worker, &SimilarWorker::progress);
        // Without a second thread the signals reach the spies during this call, so no event loop
        // is needed.
        worker.run();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(progress.count(), 0);
        QVERIFY(finished.at(0).at(0).value<GroupList>().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimilarWorker)
#include "tst_similar_worker.moc"
