/*
 * Checks that the dhash reductions worked out for the turned and mirrored forms of an image, from
 * the rows of the upright frame alone, equal those of a frame that Qt really turned. The helper
 * that makes such frames is the yardstick, so one test pins it with a single marked pixel before
 * the others can be believed. The comparison then climbs from in-memory images through a streamed
 * JPEG to the record built for a file on disk. The last tests cover a file that yields no hash and
 * the text form in which the hashes are stored and read back.
 */
#include "catalogue/build_record.h"
#include "catalogue/dhash.h"
#include "catalogue/image_file.h"
#include "catalogue/orientation.h"
#include "catalogue/orientation_reduction.h"

#include "image_fixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

using namespace lichtsieb;

Q_DECLARE_METATYPE(QImage)

namespace {

// The frame as an editor would turn or mirror it, through Qt's own transformations.
QImage turned(const QImage& image, Orientation orientation) {
    switch (orientation) {
    case Orientation::Upright:
        return image;
    case Orientation::Turned90:
        return image.transformed(QTransform().rotate(90));
    case Orientation::Turned180:
        return image.transformed(QTransform().rotate(180));
    case Orientation::Turned270:
        return image.transformed(QTransform().rotate(270));
    case Orientation::Mirrored:
        return image.mirrored(true, false);
    case Orientation::Flipped:
        return image.mirrored(false, true);
    case Orientation::Transposed:
        // The order of the two steps matters: turning by 90° and then mirroring keeps the top left
        // pixel in its corner, while mirroring first and then turning would give the Transversed
        // frame instead.
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case Orientation::Transversed:
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    }
    // Reached only by a value outside the eight cases above; the result is then a null image.
    return {};
}

// Gives 0 for an absent hash and also for text that does not parse as hexadecimal, so a 0 from
// here does not prove that a hash was present.
std::uint64_t hash_bits(const std::optional<QString>& text) {
    return text ? text->toULongLong(nullptr, 16) : 0;
}

} // namespace

