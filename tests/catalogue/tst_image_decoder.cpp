#include "catalogue/build_record.h"
#include "catalogue/dhash.h"
#include "catalogue/image_file.h"
#include "catalogue/image_normalization.h"
#include "catalogue/jpeg_stream_decoder.h"
#include "image_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

namespace {

QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    auto be32 = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
        return out;
    };
    const QByteArray body = type + data;
    quint32 crc = 0xffffffffu;
    for (char c : body) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return be32(quint32(data.size())) + body + be32(crc ^ 0xffffffffu);
}

// A PNG whose header claims the given size; the image data covers only a sliver of it, which
// does not matter because the size is judged from the header.
QByteArray png_header_claiming(quint32 width, quint32 height) {
    QByteArray ihdr;
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    ihdr.append("\x08\x02\x00\x00\x00", 5);                         // 8-bit RGB
    const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4); // zlib stream without Qt's length
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", {});
}

// Rewrites the frame size in the first SOF marker of a JPEG.
QByteArray with_jpeg_size(QByteArray jpeg, int width, int height) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const quint8 m = quint8(jpeg[i + 1]);
        if (quint8(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xff);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xff);
            return jpeg;
        }
    }
    return {};
}

std::optional<PixelSummary> summarize_bytes(const QByteArray& bytes,
                                            JpegDecoding mode = JpegDecoding::Streaming) {
    const std::unique_ptr<ImageFile> file = ImageFile::open_bytes(bytes);
    if (!file)
        return std::nullopt;
    return file->summarize(mode);
}

} // namespace

