/*
 * Checks that decoding memory is granted in arrival order within a capacity, and that opening and
 * analysing real image files books at least the memory expected of each format. The first tests
 * give a local budget to helper threads and poll its counters until a thread is seen waiting or
 * served. The later ones work on the process-wide budgets for frames and file bytes, which outlive
 * a single test, so nothing may stay reserved and a changed capacity is put back. Frame figures
 * come from the peak recorded while one file is opened and summarized.
 */
#include "catalogue/build_record.h"
#include "catalogue/decode_memory_budget.h"
#include "catalogue/image_file.h"
#include "catalogue/jpeg_stream_decoder.h"
#include "image_fixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace lichtsieb;

namespace {

// A thread that takes one reservation and holds it until told to let go.
class Holder {
public:
    // The thread starts at once and does any waiting in acquire() itself, so the test goes on. It
    // keeps a reference to the budget, which must therefore be declared before the Holder.
    Holder(DecodeMemoryBudget& budget, std::int64_t bytes)
        : thread_([this, &budget, bytes] {
            DecodeMemoryBudget::Reservation reservation = budget.acquire(bytes);
            got_ = reservation.bytes();
            while (!let_go_.load())
                std::this_thread::yield();
        }) {}
    ~Holder() {
        let_go_ = true;
        thread_.join();
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Bytes granted; -1 while still waiting.
    std::int64_t got() const { return got_.load(); }
    void let_go() { let_go_ = true; }

private:
    std::atomic<std::int64_t> got_{-1};
    std::atomic<bool> let_go_{false};
    // Declared last because members are built in this order: the thread uses both atomics as soon
    // as it runs.
    std::thread thread_;
};

} // namespace

class TestDecodeMemoryBudget : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The peak that one opening and analysis of `file` reserves in the frame budget; -1 when
    // it fails, -2 when anything stays reserved afterwards.
    static std::int64_t reserved_by_summary(const QString& file,
                                            JpegDecoding mode = JpegDecoding::Streaming) {
        DecodeMemoryBudget& budget = DecodeMemoryBudget::shared();
        budget.reset_peaks();
        {
            // The image dies with this scope; whatever it still held would otherwise count as left
            // over in the check below.
            const std::unique_ptr<ImageFile> image = ImageFile::open(file);
            if (!image || !image->summarize(mode))
                return -1;
        }
        // Both budgets must be empty again, but only the frame budget's peak is returned: the
        // bytes of the file itself do not enter the result.
        if (budget.reserved() != 0 || DecodeMemoryBudget::shared_file_bytes().reserved() != 0)
            return -2;
        return budget.peak_reserved();
    }

    // Reads how many bytes this process has got from read calls, cached files included, over all
    // its threads. Systems without this file give -1.
    static qint64 bytes_read_by_process() {
        QFile counters(QStringLiteral("/proc/self/io"));
        if (!counters.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : counters.readAll().split('\n')) {
            if (line.startsWith("rchar: "))
                return line.mid(7).toLongLong();
        }
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prepare_image_analysis();
    }

    // With 60 of 100 held, another 60 would make 120 and has to wait, while 10 would make 70.
    void waiters_are_served_in_arrival_order() {
        DecodeMemoryBudget budget(100);
        DecodeMemoryBudget::Reservation first = budget.acquire(60);
        QCOMPARE(first.bytes(), 60);
        Holder large(budget, 60);
        // Seeing the large request queued before the small thread starts fixes the order of
        // arrival.
        QTRY_COMPARE(budget.waiting(), 1);
        // Would fit beside the first, but the large one came earlier.
        Holder small(budget, 10);
        // Only once both are queued does -1 mean held back rather than not yet started.
        QTRY_COMPARE(budget.waiting(), 2);
        QCOMPARE(large.got(), -1);
        QCOMPARE(small.got(), -1);

        first.release();
        QTRY_COMPARE(large.got(), 60);
        QTRY_COMPARE(small.got(), 10);
        QCOMPARE(budget.reserved(), 70);
        QCOMPARE(budget.peak_holders(), 2);
        large.let_go();
        small.let_go();
        QTRY_COMPARE(budget.reserved(), 0);
    }

