/*
 * Checks a 64-bit hash that compares neighbouring pixels: the image is reduced to 9 × 8 luminance
 * values, each row gives eight comparisons, and a bit is set where the left value is brighter than
 * the right. The bits are written as 16 hex digits, the first row in the leading pair. Tests begin
 * with images small enough to work out the bits by hand, go on to reduction and luminance, and end
 * with the normalization that brings other pixel layouts into one the hash accepts. Normalization
 * has to come first, since the hash gives nothing for an unsupported layout.
 */
#include "catalogue/dhash.h"
#include "catalogue/image_normalization.h"
#include "catalogue/luminance.h"

#include <QTest>

#include <random>

using namespace lichtsieb;

Q_DECLARE_METATYPE(QImage::Format)

namespace {

// A 9 × 8 greyscale image: the reduction is then the image itself, so every bit is known.
QImage grey_9x8(const std::function<int(int row, int col)>& value) {
    // QImage pads rows to four bytes, so nine pixels take twelve: each row is written through its
    // own scanLine().
    QImage image(9, 8, QImage::Format_Grayscale8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
            image.scanLine(r)[c] = uchar(value(r, c));
    return image;
}

} // namespace

class TestDhash : public QObject {
    Q_OBJECT

private slots:
    // Comparison c of row r lands in bit 63 - (8r + c), which the expected strings below follow.
    void known_bit_patterns_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("expected");
        QTest::newRow("uniform") << grey_9x8([](int, int) { return 90; })
                                 << QStringLiteral("0000000000000000");
        QTest::newRow("every row falls")
            << grey_9x8([](int, int c) { return 250 - c * 20; }) << QStringLiteral("ffffffffffffffff");
        QTest::newRow("every row rises")
            << grey_9x8([](int, int c) { return 10 + c * 20; }) << QStringLiteral("0000000000000000");
        QTest::newRow("only first row falls: bit 63 first")
            << grey_9x8([](int r, int c) { return r == 0 ? 200 - c : 50; })
            << QStringLiteral("ff00000000000000");
        // Row 7, comparison 6 is number 62, hence bit 1 and the value 2. The rise from column 5 to
        // 6 gives no bit.
        QTest::newRow("only second-last pair: leading zeros kept")
            << grey_9x8([](int r, int c) { return r == 7 && c == 6 ? 100 : 50; })
            << QStringLiteral("0000000000000002");
        QTest::newRow("last comparison is bit 0")
            << grey_9x8([](int r, int c) { return r == 7 && c == 8 ? 10 : 50; })
            << QStringLiteral("0000000000000001");
        // Levels run 10, 10, 20, 20 up to 50, so pairs are equal or rising; only a strict fall may
        // set a bit.
        QTest::newRow("equal neighbours give 0")
            << grey_9x8([](int, int c) { return 10 + (c / 2) * 10; }) << QStringLiteral("0000000000000000");
        QTest::newRow("column 0 brighter in row 3")
            << grey_9x8([](int r, int c) { return r == 3 && c == 0 ? 60 : 50; })
            << QStringLiteral("0000008000000000");
    }

    void known_bit_patterns() {
        QFETCH(QImage, image);
        QFETCH(QString, expected);
        QCOMPARE(compute_dhash_from_image(image), std::optional<QString>(expected));
    }

