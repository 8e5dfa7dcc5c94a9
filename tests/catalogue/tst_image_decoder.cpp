/*
 * Exercises image decoding end to end: fixtures are written by Qt, libtiff or command-line
 * encoders, then opened through ImageFile or build_record and compared with the picture they came
 * from. The usual check is that the hash of a file's reduction equals the hash computed directly
 * from the pixels in memory. JPEG has two paths, streaming and full frame, and the tests hold them
 * to identical results on sound and damaged input. The files go into one temporary directory
 * shared by the tests, so file names must not clash where both contents matter. Tests that need an
 * external tool or the proc file system skip themselves when it is absent.
 */
#include "catalogue/build_record.h"
#include "catalogue/dhash.h"
#include "catalogue/image_file.h"
#include "catalogue/image_normalization.h"
#include "catalogue/jpeg_markers.h"
#include "catalogue/jpeg_stream_decoder.h"
#include "catalogue/tiff_decoder.h"
#include "image_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace lichtsieb;

namespace {

using fixtures::png_chunk;

// A PNG whose header claims the given size; the image data covers only a sliver of it, which
// does not matter because the size is judged from the header.
QByteArray png_header_claiming(quint32 width, quint32 height) {
    // PNG stores numbers big-endian, so the shifts run from 24 down to 0: a width of 13377, which
    // is 0x3441, becomes the bytes 00 00 34 41.
    QByteArray ihdr;
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    // The explicit length 5 is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    ihdr.append("\x08\x02\x00\x00\x00", 5);                         // 8-bit RGB
    // qCompress puts a four-byte uncompressed length before the zlib stream; PNG expects the bare
    // stream, so mid(4) drops that prefix.
    const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4); // zlib stream without Qt's length
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", {});
}

// Rewrites the frame size in the first SOF marker of a JPEG.
QByteArray with_jpeg_size(QByteArray jpeg, int width, int height) {
    // The search starts at 2 to step over the start-of-image marker. The bound i + 9 < size keeps
    // the furthest write, at i + 8, inside the array.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const quint8 m = quint8(jpeg[i + 1]);
        if (quint8(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            // After the two marker bytes come a two-byte segment length and one precision byte, so
            // the height starts at i + 5 and the width follows at i + 7. Both are 16-bit
            // big-endian: a height of 13378 is written as 0x34 0x42. Sizes above 65535 do not fit.
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xff);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xff);
            return jpeg;
        }
    }
    // An empty array means that no frame marker was found; the caller must check for it before
    // using the result.
    return {};
}

// How a TIFF fixture stores its samples.
struct TiffWriting {
    // Must be a multiple of 8, since write_tiff derives the bytes per sample as bits / 8. Its fill
    // step handles 8, 16 and 32.
    int bits = 8;
    int sample_format = SAMPLEFORMAT_UINT;
    int photometric = PHOTOMETRIC_RGB;
    int samples = 3;
    int extra = -1; // the one extra sample's meaning, or none
    bool tiled = false;
    // When set, each channel is written as a plane of its own, so write_tiff makes one pass per
    // sample instead of a single interleaved pass.
    bool separate_planes = false;
    bool big_endian = false;
    int compression = COMPRESSION_NONE;
};

using SampleAt = std::function<double(int x, int y, int channel)>;

// The index counts samples, not bytes: index 5 with a 16-bit type fills bytes 10 and 11. The value
// must fit T, because the conversion from double drops the fraction and does not clamp. Copying
// with memcpy avoids any demand on the alignment of the byte buffer.
template <typename T>
void put_sample(std::vector<std::uint8_t>& buffer, size_t index, double value) {
    const T sample = T(value);
    std::memcpy(buffer.data() + index * sizeof(T), &sample, sizeof(T));
}

// Writes a TIFF through libtiff itself, which Qt's writer cannot do for these layouts.
bool write_tiff(const QString& path, const TiffWriting& how, int width, int height, const SampleAt& sample_at,
                const char* model = nullptr) {
    // The letters b and l fix the byte order of the file regardless of the machine. Samples are
    // still handed over in the machine's own order, and libtiff swaps them where the two differ.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), how.big_endian ? "wb" : "wl");
    if (!tiff)
        return false;
    // TIFFSetField takes variable arguments, so the compiler cannot convert them. Each cast gives
    // the type that libtiff reads for that tag: 32 bits for the dimensions, 16 bits for the
    // descriptive tags below.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(how.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, std::uint16_t(how.sample_format));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(how.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(how.photometric));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(how.compression));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 std::uint16_t(how.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    // This tag takes a count and a pointer to the meanings. With -1 it is left out altogether,
    // which differs from writing an extra sample of unspecified meaning, whose value is 0.
    if (how.extra >= 0) {
        const std::uint16_t extra[1] = {std::uint16_t(how.extra)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), extra);
    }
    // The camera model is optional; tiff_with_32_bit_grey sets it to prove that metadata is still
    // read from files with unusual samples.
    if (model)
        TIFFSetField(tiff, TIFFTAG_MODEL, model);
    // TIFF requires tile sides to be multiples of 16, so this is the smallest tile allowed and
    // gives even small pictures many of them.
    constexpr int TILE = 16;
    if (how.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(TILE));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(TILE));
    } else {
        // Seven rows per strip split the fixtures into several strips, and a height of 93 ends in
        // a short one: 13 strips of 7 rows, then 2 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(7));
    }
    // An interleaved RGBA file is one pass with 4 samples per pixel; a planar one is 4 passes with
    // 1 sample per pixel. The product is the number of samples either way.
    const int planes = how.separate_planes ? how.samples : 1;
    const int per_pixel = how.separate_planes ? 1 : how.samples;
    const size_t sample_bytes = size_t(how.bits / 8);
    // Builds the uncompressed contents of one tile or one row, whose top left pixel is (x0, y0) in
    // the picture. The buffer is reused between calls, so it has to be resized and cleared each
    // time.
    const auto fill = [&](std::vector<std::uint8_t>& buffer, int x0, int y0, int columns, int rows,
                          int plane) {
        // For an interleaved 8-bit RGBA tile this is 16 × 16 × 4 × 1 = 1024 bytes; for one 16-bit
        // plane it is 16 × 16 × 1 × 2 = 512.
        buffer.assign(size_t(columns) * size_t(rows) * size_t(per_pixel) * sample_bytes, 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                for (int c = 0; c < per_pixel; ++c) {
                    // In planar files c is always 0, so the channel has to come from the plane
                    // being written.
                    const int channel = how.separate_planes ? plane : c;
                    // Tiles on the right and bottom edges reach past the picture. At a width of
                    // 157 the last tile covers columns 144 to 159, and columns 157 to 159 get
                    // zeros. Without this test sample_at would read beyond the source's scan line.
                    const bool inside = x0 + x < width && y0 + y < height;
                    const double value = inside ? sample_at(x0 + x, y0 + y, channel) : 0.0;
                    // The position counted in samples within this buffer: in an RGBA tile, x = 2,
                    // y = 1, c = 3 gives (16 + 2) × 4 + 3 = 75.
                    const size_t index =
                        (size_t(y) * size_t(columns) + size_t(x)) * size_t(per_pixel) + size_t(c);
                    // The float test must come first, because 32-bit floats and 32-bit integers
                    // share the same width and the later branches look at the width. Floats are
                    // therefore written as 32-bit whatever bits says.
                    if (how.sample_format == SAMPLEFORMAT_IEEEFP)
                        put_sample<float>(buffer, index, value);
                    else if (how.bits == 8)
                        put_sample<std::uint8_t>(buffer, index, value);
                    else if (how.bits == 16)
                        put_sample<std::uint16_t>(buffer, index, value);
                    else if (how.sample_format == SAMPLEFORMAT_INT)
                        put_sample<std::int32_t>(buffer, index, value);
                    else
                        put_sample<std::uint32_t>(buffer, index, value);
                }
    };
    // The first failed write ends all the loops through this flag, rather than by returning, so
    // that the file is still closed below.
    bool written = true;
    std::vector<std::uint8_t> buffer;
    // Planes form the outer loop so that the rows within each plane are written in order, which
    // libtiff's scanline writer needs for compressed strips.
    for (int plane = 0; plane < planes && written; ++plane) {
        if (how.tiled) {
            // Steps through tile origins, so a picture of 157 × 93 takes 10 × 6 tiles per plane.
            // The zero passed to the write is the depth coordinate, unused for flat images.
            for (int y = 0; y < height && written; y += TILE)
                for (int x = 0; x < width && written; x += TILE) {
                    fill(buffer, x, y, TILE, TILE, plane);
                    written = TIFFWriteTile(tiff, buffer.data(), std::uint32_t(x), std::uint32_t(y), 0,
                                            std::uint16_t(plane)) >= 0;
                }
        } else {
            for (int y = 0; y < height && written; ++y) {
                fill(buffer, 0, y, width, 1, plane);
                written = TIFFWriteScanline(tiff, buffer.data(), std::uint32_t(y), std::uint16_t(plane)) >= 0;
            }
        }
    }
    // Closing flushes the last strip and writes the directory that describes the image, so the
    // file cannot be read before this call.
    TIFFClose(tiff);
    return written;
}