    // A request above the capacity is cut down to it, 5000 to 100, instead of waiting for room
    // that cannot come. It then fills the budget, so even one byte has to queue.
    void oversized_request_runs_alone() {
        DecodeMemoryBudget budget(100);
        DecodeMemoryBudget::Reservation whole = budget.acquire(5000);
        QCOMPARE(whole.bytes(), 100);
        Holder next(budget, 1);
        QTRY_COMPARE(budget.waiting(), 1);
        QCOMPARE(next.got(), -1);
        whole = DecodeMemoryBudget::Reservation(); // a moved-over reservation gives its bytes back
        QTRY_COMPARE(next.got(), 1);
    }

    void nothing_to_reserve_never_waits() {
        DecodeMemoryBudget budget(10);
        DecodeMemoryBudget::Reservation full = budget.acquire(10);
        // Asked for on the test's own thread while the budget is full: a wait here would never
        // end, as nobody else could release.
        const DecodeMemoryBudget::Reservation none = budget.acquire(0);
        QCOMPARE(none.bytes(), 0);
        QCOMPARE(budget.reserved(), 10);
        DecodeMemoryBudget::Reservation moved = std::move(full);
        QCOMPARE(full.bytes(), 0);
        full.release(); // moved from: gives back nothing
        QCOMPARE(budget.reserved(), 10);
        moved.release();
        moved.release();
        QCOMPARE(budget.reserved(), 0);
    }

    void larger_capacity_lets_waiters_in() {
        DecodeMemoryBudget budget(50);
        const DecodeMemoryBudget::Reservation held = budget.acquire(50);
        Holder waiter(budget, 40);
        QTRY_COMPARE(budget.waiting(), 1);
        // Nothing is released here, so the change itself has to wake the waiter: 50 + 40 = 90 now
        // fits.
        budget.set_capacity(100);
        QTRY_COMPARE(waiter.got(), 40);
    }

    void default_capacity_is_a_share_of_memory() {
        QVERIFY(DecodeMemoryBudget::default_capacity() >= std::int64_t(1) << 30);
        QCOMPARE(DecodeMemoryBudget::shared().capacity(), DecodeMemoryBudget::default_capacity());
        QVERIFY(DecodeMemoryBudget::default_file_bytes_capacity() >= std::int64_t(1) << 29);
        QCOMPARE(DecodeMemoryBudget::shared_file_bytes().capacity(),
                 DecodeMemoryBudget::default_file_bytes_capacity());
    }

    // The file's bytes are reserved before the file is read and for as long as they are held.
    void opening_reserves_the_file_before_reading_it() {
        const QString file = path(QStringLiteral("bytes.png"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(700, 500), file, "png"));
        const qint64 size = QFileInfo(file).size();
        DecodeMemoryBudget& bytes = DecodeMemoryBudget::shared_file_bytes();
        {
            const std::unique_ptr<ImageFile> image = ImageFile::open(file);
            QVERIFY(image);
            QCOMPARE(bytes.reserved(), size);
        }
        QCOMPARE(bytes.reserved(), 0);

        if (bytes_read_by_process() < 0)
            QSKIP("the system does not count the bytes a process reads");
        const std::int64_t capacity = bytes.capacity();
        // Shrunk to the file's size and then taken whole, the budget leaves no room, so the open
        // below has to queue.
        bytes.set_capacity(size);
        DecodeMemoryBudget::Reservation full = bytes.acquire(size);
        std::atomic<bool> opened{false};
        const qint64 before = bytes_read_by_process();
        std::thread reader([&] { opened = ImageFile::open(file) != nullptr; });
        QTRY_COMPARE(bytes.waiting(), 1);
        const qint64 read_while_waiting = bytes_read_by_process() - before;
        full.release();
        reader.join();
        bytes.set_capacity(capacity);
        // These checks follow the join and the restored capacity because a failing QVERIFY leaves
        // the function at once.
        QVERIFY(opened.load());
        // The counter also covers other reads in the process, such as that of the counters
        // themselves, so the limit is half the file and not zero.
        QVERIFY2(read_while_waiting < size / 2, qPrintable(QString::number(read_while_waiting)));
    }