class TestImageDecoder : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prepare_image_analysis();
    }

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
    }

    void lossless_formats_keep_the_hash() {
        QFETCH(QByteArray, format);
        QFETCH(QImage::Format, layout);
        QFETCH(ImageFormat, expected);
        QImage source = fixtures::patterned_image(157, 93, 5).convertToFormat(layout);
        if (layout == QImage::Format_ARGB32) {
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    source.setPixel(x, y,
                                    (source.pixel(x, y) & 0x00ffffffu) | (quint32((x * 7) & 0xff) << 24));
        }
        // Wide layouts hold exactly the 8-bit values scaled by 257, so they hash like 8-bit ones.
        const QImage eight_bit = source.depth() > 32 || layout == QImage::Format_Grayscale16
                                     ? source.convertToFormat(QImage::Format_RGBA8888)
                                     : source;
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
        QCOMPARE(dhash_from_reduction(summary->reduction), compute_dhash_from_image(eight_bit));
    }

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

    void palette_gif_with_transparency() {
        if (!fixtures::tool_available(QStringLiteral("convert")))
            QSKIP("ImageMagick's convert is not installed");
        const QString file = path(QStringLiteral("transparent.gif"));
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

    void cmyk_jpeg_goes_through_the_full_reader() {
        if (!fixtures::tool_available(QStringLiteral("convert")))
            QSKIP("ImageMagick's convert is not installed");
        const QString source = path(QStringLiteral("cmyk-source.png"));
        const QString file = path(QStringLiteral("cmyk.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(120, 90, 3), source, "png"));
        QVERIFY(fixtures::run_tool(QStringLiteral("convert"),
                                   {source, QStringLiteral("-colorspace"), QStringLiteral("CMYK"), file}));
        const QByteArray bytes = fixtures::read_file(file);
        QCOMPARE(reduce_jpeg_streaming(bytes, 9, 8, MAX_IMAGE_PIXELS).status,
                 JpegStreamStatus::NeedsFullFrame);
        const ImageRecord record = build_record(file);
        QCOMPARE(record.width, std::optional<int>(120));
        QCOMPARE(record.height, std::optional<int>(90));
        QVERIFY(record.dhash.has_value());
    }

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
        QTest::newRow("tiny") << QStringLiteral("c.jpg") << 3 << 2 << QStringList() << false << false;
        QTest::newRow("exactly 9x8") << QStringLiteral("d.jpg") << 9 << 8 << QStringList() << false << false;
        QTest::newRow("one row") << QStringLiteral("e.jpg") << 517 << 1 << QStringList() << false << false;
        QTest::newRow("portrait") << QStringLiteral("f.jpg") << 301 << 1999 << QStringList() << false
                                  << false;
        QTest::newRow("greyscale") << QStringLiteral("g.jpg") << 640 << 481 << QStringList() << true << false;
        QTest::newRow("progressive") << QStringLiteral("h.jpg") << 800 << 601 << QStringList() << false
                                     << true;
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

    void streaming_jpeg_equals_full_frame() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, cjpeg);
        QFETCH(bool, grey);
        QFETCH(bool, progressive);
        QImage source = fixtures::patterned_image(width, height, std::uint32_t(width * 31 + height));
        if (grey)
            source = source.convertToFormat(QImage::Format_Grayscale8);
        const QString file = path(name);
        if (cjpeg.isEmpty()) {
            QVERIFY(fixtures::save_image(source, file, "jpeg", 88, progressive));
        } else {
            if (!fixtures::tool_available(QStringLiteral("cjpeg")))
                QSKIP("cjpeg is not installed");
            const QString ppm = path(name + QStringLiteral(".ppm"));
            QVERIFY(fixtures::save_image(source, ppm, "ppm"));
            QVERIFY(fixtures::run_tool(QStringLiteral("cjpeg"),
                                       cjpeg + QStringList{QStringLiteral("-outfile"), file, ppm}));
        }
        const QByteArray bytes = fixtures::read_file(file);
        const JpegStreamResult streamed = reduce_jpeg_streaming(bytes, 9, 8, MAX_IMAGE_PIXELS);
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

    void damaged_jpeg_data() {
        QTest::addColumn<int>("keep_percent"); // of the file; 0 = corrupt the middle instead
        QTest::newRow("truncated to 60%") << 60;
        QTest::newRow("truncated to 5%") << 5;
        QTest::newRow("truncated in the header") << 1;
        QTest::newRow("scrambled scan data") << 0;
    }

    void damaged_jpeg() {
        QFETCH(int, keep_percent);
        const QString file = path(QStringLiteral("damaged-%1.jpg").arg(keep_percent));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(400, 300, 2), file, "jpeg", 90));
        QByteArray bytes = fixtures::read_file(file);
        if (keep_percent > 0) {
            bytes.truncate(bytes.size() * keep_percent / 100);
        } else {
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
        const qsizetype idat = bytes.indexOf("IDAT");
        QVERIFY(idat > 0);
        bytes[idat + 8] = char(bytes[idat + 8] ^ 0xFF); // damages data and CRC check
        bytes[idat + 9] = char(bytes[idat + 9] ^ 0xFF);
        QVERIFY(fixtures::write_file(file, bytes));
        const ImageRecord record = build_record(file);
        QCOMPARE(record.file_size, qint64(bytes.size()));
        QVERIFY(!record.dhash || record.dhash->size() == 16);
        QVERIFY(!record.exif_datetime && !record.gps_lat);
    }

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
        if (!QFile::exists(QStringLiteral("/proc/self/io")))
            QSKIP("the system does not count the bytes a process reads");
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
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.write(QByteArray("\0\0\0\x18", 4) + QByteArray("ftypmp42")) == 12);
            QVERIFY(big.resize(qint64(64) << 20)); // sparse: no disk space needed
        }
        const qint64 before = bytes_read();
        QVERIFY(before >= 0);
        QVERIFY(!ImageFile::open(file));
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
        QTest::newRow("wide strip above") << 60000 << 3000 << false;
        QTest::newRow("ordinary") << 8000 << 6000 << true;
    }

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
            const QByteArray claimed = with_jpeg_size(small, width, height);
            QVERIFY(!claimed.isEmpty());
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
        big.fill(QColor(90, 120, 150));
        for (int y = 0; y < big.height(); y += 1000)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(250, 250, 250));
        const QString file = path(QStringLiteral("big.jpg"));
        QVERIFY(fixtures::save_image(big, file, "jpeg", 50));
        big = QImage();
        const std::unique_ptr<ImageFile> image = ImageFile::open(file);
        QVERIFY(image);
        const std::optional<PixelSummary> full = image->summarize(JpegDecoding::FullFrame);
        QVERIFY(full);
        QCOMPARE(full->width, 10000);
        QCOMPARE(full->height, 7000);
        const std::optional<PixelSummary> streamed = image->summarize(JpegDecoding::Streaming);
        QVERIFY(streamed);
        QCOMPARE(streamed->reduction.pixels, full->reduction.pixels);
    }

    void heic_via_libheif() {
        if (!fixtures::tool_available(QStringLiteral("heif-enc")))
            QSKIP("heif-enc (libheif-examples) is not installed");
        const QString source = path(QStringLiteral("heif-source.jpg"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(128, 96, 8), source, "jpeg", 95));
        QVERIFY(fixtures::write_exif(source, [](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = "Heifkamera";
            d["Exif.Image.DateTime"] = "2022:03:03 03:03:03";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "S";
            d["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
            d["Exif.GPSInfo.GPSLatitude"].setValue("12/1 30/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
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
        QVERIFY2(distance <= 8, qPrintable(QString::number(distance)));
        if (!image->read_exif())
            QSKIP("heif-enc did not carry the EXIF block over");
        QCOMPARE(record.camera_model, std::optional<QString>(QStringLiteral("Heifkamera")));
        QCOMPARE(record.exif_datetime, std::optional<QString>(QStringLiteral("2022:03:03 03:03:03")));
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
        for (int keep : {95, 70, 30}) {
            const QString cut = path(QStringLiteral("cut-%1.heic").arg(keep));
            QVERIFY(fixtures::write_file(cut, whole.left(whole.size() * keep / 100)));
            const ImageRecord record = build_record(cut); // no crash, no throw
            QCOMPARE(record.file_size, qint64(whole.size() * keep / 100));
        }
    }
};

QTEST_GUILESS_MAIN(TestImageDecoder)
#include "tst_image_decoder.moc"