// A straight RGBA picture whose left third is fully transparent: colour there that a reader
// lost to premultiplication would change the hash.
QImage straight_rgba_picture(int width, int height) {
    // RGBA8888 keeps the bytes in the order R, G, B, A on every machine, so the alpha byte is at 4
    // * x + 3. The alpha is set after the conversion, which leaves the colour bytes as they were.
    QImage image = fixtures::patterned_image(width, height, 5).convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        // With a width of 157 the columns 0 to 51 get alpha 0. From column 52 on the alpha varies
        // with x: column 52 gets 364 & 0xff = 108.
        for (int x = 0; x < width; ++x)
            line[4 * x + 3] = x < width / 3 ? 0 : uchar((x * 7) & 0xff);
    }
    return image;
}

// A greyscale picture that uses the whole range 0…255, so that stretching its samples back
// gives exactly these levels.
QImage full_range_grey(int width, int height) {
    QImage grey = fixtures::patterned_image(width, height, 9).convertToFormat(QImage::Format_Grayscale8);
    // These two pixels pin the lowest and highest level. If the pattern covered only 10 to 240,
    // say, a reader that stretches the range would return other levels than those in this image.
    // The width must be at least 2.
    grey.scanLine(0)[0] = 0;
    grey.scanLine(0)[1] = 255;
    return grey;
}