    // Each full-frame decode reserves at least its frame (and its conversion) for its duration.
    void full_frame_decodes_reserve_their_frame_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QImage::Format>("layout");
        QTest::addColumn<int>("bytes_per_pixel");
        QTest::newRow("png 32-bit") << QStringLiteral("frame.png") << QByteArray("png")
                                    << QImage::Format_ARGB32 << 4;
        // Twelve bytes per pixel are eight for the 16-bit RGBA frame and four for its 32-bit
        // conversion, so 600 × 400 pixels need at least 2,880,000.
        QTest::newRow("png 16-bit, converted")
            << QStringLiteral("frame16.png") << QByteArray("png") << QImage::Format_RGBA64 << 12;
        QTest::newRow("tiff") << QStringLiteral("frame.tif") << QByteArray("tiff") << QImage::Format_RGB32
                              << 4;
        QTest::newRow("webp") << QStringLiteral("frame.webp") << QByteArray("webp") << QImage::Format_RGB32
                              << 4;
    }
    void full_frame_decodes_reserve_their_frame() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QImage::Format, layout);
        QFETCH(int, bytes_per_pixel);
        const QString file = path(name);
        QVERIFY(
            fixtures::save_image(fixtures::patterned_image(600, 400).convertToFormat(layout), file, format));
        const std::int64_t reserved = reserved_by_summary(file);
        QVERIFY2(reserved >= std::int64_t(600) * 400 * bytes_per_pixel,
                 qPrintable(QString::number(reserved)));
    }

    void progressive_jpeg_reserves_its_coefficients() {
        const QString baseline = path(QStringLiteral("baseline.jpg"));
        const QString progressive = path(QStringLiteral("progressive.jpg"));
        const QImage picture = fixtures::patterned_image(640, 480);
        QVERIFY(fixtures::save_image(picture, baseline, "jpeg", 90));
        QVERIFY(fixtures::save_image(picture, progressive, "jpeg", 90, true));
        QCOMPARE(reserved_by_summary(baseline), 0); // decoded a band of rows at a time
        // At least the luminance component's coefficients, two bytes per pixel.
        QVERIFY(reserved_by_summary(progressive) >= std::int64_t(640) * 480 * 2);
        // The same baseline file now needs a whole frame: the mode decides, raising the figure
        // from 0 to at least 1,228,800 bytes.
        QVERIFY(reserved_by_summary(baseline, JpegDecoding::FullFrame) >= std::int64_t(640) * 480 * 4);
    }

    void heif_decode_reserves_its_planes() {
        if (!fixtures::tool_available(QStringLiteral("heif-enc")))
            QSKIP("heif-enc (libheif-examples) is not installed");
        const QString source = path(QStringLiteral("heif-source.png"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(256, 192), source, "png"));
        const QString file = path(QStringLiteral("budget.heic"));
        QVERIFY(fixtures::run_tool(QStringLiteral("heif-enc"), {source, QStringLiteral("-o"), file}));
        // At least 393,216 bytes for 256 × 192 pixels; the helper's two failure values are
        // negative and so fail this too.
        QVERIFY(reserved_by_summary(file) >= std::int64_t(256) * 192 * 8);
    }
};

QTEST_GUILESS_MAIN(TestDecodeMemoryBudget)
#include "tst_decode_memory_budget.moc"