    void large_images_reduce_first_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("Grayscale8") << QImage::Format_Grayscale8;
        QTest::newRow("RGB888") << QImage::Format_RGB888;
        QTest::newRow("RGB32") << QImage::Format_RGB32;
        QTest::newRow("ARGB32") << QImage::Format_ARGB32;
        QTest::newRow("RGBA8888") << QImage::Format_RGBA8888;
    }

    void large_images_reduce_first() {
        QFETCH(QImage::Format, format);
        // 640 columns do not divide evenly by 9; a flat colour must still reduce to equal values,
        // since a fall of a single level would set a bit.
        QImage uniform(640, 480, format);
        uniform.fill(QColor(120, 60, 200));
        QCOMPARE(compute_dhash_from_image(uniform),
                 std::optional<QString>(QStringLiteral("0000000000000000")));

        // A grey ramp falling to the right falls in every row of the reduction too.
        QImage ramp(900, 600, format);
        for (int y = 0; y < ramp.height(); ++y)
            for (int x = 0; x < ramp.width(); ++x) {
                // Runs from 255 at x = 0 to 0 at x = 899. A ninth of the width, 100 pixels, falls
                // by about 28 levels, far more than rounding could hide.
                const int v = 255 - x * 255 / 899;
                ramp.setPixelColor(x, y, QColor(v, v, v));
            }
        QCOMPARE(compute_dhash_from_image(ramp), std::optional<QString>(QStringLiteral("ffffffffffffffff")));
    }

    void luminance_weights() {
        QCOMPARE(int(luminance(255, 0, 0)), 76);  // 255 × 19595 / 65536 = 76.24
        QCOMPARE(int(luminance(0, 255, 0)), 150); // 149.69
        QCOMPARE(int(luminance(0, 0, 255)), 29);  // 29.07
        QCOMPARE(int(luminance(255, 255, 255)), 255);
        // The three exact values above add up to 255, so a grey must keep its level; otherwise the
        // same grey would hash from different values in grey and colour layouts.
        for (int v = 0; v < 256; ++v)
            QCOMPARE(int(luminance(std::uint32_t(v), std::uint32_t(v), std::uint32_t(v))), v);
    }

    // Every row form of the scan against luminance() for every colour, the unused fourth byte set
    // to anything, and rows whose width is no multiple of the vector widths.
    void rgbx_rows_match_luminance_for_every_colour() {
        // Holds each green and blue pair for one red value, pixel i having green i / 256 and blue
        // i % 256; the check below recovers the colour from the index in this way.
        std::vector<std::uint8_t> row(256 * 256 * 4);
        std::vector<std::uint8_t> fast(256 * 256);
        std::vector<std::uint8_t> other(256 * 256);
        const std::vector<NamedRgbxLuminanceForm> forms = luminance_of_rgbx_forms();
        for (int r = 0; r < 256; ++r) {
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    std::uint8_t* pixel = row.data() + 4 * (g * 256 + b);
                    pixel[0] = std::uint8_t(r);
                    pixel[1] = std::uint8_t(g);
                    pixel[2] = std::uint8_t(b);
                    pixel[3] = std::uint8_t(r ^ b);
                }
            }
            // Drops 0 to 15 pixels in turn, 65536 down to 65521, so the rows end in each possible
            // remainder of a 16-pixel step.
            const int width = 256 * 256 - r % 16;
            luminance_of_rgbx(row.data(), width, fast.data());
            for (const NamedRgbxLuminanceForm& form : forms) {
                // Cleared so that pixels a form fails to write cannot pass with the previous
                // form's results.
                std::fill(other.begin(), other.end(), std::uint8_t(0));
                form.form(row.data(), width, other.data());
                for (int i = 0; i < width; ++i) {
                    const std::uint8_t want =
                        luminance(std::uint32_t(r), std::uint32_t(i / 256), std::uint32_t(i % 256));
                    if (fast[std::size_t(i)] != want || other[std::size_t(i)] != want)
                        QFAIL(qPrintable(QStringLiteral("r %1, g %2, b %3: %4 and %5 (%6) instead of %7")
                                             .arg(r)
                                             .arg(i / 256)
                                             .arg(i % 256)
                                             .arg(fast[std::size_t(i)])
                                             .arg(other[std::size_t(i)])
                                             .arg(QLatin1StringView(form.name))
                                             .arg(want)));
                }
            }
        }
    }

    void colour_enters_only_through_luminance() {
        // Left: pure green (L 150). Right: grey 150. Equal luminance, so no bit is set ...
        QImage same(18, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 18; ++x)
                same.setPixel(x, y, x < 9 ? qRgb(0, 255, 0) : qRgb(150, 150, 150));
        QCOMPARE(compute_dhash_from_image(same), std::optional<QString>(QStringLiteral("0000000000000000")));
        // ... while red (L 76) against grey 150 rises to the right and blue against black falls.
        QImage falls(9, 8, QImage::Format_RGB888);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                falls.setPixel(x, y, x == 0 ? qRgb(0, 0, 255) : qRgb(0, 0, 0));
        QCOMPARE(compute_dhash_from_image(falls), std::optional<QString>(QStringLiteral("8080808080808080")));
    }

    void alpha_is_ignored() {
        // Falling RGB with alpha rising from 0: compositing would change the result, ignoring
        // alpha must not.
        QImage image(9, 8, QImage::Format_RGBA8888);
        // Composited on black, column 0 would give 0 and column 1 about 25 (215 × 30 / 255), a
        // rise that clears the first bit of each row.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                image.setPixelColor(x, y, QColor(240 - x * 25, 240 - x * 25, 240 - x * 25, x * 30));
        QCOMPARE(compute_dhash_from_image(image), std::optional<QString>(QStringLiteral("ffffffffffffffff")));
    }

    void failures_give_absent() {
        QCOMPARE(compute_dhash_from_image(QImage()), std::optional<QString>());
        QImage indexed(9, 8, QImage::Format_Indexed8); // not a processing layout
        indexed.setColorCount(1);
        indexed.fill(0);
        QCOMPARE(compute_dhash_from_image(indexed), std::optional<QString>());
        // Eight columns allow seven comparisons a row, 56 bits instead of 64, so the size is
        // refused rather than a short hash made.
        QCOMPARE(dhash_from_reduction(LumaImage{8, 8, std::vector<std::uint8_t>(64, 0)}),
                 std::optional<QString>());
    }

    void normalization_modes_data() {
        QTest::addColumn<QImage::Format>("input");
        QTest::addColumn<QImage::Format>("expected");
        QTest::newRow("L kept") << QImage::Format_Grayscale8 << QImage::Format_Grayscale8;
        QTest::newRow("RGB888 kept") << QImage::Format_RGB888 << QImage::Format_RGB888;
        QTest::newRow("RGB32 kept") << QImage::Format_RGB32 << QImage::Format_RGB32;
        QTest::newRow("ARGB32 kept") << QImage::Format_ARGB32 << QImage::Format_ARGB32;
        QTest::newRow("RGBA8888 kept") << QImage::Format_RGBA8888 << QImage::Format_RGBA8888;
        // From here on each layout becomes RGBA8888, even RGBX8888, which already holds four bytes
        // in that order; the five above stay as they are.
        QTest::newRow("indexed") << QImage::Format_Indexed8 << QImage::Format_RGBA8888;
        QTest::newRow("mono") << QImage::Format_Mono << QImage::Format_RGBA8888;
        QTest::newRow("grey 16") << QImage::Format_Grayscale16 << QImage::Format_RGBA8888;
        QTest::newRow("RGBA 64") << QImage::Format_RGBA64 << QImage::Format_RGBA8888;
        QTest::newRow("RGBX 64") << QImage::Format_RGBX64 << QImage::Format_RGBA8888;
        QTest::newRow("premultiplied") << QImage::Format_ARGB32_Premultiplied << QImage::Format_RGBA8888;
        QTest::newRow("RGB16") << QImage::Format_RGB16 << QImage::Format_RGBA8888;
        QTest::newRow("RGBX8888") << QImage::Format_RGBX8888 << QImage::Format_RGBA8888;
        QTest::newRow("float") << QImage::Format_RGBA32FPx4 << QImage::Format_RGBA8888;
    }

    void normalization_modes() {
        QFETCH(QImage::Format, input);
        QFETCH(QImage::Format, expected);
        QImage image(13, 7, input);
        if (input == QImage::Format_Indexed8) {
            image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
            image.fill(1);
        } else if (input == QImage::Format_Mono) {
            image.fill(1);
        } else {
            image.fill(QColor(200, 100, 50));
        }
        const std::optional<QImage> processed = normalize_image_for_processing(image);
        QVERIFY(processed.has_value());
        QCOMPARE(processed->format(), expected);
        QCOMPARE(processed->size(), image.size());
        QCOMPARE(pixel_mode_of(processed->format()) != PixelMode::Other, true);
        // Ties the two functions together: whatever normalization returns must be a layout the
        // hash can read.
        QVERIFY(compute_dhash_from_image(*processed).has_value());
    }

    void transparent_palette_colour_is_kept() {
        QImage image(2, 1, QImage::Format_Indexed8);
        // The first colour is fully transparent. A detour through premultiplied alpha would turn
        // its 200, 10, 10 into zeros, and the hash, which ignores alpha, would then see black.
        image.setColorTable({qRgba(200, 10, 10, 0), qRgba(5, 6, 7, 255)});
        image.setPixel(0, 0, 0);
        image.setPixel(1, 0, 1);
        const std::optional<QImage> processed = normalize_image_for_processing(image);
        QVERIFY(processed.has_value());
        QCOMPARE(processed->format(), QImage::Format_RGBA8888);
        const uchar* p = processed->constScanLine(0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(p), 8),
                 QByteArray("\xC8\x0A\x0A\x00\x05\x06\x07\xFF", 8));
    }

    void empty_image_does_not_normalize() { QVERIFY(!normalize_image_for_processing(QImage()).has_value()); }

    // A frame handed over converts inside its own buffer and gives the pixels of the copying
    // conversion: every layout of 32 bits or more, odd widths, padded rows.
    void handed_over_frame_converts_in_its_own_buffer_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("width");
        // Four to sixteen bytes per pixel, so the four bytes of an RGBA8888 result always fit in
        // the space of the pixel they come from.
        for (const QImage::Format format :
             {QImage::Format_RGBA64, QImage::Format_RGBX64, QImage::Format_RGBA64_Premultiplied,
              QImage::Format_RGBA16FPx4, QImage::Format_RGBA32FPx4, QImage::Format_RGBA32FPx4_Premultiplied,
              QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBX8888,
              QImage::Format_A2BGR30_Premultiplied, QImage::Format_RGB30}) {
            for (const int width : {1, 37}) {
                const QByteArray name =
                    QByteArray::number(int(format)) + ", width " + QByteArray::number(width);
                QTest::newRow(name.constData()) << format << width;
            }
        }
    }

    void handed_over_frame_converts_in_its_own_buffer() {
        QFETCH(QImage::Format, format);
        QFETCH(int, width);
        QImage image(width, 9, format);
        std::mt19937 random(7);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelColor(
                    x, y,
                    QColor::fromRgba64(QRgba64::fromRgba64(random() & 0xffff, random() & 0xffff,
                                                           random() & 0xffff, random() & 0xffff)));
        // Converted before the frame is handed over, as the pixels may be overwritten after the
        // move. The result has its own buffer, so image stays the sole owner of its data.
        const QImage copying = image.convertToFormat(QImage::Format_RGBA8888);
        // constBits() does not detach, so this is the address of the very buffer about to be
        // handed over; finding it again in the result shows that no second one was made.
        const uchar* frame = image.constBits();
        const std::optional<QImage> processed = normalize_image_for_processing(std::move(image));
        QVERIFY(processed.has_value());
        QCOMPARE(processed->format(), QImage::Format_RGBA8888);
        QCOMPARE(processed->size(), copying.size());
        QCOMPARE(processed->constBits(), frame);
        // Rows are compared one by one over width * 4 bytes: the reused buffer may keep the wide
        // row step of its source, such as 296 bytes for 37 pixels of RGBA64, against 148 in the
        // copy.
        for (int y = 0; y < copying.height(); ++y)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(processed->constScanLine(y)), width * 4),
                     QByteArray(reinterpret_cast<const char*>(copying.constScanLine(y)), width * 4));
    }
};

QTEST_GUILESS_MAIN(TestDhash)
#include "tst_dhash.moc"