class TestOrientationHashes : public QObject {
    Q_OBJECT

private slots:
    // Pins what the names mean: a turn by 90° is clockwise, a mirroring swaps left and right.
    void the_turns_of_the_test_are_the_named_ones() {
        // The frame is deliberately not square and the marked pixel sits in a corner, so each
        // orientation puts it somewhere telling. Turned90 makes the 3 x 2 frame 2 x 3 and moves
        // (0, 0) to (1, 0); Turned270 moves it to (0, 2), and the mirroring that completes
        // Transversed carries it on to (1, 2).
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Turned90).pixel(1, 0), qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Turned270).pixel(0, 2), qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Mirrored).pixel(2, 0), qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Flipped).pixel(0, 1), qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Transposed).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(turned(image, Orientation::Transversed).pixel(1, 2), qRgb(255, 0, 0));
    }

    // Every size class of the resampling: reductions on both axes, an axis left as it is (9 or 8
    // wide or high, where the pass is skipped), enlargements, one pixel, odd sizes.
    void each_hash_is_the_dhash_of_the_turned_frame_data() {
        QTest::addColumn<QImage>("image");
        QTest::newRow("landscape photo size") << fixtures::patterned_image(640, 480, 3);
        QTest::newRow("portrait, odd sizes") << fixtures::patterned_image(301, 517, 5);
        QTest::newRow("9 x 8: no pass upright") << fixtures::patterned_image(9, 8, 7);
        // Turned by 90° or 270° this becomes 9 x 8, so here the orientations that swap the axes
        // meet the skipped passes, while the upright frame needs both.
        QTest::newRow("8 x 9: no pass turned") << fixtures::patterned_image(8, 9, 11);
        QTest::newRow("9 wide, tall") << fixtures::patterned_image(9, 200, 13);
        QTest::newRow("enlarged on both axes") << fixtures::patterned_image(5, 3, 17);
        QTest::newRow("one pixel") << fixtures::patterned_image(1, 1, 19);
        QTest::newRow("a long strip") << fixtures::patterned_image(2000, 3, 23);
        QTest::newRow("greyscale") << fixtures::patterned_image(123, 77, 29).convertToFormat(
                                          QImage::Format_Grayscale8);
    }

    // Works in two stages: the available column forms must agree with the reductions of the
    // greyscale image, then the reductions of the original image must match frames turned by Qt.
    // The first stage alone would only show that the forms agree with each other.
    void each_hash_is_the_dhash_of_the_turned_frame() {
        QFETCH(QImage, image);
        const DhashReductions reductions = dhash_reductions_of_image(image, true);
        QVERIFY(reductions.others);
        // Every form of the column sums this processor runs gives the same reductions, whether
        // the passes of symmetric taps are made or their upright results reversed.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        // Filled once and handed to finish() of every combination below, so all its rows have to
        // be pushed before the loops start; a StreamingLanczos short of rows yields an empty
        // result.
        StreamingLanczos upright(grey.width(), grey.height(), DHASH_COLUMNS, DHASH_ROWS);
        for (int y = 0; y < grey.height(); ++y)
            upright.push_row(grey.constScanLine(y));
        const std::optional<OrientationReductions> expected = dhash_reductions_of_image(grey, true).others;
        QVERIFY(expected);
        for (const TapSymmetry symmetry : {TapSymmetry::Used, TapSymmetry::Ignored}) {
            for (const ColumnForm form : {ColumnForm::Portable, ColumnForm::Sse2, ColumnForm::Avx2}) {
                // A form the processor lacks is passed over silently, so a pass on such a machine
                // says nothing about that form.
                if (!column_form_available(form))
                    continue;
                StreamingOrientations turned_rows(grey.width(), grey.height(), DHASH_COLUMNS, DHASH_ROWS, form,
                                                  symmetry);
                for (int y = 0; y < grey.height(); ++y)
                    turned_rows.push_row(grey.constScanLine(y));
                const std::optional<OrientationReductions> others = turned_rows.finish(upright);
                QVERIFY(others);
                const QString way = QStringLiteral("form %1, symmetry %2").arg(int(form)).arg(int(symmetry));
                for (std::size_t k = 0; k < others->size(); ++k)
                    QVERIFY2((*others)[k].pixels == (*expected)[k].pixels, qPrintable(way));
            }
        }
        QCOMPARE(dhash_from_reduction(reductions.upright), compute_dhash_from_image(image));
        for (const Orientation orientation : OTHER_ORIENTATIONS) {
            const QImage frame = turned(image, orientation);
            // Guards the yardstick itself: for an orientation that swaps the axes, 640 x 480 has
            // to come back as 480 x 640 before its reduction is worth comparing.
            QCOMPARE(frame.size(), swaps_axes(orientation) ? image.size().transposed() : image.size());
            const LumaImage& ours = (*reductions.others)[std::size_t(other_orientation_index(orientation))];
            const LumaImage reference = dhash_reduction_of_image(frame);
            // The samples are compared as well as the hash, because a dhash keeps only how
            // neighbouring samples compare and can hide small differences between reductions.
            QVERIFY2(ours.pixels == reference.pixels, qPrintable(QString::number(int(orientation))));
            QCOMPARE(dhash_from_reduction(ours), compute_dhash_from_image(frame));
        }
    }

    // The streamed JPEG path feeds the same rows as the full decode: same hashes.
    void a_jpeg_streamed_gives_the_hashes_of_its_full_decode() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bild.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(800, 600, 31), path, "jpeg", 90));
        const std::unique_ptr<ImageFile> file = ImageFile::open(path);
        QVERIFY(file);
        const std::optional<PixelSummary> streamed = file->summarize(JpegDecoding::Streaming, true);
        const std::optional<PixelSummary> full = file->summarize(JpegDecoding::FullFrame, true);
        QVERIFY(streamed && full && streamed->oriented && full->oriented);
        // JPEG is lossy, so the reference has to be turned from the decoded file; the pattern that
        // was saved no longer has exactly these pixels.
        const QImage decoded = file->decode().convertToFormat(QImage::Format_RGB32);
        for (const Orientation orientation : OTHER_ORIENTATIONS) {
            const std::size_t at = std::size_t(other_orientation_index(orientation));
            QVERIFY((*streamed->oriented)[at].pixels == (*full->oriented)[at].pixels);
            QCOMPARE(dhash_from_reduction((*streamed->oriented)[at]),
                     compute_dhash_from_image(turned(decoded, orientation)));
        }
        QVERIFY(!file->summarize(JpegDecoding::Streaming, false)->oriented);
    }

    // The record of a scan with the setting: the same record as without it, plus the hashes of
    // the turned frames; a copy saved turned finds its own hash among them.
    void record_with_orientations_keeps_every_other_field() {
        QTemporaryDir dir;
        const QImage image = fixtures::patterned_image(400, 300, 37);
        const QString path = dir.filePath(QStringLiteral("gerade.png"));
        const QString turned_path = dir.filePath(QStringLiteral("gedreht.png"));
        QVERIFY(fixtures::save_image(image, path, "png"));
        // PNG is lossless, so the turned copy holds exactly the turned pixels and its hash can be
        // required to be equal, not merely close.
        QVERIFY(fixtures::save_image(turned(image, Orientation::Turned90), turned_path, "png"));

        const ImageRecord plain = build_record(path);
        const ImageRecord with = build_record(path, RecordOptions{true});
        QVERIFY(!plain.orientation_dhashes);
        QCOMPARE(with.dhash, plain.dhash);
        QCOMPARE(with.width, plain.width);
        QCOMPARE(with.height, plain.height);
        QCOMPARE(with.sha256, plain.sha256);
        QVERIFY(with.orientation_dhashes);
        // Built without the option: the copy's ordinary upright hash is what must appear in the
        // Turned90 place of the first record.
        const ImageRecord copy = build_record(turned_path);
        QCOMPARE((*with.orientation_dhashes)[std::size_t(other_orientation_index(Orientation::Turned90))],
                 hash_bits(copy.dhash));
    }

    // A failed decode still gives a record, and asking for orientations adds none when there is no
    // upright dhash.
    void files_without_a_dhash_get_no_orientations() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kaputt.jpg"));
        QVERIFY(fixtures::write_file(path, "kein Bild"));
        const ImageRecord record = build_record(path, RecordOptions{true});
        QVERIFY(!record.dhash);
        QVERIFY(!record.orientation_dhashes);
    }

    void stored_form_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // Seven hashes of 16 hexadecimal digits each make 112.
        QTest::newRow("112 digits") << QByteArray(112, 'a') << true;
        QTest::newRow("one short") << QByteArray(111, 'a') << false;
        QTest::newRow("one long") << QByteArray(113, 'a') << false;
        QTest::newRow("upper case") << QByteArray(112, 'A') << false;
        QTest::newRow("not hex") << (QByteArray(111, '0') + 'g') << false;
        // The length is right, so only the last byte can cause the rejection; where char is signed
        // it is negative, which a digit check has to cope with.
        QTest::newRow("a byte above 0x7f") << (QByteArray(111, '0') + '\xe4') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void stored_form() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(parse_orientation_hashes(QByteArrayView(text)).has_value(), valid);
        // Values at the edges of 64 bits: zero, all bits set, the top bit alone, and small numbers
        // that need leading zeros, such as 42 stored as 000000000000002a.
        const OrientationHashes hashes{1, 0xffffffffffffffffULL, 0x0123456789abcdefULL, 0, 42, 7, 1ULL << 63};
        const QString form = orientation_hashes_text(hashes);
        QCOMPARE(form.size(), ORIENTATION_HASHES_HEX_DIGITS);
        // Fixes the order of the hashes and the most significant digit first, which the round trip
        // below could not notice if writing and reading were changed together.
        QVERIFY(form.startsWith(QStringLiteral("0000000000000001ffffffffffffffff0123456789abcdef")));
        QCOMPARE(parse_orientation_hashes(QStringView(form)), std::optional<OrientationHashes>(hashes));
    }
};

QTEST_GUILESS_MAIN(TestOrientationHashes)
#include "tst_orientation_hashes.moc"