// An empty result stands both for bytes that could not be opened and for pixels that could not be
// summarized; callers cannot tell the two apart.
std::optional<PixelSummary> summarize_bytes(const QByteArray& bytes,
                                            JpegDecoding mode = JpegDecoding::Streaming) {
    const std::unique_ptr<ImageFile> file = ImageFile::open_bytes(bytes);
    if (!file)
        return std::nullopt;
    return file->summarize(mode);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot named with the
// suffix _data to supply the rows of its test. Helpers such as path() must stay outside the slots
// section, or they would be taken for tests.
class TestImageDecoder : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and removed together with its contents when the test object is
    // destroyed.
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Qt Test calls this once before the other slots; if a check in it fails, the remaining tests
    // do not run.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prepare_image_analysis();
    }

    // The layout column is what the picture is converted to before saving, which steers the
    // encoder towards greyscale, 16-bit or alpha output within the same file format.
    void lossless_formats_keep_the_hash_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QImage::Format>("layout"); // of the picture written
        QTest::addColumn<ImageFormat>("expected");
        QTest::newRow("png") << QByteArray("png") << QImage::Format_RGB32 << ImageFormat::Png;
        QTest::newRow("png greyscale") << QByteArray("png") << QImage::Format_Grayscale8 << ImageFormat::Png;
        QTest::newRow("png 16 bit") << QByteArray("png") << QImage::Format_RGBX64 << ImageFormat::Png;
        QTest::newRow("png 16 bit grey")
            << QByteArray("png") << QImage::Format_Grayscale16 << ImageFormat::Png;
        QTest::newRow("png with alpha") << QByteArray("png") << QImage::Format_ARGB32 << ImageFormat::Png;
        QTest::newRow("bmp") << QByteArray("bmp") << QImage::Format_RGB32 << ImageFormat::Bmp;
        QTest::newRow("tiff") << QByteArray("tiff") << QImage::Format_RGB32 << ImageFormat::Tiff;
        QTest::newRow("tiff 16 bit") << QByteArray("tiff") << QImage::Format_RGBX64 << ImageFormat::Tiff;
        QTest::newRow("tiff with alpha") << QByteArray("tiff") << QImage::Format_ARGB32 << ImageFormat::Tiff;
    }

    // Saves a picture, reads it back and expects the hash of the source in memory. Since these
    // formats lose nothing, the hashes must be equal, not just close; a difference points to a
    // change of colour, alpha or depth on the way.
    void lossless_formats_keep_the_hash() {
        QFETCH(QByteArray, format);
        QFETCH(QImage::Format, layout);
        QFETCH(ImageFormat, expected);
        QImage source = fixtures::patterned_image(157, 93, 5).convertToFormat(layout);
        // The converted picture is opaque, so the alpha row would test nothing without this step.
        // The mask keeps the colour bits and replaces the top byte; the left third becomes fully
        // transparent but keeps its colour.
        if (layout == QImage::Format_ARGB32) {
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    source.setPixel(x, y,
                                    (source.pixel(x, y) & 0x00ffffffu) |
                                        (x < source.width() / 3 ? 0u : quint32((x * 7) & 0xff) << 24));
        }
        // Wide layouts hold exactly the 8-bit values scaled by 257, so they hash like 8-bit ones.
        const QImage eight_bit = source.depth() > 32 || layout == QImage::Format_Grayscale16
                                     ? source.convertToFormat(QImage::Format_RGBA8888)
                                     : source;
        // The file name carries the length of the row's name, not the name itself: "png 16 bit"
        // becomes lossless-10.png and "png 16 bit grey" lossless-15.png. A new row with the same
        // length and format as another would write to the same file.
        const QString file =
            path(QStringLiteral("lossless-%1.").arg(QLatin1String(QTest::currentDataTag()).size()) +
                 QString::fromLatin1(format));
        QVERIFY(fixtures::save_image(source, file, format));
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        QCOMPARE(image->format(), expected);
        const std::optional<PixelSummary> summary = image->summarize();
        QVERIFY(summary);
        QCOMPARE(summary->width, 157);
        QCOMPARE(summary->height, 93);
        // The left side went through encoder, file and reduction, the right side straight from the
        // picture in memory.
        QCOMPARE(dhash_from_reduction(summary->reduction), compute_dhash_from_image(eight_bit));
    }

    // The rows mark where the line runs between the project's own TIFF reader and the general one.
    // In the extra column, 1 is associated (premultiplied) alpha, 2 is unassociated (straight)
    // alpha and -1 is no extra sample.
    void own_tiff_reader_choice_data() {
        QTest::addColumn<int>("photometric");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("sample_format");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("own");
        QTest::newRow("rgb") << PHOTOMETRIC_RGB << 3 << 8 << SAMPLEFORMAT_UINT << -1 << false;
        QTest::newRow("rgb, associated alpha")
            << PHOTOMETRIC_RGB << 4 << 8 << SAMPLEFORMAT_UINT << 1 << false;
        // Straight alpha on 8-bit or 16-bit RGB calls for the own reader, while the associated
        // alpha of the row above does not.
        QTest::newRow("rgb, unassociated alpha")
            << PHOTOMETRIC_RGB << 4 << 8 << SAMPLEFORMAT_UINT << 2 << true;
        QTest::newRow("rgb 16 bit, unassociated alpha")
            << PHOTOMETRIC_RGB << 4 << 16 << SAMPLEFORMAT_UINT << 2 << true;
        // Straight alpha alone is not enough: with float samples the own reader is not chosen.
        QTest::newRow("rgb float, unassociated alpha")
            << PHOTOMETRIC_RGB << 4 << 32 << SAMPLEFORMAT_IEEEFP << 2 << false;
        QTest::newRow("grey 16 bit") << PHOTOMETRIC_MINISBLACK << 1 << 16 << SAMPLEFORMAT_UINT << -1 << false;
        QTest::newRow("grey 32 bit unsigned")
            << PHOTOMETRIC_MINISBLACK << 1 << 32 << SAMPLEFORMAT_UINT << -1 << true;
        QTest::newRow("grey 32 bit signed")
            << PHOTOMETRIC_MINISBLACK << 1 << 32 << SAMPLEFORMAT_INT << -1 << true;
        QTest::newRow("grey 32 bit float")
            << PHOTOMETRIC_MINISWHITE << 1 << 32 << SAMPLEFORMAT_IEEEFP << -1 << true;
        // The 32-bit grey case is expected to apply to a single sample per pixel; a second sample
        // for alpha rules it out.
        QTest::newRow("grey 32 bit with alpha")
            << PHOTOMETRIC_MINISBLACK << 2 << 32 << SAMPLEFORMAT_IEEEFP << 2 << false;
        QTest::newRow("rgb 32 bit float") << PHOTOMETRIC_RGB << 3 << 32 << SAMPLEFORMAT_IEEEFP << -1 << false;
    }
    // The choice depends on the layout alone, so the struct is filled by hand and no file is
    // written.
    void own_tiff_reader_choice() {
        QFETCH(int, photometric);
        QFETCH(int, samples);
        QFETCH(int, bits);
        QFETCH(int, sample_format);
        QFETCH(int, extra);
        QFETCH(bool, own);
        TiffLayout layout;
        layout.width = 10;
        layout.height = 10;
        layout.photometric = photometric;
        layout.samples_per_pixel = samples;
        layout.bits_per_sample = bits;
        layout.sample_format = sample_format;
        layout.first_extra_sample = extra;
        QCOMPARE(needs_own_tiff_reader(layout), own);
    }

    // Straight alpha survives with its colour, from strips or tiles, in one plane or four, in
    // either byte order, compressed or not.
    void tiff_with_straight_alpha_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("tiled");
        QTest::addColumn<bool>("separate_planes");
        QTest::addColumn<bool>("big_endian");
        QTest::addColumn<int>("compression");
        QTest::newRow("8 bit strips") << 8 << false << false << false << COMPRESSION_NONE;
        QTest::newRow("8 bit tiles, deflate") << 8 << true << false << false << COMPRESSION_ADOBE_DEFLATE;
        QTest::newRow("8 bit planes, lzw") << 8 << false << true << false << COMPRESSION_LZW;
        QTest::newRow("16 bit big-endian strips") << 16 << false << false << true << COMPRESSION_NONE;
        // Combines tiles with planes: 60 tiles for each of the 4 channels, 240 in all, so a reader
        // that mixes up plane and tile numbering fails here.
        QTest::newRow("16 bit tiled planes") << 16 << true << true << false << COMPRESSION_LZW;
    }
    void tiff_with_straight_alpha() {
        QFETCH(int, bits);
        QFETCH(bool, tiled);
        QFETCH(bool, separate_planes);
        QFETCH(bool, big_endian);
        QFETCH(int, compression);
        const QImage picture = straight_rgba_picture(157, 93);
        // 257 maps 8-bit levels exactly onto the 16-bit range, 255 × 257 = 65535, so reducing the
        // samples to 8 bits must give back the very same picture.
        const double scale = bits == 16 ? 257.0 : 1.0;
        const QString file =
            path(QStringLiteral("straight-%1.tif").arg(QLatin1StringView(QTest::currentDataTag())));
        TiffWriting how;
        how.bits = bits;
        how.samples = 4;
        // This marks the fourth sample as straight alpha, so the colours in the file are not
        // multiplied by it.
        how.extra = EXTRASAMPLE_UNASSALPHA;
        how.tiled = tiled;
        how.separate_planes = separate_planes;
        how.big_endian = big_endian;
        how.compression = compression;
        // The channel number doubles as the byte offset within an RGBA8888 pixel, so c = 3
        // delivers the alpha.
        QVERIFY(write_tiff(file, how, picture.width(), picture.height(),
                           [&](int x, int y, int c) { return picture.constScanLine(y)[4 * x + c] * scale; }));
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        QCOMPARE(image->format(), ImageFormat::Tiff);
        // Equality covers format and pixel bytes, including the colour under alpha 0. A reader
        // that went through premultiplied pixels would return black there and fail.
        QCOMPARE(image->decode(), picture);
        const std::optional<PixelSummary> summary = image->summarize();
        QVERIFY(summary);
        QCOMPARE(summary->width, 157);
        QCOMPARE(summary->height, 93);
        QCOMPARE(dhash_from_reduction(summary->reduction), compute_dhash_from_image(picture));
    }

    // 32-bit greyscale gets its image fields and keeps its EXIF: the samples are stretched from
    // the lowest to the highest value onto 0…255 and become RGBA.
    void tiff_with_32_bit_grey_data() {
        // Each row maps the grey levels 0 to 255 to offset + level × scale. Undoing any such
        // linear mapping must lead back to the same levels.
        QTest::addColumn<int>("sample_format");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("white_is_zero");
        QTest::addColumn<bool>("tiled");
        QTest::addColumn<bool>("with_nan");
        // 255 × 16843009 = 4294967295, the largest unsigned 32-bit value, so this row spans the
        // whole range.
        QTest::newRow("unsigned, full range")
            << SAMPLEFORMAT_UINT << 16843009.0 << 0.0 << false << false << false;
        // The samples run only from 40 to 40 + 255 × 3 = 805. Scaling by the full 32-bit range
        // instead of the actual one would turn the picture black.
        QTest::newRow("unsigned, small counts") << SAMPLEFORMAT_UINT << 3.0 << 40.0 << false << true << false;
        // The samples run from -200000 to 55000, so reading them as unsigned would upset their
        // order.
        QTest::newRow("signed, below zero")
            << SAMPLEFORMAT_INT << 1000.0 << -200000.0 << false << false << false;
        QTest::newRow("float 0 to 1") << SAMPLEFORMAT_IEEEFP << 1.0 / 255.0 << 0.0 << false << false << false;
        // The samples run from -1000 to 8562.5, which shows that floats are not assumed to lie
        // between 0 and 1.
        QTest::newRow("float, wide range, tiled")
            << SAMPLEFORMAT_IEEEFP << 37.5 << -1000.0 << false << true << false;
        QTest::newRow("float, white is zero") << SAMPLEFORMAT_IEEEFP << 0.5 << 3.0 << true << false << false;
        QTest::newRow("float with a NaN") << SAMPLEFORMAT_IEEEFP << 2.0 << 1.0 << false << false << true;
    }
    void tiff_with_32_bit_grey() {
        QFETCH(int, sample_format);
        QFETCH(double, scale);
        QFETCH(double, offset);
        QFETCH(bool, white_is_zero);
        QFETCH(bool, tiled);
        QFETCH(bool, with_nan);
        // The full range matters here: the expected picture is this one unchanged, which holds
        // only if its lowest level is 0 and its highest 255.
        QImage grey = full_range_grey(131, 77);
        const QString file =
            path(QStringLiteral("grey32-%1.tif").arg(QLatin1StringView(QTest::currentDataTag())));
        TiffWriting how;
        how.bits = 32;
        how.sample_format = sample_format;
        how.photometric = white_is_zero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        how.samples = 1;
        how.tiled = tiled;
        how.compression = COMPRESSION_ADOBE_DEFLATE;
        QVERIFY(write_tiff(
            file, how, grey.width(), grey.height(),
            [&](int x, int y, int) {
                // One pixel away from the two that pin the range becomes NaN, so the lowest and
                // highest values of the picture stay the same.
                if (with_nan && x == 5 && y == 3)
                    return std::nan("");
                const int level = grey.constScanLine(y)[x];
                // With white as zero the levels are stored inverted. For scale 0.5 and offset 3,
                // level 255 is stored as 3 and level 0 as 130.5, and the reader has to turn them
                // round again.
                return offset + (white_is_zero ? 255 - level : level) * scale;
            },
            "Messkamera"));
        // A NaN must come out as level 0 and must not spoil the stretching of its neighbours. The
        // source is patched before the conversion below, so the expected hash includes this pixel.
        if (with_nan)
            grey.scanLine(3)[5] = 0;
        const QImage expected = grey.convertToFormat(QImage::Format_RGBA8888);

        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        QCOMPARE(image->decode(), expected);
        // Reads the same file again by the route that yields complete records, so size, hash and
        // camera model are checked together.
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(131));
        QCOMPARE(record.height, std::optional<int>(77));
        QCOMPARE(record.dhash, compute_dhash_from_image(expected));
        QCOMPARE(record.camera_model, std::optional<QString>(QStringLiteral("Messkamera")));

        // Cut short in the middle of the samples: no dHash, and nothing breaks.
        const QByteArray bytes = fixtures::read_file(file);
        const QString cut =
            path(QStringLiteral("grey32-cut-%1.tif").arg(QLatin1StringView(QTest::currentDataTag())));
        QVERIFY(fixtures::write_file(cut, bytes.left(bytes.size() / 2)));
        // libtiff writes the directory when the file is closed, after the samples, so half the
        // file lacks the description of the image as well. The record must still come back with
        // the size of the file.
        const ImageRecord damaged = build_record(cut);
        QCOMPARE(damaged.file_size, bytes.size() / 2);
        QVERIFY(!damaged.dhash);
    }

    // Lossy encoders change the pixels, so these rows check the detected format, the dimensions
    // and that a hash exists, but not its value.
    void lossy_formats_decode_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<ImageFormat>("expected");
        QTest::newRow("jpeg") << QByteArray("jpeg") << ImageFormat::Jpeg;
        QTest::newRow("webp") << QByteArray("webp") << ImageFormat::WebP;
    }

    void lossy_formats_decode() {
        QFETCH(QByteArray, format);
        QFETCH(ImageFormat, expected);
        const QString file = path(QStringLiteral("lossy.") + QString::fromLatin1(format));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(211, 101, 9), file, format, 85));
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        QCOMPARE(image->format(), expected);
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(211));
        QCOMPARE(record.height, std::optional<int>(101));
        QVERIFY(record.dhash.has_value());
    }

    // Checks that palette transparency survives decoding and that normalization turns the palette
    // into RGBA. The record's hash must equal that of the normalized picture, which ties
    // build_record to the same conversion.
    void palette_gif_with_transparency() {
        if (!fixtures::tool_available(QStringLiteral("convert")))
            QSKIP("ImageMagick's convert is not installed");
        const QString file = path(QStringLiteral("transparent.gif"));
        // Draws on a transparent canvas of 45 × 30: a red bar over columns 0 to 20 and a blue one
        // over columns 30 to 44. Columns 21 to 29 stay transparent, and column 25, sampled below,
        // lies among them.
        QVERIFY(fixtures::run_tool(
            QStringLiteral("convert"),
            {QStringLiteral("-size"), QStringLiteral("45x30"), QStringLiteral("xc:none"),
             QStringLiteral("-fill"), QStringLiteral("#ff0000"), QStringLiteral("-draw"),
             QStringLiteral("rectangle 0,0 20,29"), QStringLiteral("-fill"), QStringLiteral("#0000ff"),
             QStringLiteral("-draw"), QStringLiteral("rectangle 30,0 44,29"), file}));
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        const QImage decoded = image->decode();
        QVERIFY(decoded.hasAlphaChannel());
        QCOMPARE(qAlpha(decoded.pixel(25, 10)), 0); // the gap between the bars is transparent
        const std::optional<QImage> processed = normalize_image_for_processing(decoded);
        QVERIFY(processed);
        QCOMPARE(pixel_mode_of(processed->format()), PixelMode::RGBA);
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(45));
        QCOMPARE(record.height, std::optional<int>(30));
        QVERIFY(record.dhash.has_value());
        QCOMPARE(record.dhash, compute_dhash_from_image(*processed));
    }

    // Two steps belong together here: the streaming reducer must decline CMYK with a status of its
    // own, and build_record must still produce a hash, which it can then only get by another
    // route.
    void cmyk_jpeg_goes_through_the_full_reader() {
        if (!fixtures::tool_available(QStringLiteral("convert")))
            QSKIP("ImageMagick's convert is not installed");
        const QString source = path(QStringLiteral("cmyk-source.png"));
        const QString file = path(QStringLiteral("cmyk.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(120, 90, 3), source, "png"));
        QVERIFY(fixtures::run_tool(QStringLiteral("convert"),
                                   {source, QStringLiteral("-colorspace"), QStringLiteral("CMYK"), file}));
        const QByteArray bytes = fixtures::read_file(file);
        // The reduction is 9 wide and 8 high: a difference hash compares neighbours in each row,
        // so 8 comparisons in 8 rows give 64 bits, or 16 hex digits.
        QCOMPARE(reduce_jpeg_streaming(bytes, 9, 8, MAX_IMAGE_PIXELS).status,
                 JpegStreamStatus::NeedsFullFrame);
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(120));
        QCOMPARE(record.height, std::optional<int>(90));
        QVERIFY(record.dhash.has_value());
    }

    // The grey column converts the source picture and the progressive column is passed to Qt's
    // writer. Rows with cjpeg options leave both false and get such properties from the options
    // instead.
    void streaming_jpeg_equals_full_frame_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("cjpeg"); // empty: written by Qt
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("camera-like") << QStringLiteral("a.jpg") << 1600 << 1200 << QStringList() << false
                                     << false;
        QTest::newRow("odd size") << QStringLiteral("b.jpg") << 1023 << 767 << QStringList() << false
                                  << false;
        // Smaller than 9 × 8 in both directions, so the reduction has to enlarge instead of
        // averaging.
        QTest::newRow("tiny") << QStringLiteral("c.jpg") << 3 << 2 << QStringList() << false << false;
        QTest::newRow("exactly 9x8") << QStringLiteral("d.jpg") << 9 << 8 << QStringList() << false << false;
        // A single row has to supply all 8 rows of the reduction.
        QTest::newRow("one row") << QStringLiteral("e.jpg") << 517 << 1 << QStringList() << false << false;
        QTest::newRow("portrait") << QStringLiteral("f.jpg") << 301 << 1999 << QStringList() << false
                                  << false;
        QTest::newRow("greyscale") << QStringLiteral("g.jpg") << 640 << 481 << QStringList() << true << false;
        QTest::newRow("progressive") << QStringLiteral("h.jpg") << 800 << 601 << QStringList() << false
                                     << true;
        // Sampling 1x1 keeps the colour channels at full resolution, and 2x1 below halves them
        // horizontally. Both paths must upsample alike for the pixels to agree.
        QTest::newRow("4:4:4") << QStringLiteral("i.jpg") << 333 << 257
                               << QStringList{QStringLiteral("-sample"), QStringLiteral("1x1")} << false
                               << false;
        QTest::newRow("4:2:2") << QStringLiteral("j.jpg") << 333 << 257
                               << QStringList{QStringLiteral("-sample"), QStringLiteral("2x1")} << false
                               << false;
        QTest::newRow("restart markers")
            << QStringLiteral("k.jpg") << 401 << 203
            << QStringList{QStringLiteral("-restart"), QStringLiteral("1")} << false << false;
        QTest::newRow("cjpeg progressive grey")
            << QStringLiteral("l.jpg") << 255 << 199
            << QStringList{QStringLiteral("-progressive"), QStringLiteral("-grayscale")} << false << false;
        QTest::newRow("arithmetic coding") << QStringLiteral("m.jpg") << 260 << 180
                                           << QStringList{QStringLiteral("-arithmetic")} << false << false;
    }

    // Runs one file through both decoding paths and requires identical reduced pixels, a stricter
    // demand than equal hashes, since many different reductions share one hash.
    void streaming_jpeg_equals_full_frame() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, cjpeg);
        QFETCH(bool, grey);
        QFETCH(bool, progressive);
        // The seed depends on the size, so the rows get different patterns that stay the same from
        // run to run: 1600 × 1200 uses 50800.
        QImage source = fixtures::patterned_image(width, height, std::uint32_t(width * 31 + height));
        if (grey)
            source = source.convertToFormat(QImage::Format_Grayscale8);
        const QString file = path(name);
        if (cjpeg.isEmpty()) {
            QVERIFY(fixtures::save_image(source, file, "jpeg", 88, progressive));
        } else {
            // Only rows that need cjpeg are skipped; the ones written by Qt run regardless.
            if (!fixtures::tool_available(QStringLiteral("cjpeg")))
                QSKIP("cjpeg is not installed");
            const QString ppm = path(name + QStringLiteral(".ppm"));
            QVERIFY(fixtures::save_image(source, ppm, "ppm"));
            QVERIFY(fixtures::run_tool(QStringLiteral("cjpeg"),
                                       cjpeg + QStringList{QStringLiteral("-outfile"), file, ppm}));
        }
        const QByteArray bytes = fixtures::read_file(file);
        const JpegStreamResult streamed = reduce_jpeg_streaming(bytes, 9, 8, MAX_IMAGE_PIXELS);
        // The reducer is called directly so that its status is visible. Without this check, a file
        // that the streaming path declines could not be told from one it handles.
        QCOMPARE(streamed.status, JpegStreamStatus::Reduced);
        const std::optional<PixelSummary> full = summarize_bytes(bytes, JpegDecoding::FullFrame);
        QVERIFY(full);
        QCOMPARE(streamed.width, full->width);
        QCOMPARE(streamed.height, full->height);
        QCOMPARE(streamed.width, width);
        QCOMPARE(streamed.height, height);
        QCOMPARE(streamed.reduction.pixels, full->reduction.pixels);
        QCOMPARE(build_record(file).dhash, dhash_from_reduction(full->reduction));
    }

    // The JPEG header is read without Qt's reader; what open() keeps of it must be what that
    // reader says: sound files of every kind, the hostile ones, and every cut and damage of a
    // header that decides between a size and none.
    void jpeg_header_as_qt_reads_it() {
        // Pairs a description with the bytes, so that a failure among the many generated variants
        // can be traced to its source.
        QList<QPair<QString, QByteArray>> corpus;
        const auto add_written = [&](const QString& name, const QImage& image, bool progressive) {
            const QString file = path(name);
            QVERIFY(fixtures::save_image(image, file, "jpeg", 85, progressive));
            corpus.append({name, fixtures::read_file(file)});
        };
        // These three entries must come first, because the damage loop below takes the first three
        // of the corpus as its sound files.
        add_written(QStringLiteral("header-rgb.jpg"), fixtures::patterned_image(97, 61, 5), false);
        add_written(QStringLiteral("header-progressive.jpg"), fixtures::patterned_image(64, 80, 6), true);
        add_written(QStringLiteral("header-grey.jpg"),
                    fixtures::patterned_image(40, 30, 7).convertToFormat(QImage::Format_Grayscale8), false);
        if (fixtures::tool_available(QStringLiteral("convert"))) {
            const QString source = path(QStringLiteral("header-cmyk.png"));
            const QString file = path(QStringLiteral("header-cmyk.jpg"));
            QVERIFY(fixtures::save_image(fixtures::patterned_image(50, 40, 8), source, "png"));
            QVERIFY(fixtures::run_tool(QStringLiteral("convert"), {source, QStringLiteral("-colorspace"),
                                                                   QStringLiteral("CMYK"), file}));
            corpus.append({QStringLiteral("cmyk"), fixtures::read_file(file)});
        }
        if (fixtures::tool_available(QStringLiteral("cjpeg"))) {
            const QString ppm = path(QStringLiteral("header.ppm"));
            QVERIFY(fixtures::save_image(fixtures::patterned_image(70, 50, 9), ppm, "ppm"));
            for (const QStringList& options :
                 {QStringList{QStringLiteral("-arithmetic")},
                  QStringList{QStringLiteral("-restart"), QStringLiteral("1")},
                  QStringList{QStringLiteral("-progressive"), QStringLiteral("-grayscale")}}) {
                // The name is reused for each set of options, which works because the bytes are
                // read into the corpus before the next run overwrites the file.
                const QString file = path(QStringLiteral("header-cjpeg.jpg"));
                QVERIFY(fixtures::run_tool(QStringLiteral("cjpeg"),
                                           options + QStringList{QStringLiteral("-outfile"), file, ppm}));
                corpus.append({options.join(u' '), fixtures::read_file(file)});
            }
        }
        const QDir hostile(QStringLiteral(LICHTSIEB_TEST_DATA_DIR "/hostile"));
        for (const QString& name : hostile.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            corpus.append({name, fixtures::read_file(hostile.filePath(name))});
        // Written and converted files come to at most 3 + 1 + 3 = 7, so passing this needs at
        // least four hostile files and a wrong data directory is noticed.
        QVERIFY(corpus.size() > 10);

        // Every cut up to the first scan and a little past it, every byte of that stretch damaged.
        const QList<QPair<QString, QByteArray>> sound = corpus.mid(0, 3);
        // A copy of its own is needed, as the loop appends to corpus and iterating over that list
        // directly would break when it grows.
        for (const auto& [name, bytes] : sound) {
            // FF DA is the start-of-scan marker. What comes before it are the header segments,
            // where the size is found.
            const qsizetype scan = bytes.indexOf("\xFF\xDA");
            QVERIFY(scan > 0);
            // Starts at 3 so that the shortest piece still holds the opening bytes FF D8 FF that
            // mark a JPEG.
            for (qsizetype cut = 3; cut < std::min(bytes.size(), scan + 40); ++cut)
                corpus.append({QStringLiteral("%1 cut at %2").arg(name).arg(cut), bytes.left(cut)});
            // Leaves the two bytes of the start-of-image marker alone and goes on through the scan
            // marker and its length field, scan to scan + 3.
            for (qsizetype at = 2; at < scan + 4; ++at) {
                // The masks flip all bits, the lowest or the highest. For a frame marker C0 they
                // give 3F, C1 and 40: the second is still a frame marker, the others are not.
                for (const char mask : {char(0xFF), char(0x01), char(0x80)}) {
                    QByteArray damaged = bytes;
                    damaged[at] = char(damaged[at] ^ mask);
                    corpus.append({QStringLiteral("%1 byte %2 ^ %3").arg(name).arg(at).arg(int(quint8(mask))),
                                   damaged});
                }
            }
        }

        // Qt's reader warns of every damage it meets; the comparison alone counts here.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
        int sized = 0;
        int unsized = 0;
        for (const auto& [name, bytes] : corpus) {
            // Damage to the first bytes can stop a variant from being recognized as JPEG.
            // ImageFile would not treat it as one, so there is nothing to compare.
            if (sniff_image_format(bytes) != ImageFormat::Jpeg)
                continue;
            QBuffer buffer;
            buffer.setData(bytes);
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            QImageReader reader(&buffer, "jpeg");
            // Keeps the reader on the JPEG handler named above instead of letting it choose one
            // from the content, so the reference is the same for damaged files.
            reader.setDecideFormatFromContent(false);
            QVERIFY2(reader.canRead(), qPrintable(name));
            const QSize size = reader.size();
            const std::unique_ptr<ImageFile> file = ImageFile::open_bytes(bytes);
            if (!file) {
                // Refused for its pixel count or its number of scans, not for its header.
                QVERIFY2(size.isValid() || jpeg_scan_count(bytes) > MAX_JPEG_SCANS, qPrintable(name));
                continue;
            }
            // This also compares failures: where Qt reports an invalid size, ImageFile must keep
            // the same invalid size rather than a guess.
            QCOMPARE(file->header_size(), size);
            if (size.isValid()) {
                QVERIFY2(file->header_layout() == reader.imageFormat(), qPrintable(name));
                ++sized;
            } else {
                QCOMPARE(file->header_layout(), QImage::Format_Invalid);
                ++unsized;
            }
        }
        // Empty rules put the warnings back for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
        // The corpus holds both outcomes, so neither side of the comparison is vacuous.
        QVERIFY(sized > 10);
        QVERIFY(unsized > 10);
    }

    void damaged_jpeg_data() {
        QTest::addColumn<int>("keep_percent"); // of the file; 0 = corrupt the middle instead
        QTest::newRow("truncated to 60%") << 60;
        QTest::newRow("truncated to 5%") << 5;
        QTest::newRow("truncated in the header") << 1;
        QTest::newRow("scrambled scan data") << 0;
    }

    // Requires both JPEG paths to agree on damaged input, be it a partial picture or none, and
    // build_record to report the file size in either case.
    void damaged_jpeg() {
        QFETCH(int, keep_percent);
        const QString file = path(QStringLiteral("damaged-%1.jpg").arg(keep_percent));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(400, 300, 2), file, "jpeg", 90));
        QByteArray bytes = fixtures::read_file(file);
        if (keep_percent > 0) {
            bytes.truncate(bytes.size() * keep_percent / 100);
        } else {
            // Alters every seventh byte between a third and half of the file and leaves the start
            // alone. In a file of 30000 bytes that is 715 bytes from offset 10000 on. XOR with a
            // value other than zero is certain to change each of them.
            for (qsizetype i = bytes.size() / 3; i < bytes.size() / 2; i += 7)
                bytes[i] = char(bytes[i] ^ 0xA5);
        }
        QVERIFY(fixtures::write_file(file, bytes));
        const ImageRecord record = build_record(file); // must not crash or throw
        QCOMPARE(record.file_size, qint64(bytes.size()));
        // Whatever the full reader makes of the file, the streaming path makes the same.
        const std::optional<PixelSummary> full = summarize_bytes(bytes, JpegDecoding::FullFrame);
        const std::optional<PixelSummary> streamed = summarize_bytes(bytes, JpegDecoding::Streaming);
        QCOMPARE(streamed.has_value(), full.has_value());
        if (full) {
            QCOMPARE(streamed->width, full->width);
            QCOMPARE(streamed->reduction.pixels, full->reduction.pixels);
            QCOMPARE(record.width, std::optional<int>(full->width));
        } else {
            QVERIFY(!record.width && !record.dhash);
        }
    }

    void png_with_broken_chunk() {
        const QString file = path(QStringLiteral("broken-chunk.png"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(50, 40), file, "png"));
        QByteArray bytes = fixtures::read_file(file);
        // Finds the chunk's type field. Its data starts four bytes later with the two-byte zlib
        // header, so idat + 8 and idat + 9 lie within the compressed stream itself.
        const qsizetype idat = bytes.indexOf("IDAT");
        QVERIFY(idat > 0);
        bytes[idat + 8] = char(bytes[idat + 8] ^ 0xFF); // damages data and CRC check
        bytes[idat + 9] = char(bytes[idat + 9] ^ 0xFF);
        QVERIFY(fixtures::write_file(file, bytes));
        const ImageRecord record = build_record(file);
        QCOMPARE(record.file_size, qint64(bytes.size()));
        // Both outcomes are accepted, no hash or a complete one of 16 hex digits, because a
        // decoder may still deliver part of the picture.
        QVERIFY(!record.dhash || record.dhash->size() == 16);
        QVERIFY(!record.exif_datetime && !record.gps_lat);
    }

    // The same JPEG bytes under a .heic name must give the same record. Equal checksums confirm
    // that the two files do not differ in content.
    void content_decides_not_the_name() {
        const QString jpeg = path(QStringLiteral("real.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(90, 60, 4), jpeg, "jpeg", 90));
        const QString heic = path(QStringLiteral("real-jpeg.heic"));
        QVERIFY(QFile::copy(jpeg, heic));
        const ImageRecord a = build_record(jpeg);
        const ImageRecord b = build_record(heic);
        QVERIFY(a.dhash.has_value());
        QCOMPARE(b.width, a.width);
        QCOMPARE(b.height, a.height);
        QCOMPARE(b.dhash, a.dhash);
        QCOMPARE(b.sha256, a.sha256);
    }

    // A file that is no image is turned away on its first bytes, without reading the rest.
    void non_image_is_not_read_in_full() {
        // This counter file belongs to Linux; elsewhere the test has nothing to measure with.
        if (!QFile::exists(QStringLiteral("/proc/self/io")))
            QSKIP("the system does not count the bytes a process reads");
        // Returns the rchar counter, the bytes this process has obtained through read calls so
        // far, or -1 if it cannot be found. The prefix "rchar: " is 7 characters long, hence
        // mid(7).
        const auto bytes_read = [] {
            QFile counters(QStringLiteral("/proc/self/io"));
            if (!counters.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray& line : counters.readAll().split('\n')) {
                if (line.startsWith("rchar: "))
                    return line.mid(7).toLongLong();
            }
            return qint64(-1);
        };
        const QString file = path(QStringLiteral("video.png"));
        {
            // The inner scope closes the file, and with that flushes it, before it is opened for
            // the measurement.
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The start of an MP4 file: a box length of 0x18, the type ftyp and the brand mp42.
            // HEIC files begin with the same kind of box, so the brand has to be examined. The
            // length 4 keeps the leading zero bytes in the array.
            QVERIFY(big.write(QByteArray("\0\0\0\x18", 4) + QByteArray("ftypmp42")) == 12);
            QVERIFY(big.resize(qint64(64) << 20)); // sparse: no disk space needed
        }
        const qint64 before = bytes_read();
        QVERIFY(before >= 0);
        QVERIFY(!ImageFile::open(file));
        // The difference also includes reading the counter file itself, which is small against the
        // bound of 1 MiB; reading the file in full would add 64 MiB.
        const qint64 read = bytes_read() - before;
        QVERIFY2(read < (qint64(1) << 20), qPrintable(QString::number(read)));
    }

    void pixel_limit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("openable");
        // 13377² = 178,944,129 lies below the limit of 178,956,970; 13377 × 13378 = 178,957,506 above.
        QTest::newRow("just below the limit") << 13377 << 13377 << true;
        QTest::newRow("just above the limit") << 13377 << 13378 << false;
        // 60000 × 3000 = 180,000,000 pixels. The width still fits the 16-bit field of a JPEG
        // header, so with_jpeg_size can write it.
        QTest::newRow("wide strip above") << 60000 << 3000 << false;
        QTest::newRow("ordinary") << 8000 << 6000 << true;
    }

    // The claimed sizes are far larger than the data behind them. PNG is checked on both sides of
    // the limit, JPEG for refusal above it.
    void pixel_limit() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, openable);
        // The header alone decides; no pixels are decoded.
        const std::unique_ptr<ImageFile> png =
            ImageFile::open_bytes(png_header_claiming(quint32(width), quint32(height)));
        QCOMPARE(bool(png), openable);

        {
            QByteArray small;
            {
                const QString file = path(QStringLiteral("limit.jpg"));
                QVERIFY(fixtures::save_image(fixtures::patterned_image(16, 16), file, "jpeg", 80));
                small = fixtures::read_file(file);
            }
            // Takes a real JPEG of 16 × 16 and changes only the size in its header, so everything
            // else in the file remains well formed.
            const QByteArray claimed = with_jpeg_size(small, width, height);
            QVERIFY(!claimed.isEmpty());
            // Both decoding paths have to enforce the limit, since either can be asked for on its
            // own.
            if (!openable) {
                QCOMPARE(reduce_jpeg_streaming(claimed, 9, 8, MAX_IMAGE_PIXELS).status,
                         JpegStreamStatus::Failed);
                QVERIFY(!summarize_bytes(claimed, JpegDecoding::Streaming));
                QVERIFY(!summarize_bytes(claimed, JpegDecoding::FullFrame));
            }
        }
    }

    void large_camera_files_decode_in_full() {
        // 70 megapixels in 32-bit RGB need 280 MB, beyond Qt's default allocation limit of 256 MB.
        QImage big(10000, 7000, QImage::Format_RGB32);
        // Flat colour keeps the file small and quick to write; the seven bright rows from 0 to
        // 6000 give the reduction some vertical variation to compare.
        big.fill(QColor(90, 120, 150));
        for (int y = 0; y < big.height(); y += 1000)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(250, 250, 250));
        const QString file = path(QStringLiteral("big.jpg"));
        QVERIFY(fixtures::save_image(big, file, "jpeg", 50));
        // Frees the 280 MB of the source before decoding needs as much again.
        big = QImage();
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        const std::optional<PixelSummary> full = image->summarize(JpegDecoding::FullFrame);
        QVERIFY(full);
        QCOMPARE(full->width, 10000);
        QCOMPARE(full->height, 7000);
        // Uses the same ImageFile a second time, so this also checks that one summary leaves the
        // object usable for the next.
        const std::optional<PixelSummary> streamed = image->summarize(JpegDecoding::Streaming);
        QVERIFY(streamed);
        QCOMPARE(streamed->reduction.pixels, full->reduction.pixels);
    }

    // Sends a JPEG with EXIF through heif-enc and follows size, hash and metadata into the record.
    // The pixels pass two lossy encoders, hence the tolerance on the hash.
    void heic_via_libheif() {
        if (!fixtures::tool_available(QStringLiteral("heif-enc")))
            QSKIP("heif-enc (libheif-examples) is not installed");
        const QString source = path(QStringLiteral("heif-source.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(128, 96, 8), source, "jpeg", 95));
        QVERIFY(fixtures::write_exif(source, [](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = "Heifkamera";
            d["Exif.Image.DateTime"] = "2022:03:03 03:03:03";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "S";
            // Assigning an empty unsigned rational fixes the value's type, so that the string set
            // next is parsed as three fractions: degrees, minutes and seconds.
            d["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
            d["Exif.GPSInfo.GPSLatitude"].setValue("12/1 30/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            // 45 degrees, 0 minutes and 36 seconds make 45 + 36 / 3600 = 45.01, the value expected
            // at the end.
            d["Exif.GPSInfo.GPSLongitude"].setValue("45/1 0/1 36/1");
        }));
        const QString file = path(QStringLiteral("photo.heic"));
        QVERIFY(fixtures::run_tool(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"),
                                                                source, QStringLiteral("-o"), file}));
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        QCOMPARE(image->format(), ImageFormat::Heif);
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(128));
        QCOMPARE(record.height, std::optional<int>(96));
        QVERIFY(record.dhash.has_value());
        // Lossy twice over, but the coarse structure survives: the hashes are close.
        const int distance = qPopulationCount(record.dhash->toULongLong(nullptr, 16) ^
                                              build_record(source).dhash->toULongLong(nullptr, 16));
        // The exclusive or leaves a bit set wherever the two hashes differ, so the count is 0 for
        // equal hashes and 64 at most; up to 8 are tolerated.
        QVERIFY2(distance <= 8, qPrintable(QString::number(distance)));
        // Whether the metadata is carried over depends on the installed encoder. The checks on
        // size and hash have already been made at this point, and only the EXIF ones are skipped.
        if (!image->read_exif())
            QSKIP("heif-enc did not carry the EXIF block over");
        QCOMPARE(record.camera_model, std::optional<QString>(QStringLiteral("Heifkamera")));
        QCOMPARE(record.exif_datetime, std::optional<QString>(QStringLiteral("2022:03:03 03:03:03")));
        // The latitude 12° 30′ is 12.5, and the reference S makes it negative, so adding 12.5 must
        // give almost zero.
        QVERIFY(record.gps_lat && qAbs(*record.gps_lat + 12.5) < 1e-12);
        QVERIFY(record.gps_lon && qAbs(*record.gps_lon - 45.01) < 1e-12);
    }

    void damaged_heic() {
        if (!fixtures::tool_available(QStringLiteral("heif-enc")))
            QSKIP("heif-enc (libheif-examples) is not installed");
        const QString source = path(QStringLiteral("heif-damage.png"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(64, 64, 6), source, "png"));
        const QString file = path(QStringLiteral("damaged.heic"));
        QVERIFY(fixtures::run_tool(QStringLiteral("heif-enc"), {source, QStringLiteral("-o"), file}));
        const QByteArray whole = fixtures::read_file(file);
        // Cuts from a nearly complete file down to less than a third, so that the loss reaches
        // different parts of it. Nothing is required of the hash; the record just has to come back
        // with the right size.
        for (int keep : {95, 70, 30}) {
            const QString cut = path(QStringLiteral("cut-%1.heic").arg(keep));
            // The division rounds down, so the expected size below must use the same expression:
            // 1003 bytes at 95 percent leave 952.
            QVERIFY(fixtures::write_file(cut, whole.left(whole.size() * keep / 100)));
            const ImageRecord record = build_record(cut); // no crash, no throw
            QCOMPARE(record.file_size, qint64(whole.size() * keep / 100));
        }
    }
};

// Starts the tests without a GUI application object, so they run on machines without a display;
// QImage and its readers do not need one. The moc file is included afterwards because the class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestImageDecoder)
#include "tst_image_decoder.moc"
