// Damaged and hostile files: every file under data/hostile goes through build_record, which must
// return a record with the right path, size and hash, and image fields that are either absent or
// sane. Files named in the table below are held to what their damage allows.

#include "catalogue/build_record.h"
#include "catalogue/image_file.h"
#include "catalogue/jpeg_markers.h"
#include "catalogue/png_chunks.h"
#include "image_fixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace lichtsieb;

namespace {

// What a damaged file may still yield. "any" leaves the choice to the libraries (a reader may or
// may not get past that damage); the record must be sane either way.
struct Expectation {
    QString size;  // "WxH", "none" or "any"
    QString texts; // date and model: "plain" (as in exif-plain.jpg), "none" or "any"
    QString gps;   // "plain", "none" or "any"
};

const QString PLAIN_DATE = QStringLiteral("2020:01:02 03:04:05");
const QString PLAIN_MODEL = QStringLiteral("Modell Y");
const double PLAIN_LAT = 48.0 + 8.0 / 60.0 + 30.0 / 3600.0;
const double PLAIN_LON = 11.0 + 34.0 / 60.0 + 15.0 / 3600.0;

const QHash<QString, Expectation>& expectations() {
    static const QHash<QString, Expectation> table{
        // Sizes beyond the pixel limit count as images that cannot be opened.
        {QStringLiteral("bmp-50000x50000.bmp"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("bmp-height-int-min.bmp"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("gif-50000x50000.gif"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("heic-ispe-50000x50000.heic"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("jpeg-50000x50000.jpg"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("png-50000x50000.png"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("tiff-50000x50000.tif"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("webp-vp8-16383x16383.webp"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("webp-vp8x-50000x50000.webp"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        // Within the limit but with almost no pixel data.
        {QStringLiteral("png-13000x13000-truncated.png"),
         {QStringLiteral("any"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("jpeg-13000x13000-truncated.jpg"),
         {QStringLiteral("any"), QStringLiteral("none"), QStringLiteral("none")}},
        // EXIF directories that loop or chain: the loop ends the walk, nothing is lost.
        {QStringLiteral("exif-plain.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("plain")}},
        {QStringLiteral("exif-ifd0-next-is-ifd0.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("plain")}},
        {QStringLiteral("exif-subifd-points-to-itself.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("plain")}},
        {QStringLiteral("exif-gps-next-is-gps.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("plain")}},
        {QStringLiteral("exif-deep-chain.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("plain")}},
        // A GPS pointer to IFD0 finds no GPS tags there.
        {QStringLiteral("exif-gps-pointer-to-ifd0.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("none")}},
        // GPS values that cannot be converted drop both coordinates, date and model stay.
        {QStringLiteral("exif-gps-zero-denominators.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("none")}},
        {QStringLiteral("exif-gps-one-rational.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("none")}},
        {QStringLiteral("exif-gps-as-ascii.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("none")}},
        {QStringLiteral("exif-gps-doubles-nan.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("none")}},
        // A header cut short, on which a reader once reported a pixel layout out of range.
        {QStringLiteral("jpeg-header-cut-short.jpg"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        // Far more scans than any encoder writes: each would walk the whole frame again.
        {QStringLiteral("jpeg-progressive-600-empty-scans.jpg"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        // Text chunks declaring 2 GiB in a file of a few hundred bytes.
        {QStringLiteral("png-ztxt-length-2g.png"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("png-itxt-length-2g-after-image.png"),
         {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")}},
        {QStringLiteral("exif-gps-rational-count-4g.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("plain"), QStringLiteral("any")}},
        // Directories whose counts or offsets run past the block.
        {QStringLiteral("exif-ifd0-count-65535.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("any"), QStringLiteral("any")}},
        {QStringLiteral("exif-model-count-4g.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("any"), QStringLiteral("any")}},
        {QStringLiteral("exif-offset-past-end.jpg"),
         {QStringLiteral("96x64"), QStringLiteral("any"), QStringLiteral("any")}},
    };
    return table;
}

QString hostile_dir() {
    return QStringLiteral(LICHTSIEB_TEST_DATA_DIR "/hostile");
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rules every record keeps, whatever the file.
void check_record_is_sane(const ImageRecord& record, const QString& path, const QByteArray& bytes) {
    QCOMPARE(record.path, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QCOMPARE(record.file_size, qint64(bytes.size()));
    QCOMPARE(record.sha256,
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(record.width.has_value(), record.height.has_value());
    if (record.width) {
        QVERIFY(*record.width > 0 && *record.height > 0);
        QVERIFY(qint64(*record.width) * qint64(*record.height) <= MAX_IMAGE_PIXELS);
    } else {
        // Every later image field depends on a successful decode.
        QVERIFY(!record.dhash && !record.exif_datetime && !record.camera_model && !record.gps_lat &&
                !record.gps_lon);
    }
    if (record.dhash)
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(*record.dhash).hasMatch(),
                 qPrintable(*record.dhash));
    if (record.gps_lat)
        QVERIFY(std::isfinite(*record.gps_lat));
    if (record.gps_lon)
        QVERIFY(std::isfinite(*record.gps_lon));
    if (record.exif_datetime)
        QVERIFY(!record.exif_datetime->isEmpty());
    if (record.camera_model)
        QVERIFY(!record.camera_model->isEmpty());
}

using fixtures::png_chunk;

// A complete PNG of zero pixels: the whole image data is present, deflated to a tiny fraction.
QByteArray zero_png(quint32 width, quint32 height, int bit_depth) {
    QByteArray header;
    for (const quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xff);
    header += char(bit_depth);
    header += QByteArray(4, '\0'); // greyscale, deflate, no filter, no interlace
    const qsizetype row = 1 + (qsizetype(width) * bit_depth + 7) / 8;
    const QByteArray deflated = qCompress(QByteArray(row * qsizetype(height), '\0'), 9).mid(4);
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    png += png_chunk("IHDR", header);
    for (qsizetype at = 0; at < deflated.size(); at += 65536)
        png += png_chunk("IDAT", deflated.mid(at, 65536));
    return png + png_chunk("IEND", {});
}

QByteArray jpeg_of(const QImage& image, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// `jpeg` with `count` scans of no data before its end marker.
QByteArray with_empty_scans(const QByteArray& jpeg, int count) {
    const QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x10", 10);
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    return jpeg.left(end) + scan.repeated(count) + jpeg.mid(end);
}

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        prepare_image_analysis();
        QVERIFY2(QDir(hostile_dir()).exists(), qPrintable(hostile_dir()));
    }

    void every_table_entry_has_its_file() {
        for (auto it = expectations().begin(); it != expectations().end(); ++it)
            QVERIFY2(QFile::exists(QDir(hostile_dir()).filePath(it.key())), qPrintable(it.key()));
    }

    void hostile_file_data() {
        QTest::addColumn<QString>("name");
        const QStringList names = QDir(hostile_dir()).entryList(QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << name;
    }

    void hostile_file() {
        QFETCH(QString, name);
        const QString path = QDir(hostile_dir()).filePath(name);
        const QByteArray bytes = read_all(path);
        const ImageRecord record = build_record(path);
        check_record_is_sane(record, path, bytes);
        if (QTest::currentTestFailed())
            return;

        const auto found = expectations().constFind(name);
        if (found == expectations().constEnd())
            return; // a reproducer without a table entry: sanity is all it promises
        const Expectation& expected = *found;
        if (expected.size == QLatin1String("none")) {
            QVERIFY(!record.width);
        } else if (expected.size != QLatin1String("any")) {
            QVERIFY(record.width);
            QCOMPARE(QStringLiteral("%1x%2").arg(*record.width).arg(*record.height), expected.size);
            QVERIFY(record.dhash);
        }
        if (expected.texts == QLatin1String("plain")) {
            QCOMPARE(record.exif_datetime, std::optional<QString>(PLAIN_DATE));
            QCOMPARE(record.camera_model, std::optional<QString>(PLAIN_MODEL));
        } else if (expected.texts == QLatin1String("none")) {
            QVERIFY(!record.exif_datetime && !record.camera_model);
        }
        if (expected.gps == QLatin1String("plain")) {
            QVERIFY(record.gps_lat && record.gps_lon);
            QVERIFY(std::abs(*record.gps_lat - PLAIN_LAT) < 1e-9);
            QVERIFY(std::abs(*record.gps_lon - PLAIN_LON) < 1e-9);
        } else if (expected.gps == QLatin1String("none")) {
            QVERIFY(!record.gps_lat && !record.gps_lon);
        }
    }

    void png_chunks_fit_data() {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("fits");
        const QByteArray image = zero_png(4, 3, 8);
        const QByteArray signature = image.left(8);
        const QByteArray header = image.mid(8, 25);
        const QByteArray end = png_chunk("IEND", {});
        QByteArray huge_text = png_chunk("zTXt", QByteArray("Comment\0\0xyz", 12));
        huge_text[0] = char(0x7f);
        huge_text[1] = huge_text[2] = huge_text[3] = char(0xff);
        QTest::newRow("complete image") << image << true;
        QTest::newRow("IEND without its CRC") << image.chopped(4) << true;
        QTest::newRow("stream ends between chunks") << signature + header << true;
        QTest::newRow("garbage after IEND") << image + QByteArray("\xff\xff\xff\xff", 4) + "zTXt" << true;
        QTest::newRow("text chunk of 2 GiB before the image")
            << signature + header + huge_text + end << false;
        QTest::newRow("text chunk of 2 GiB after the image") << image.chopped(12) + huge_text << false;
        QTest::newRow("image data cut short") << image.left(image.indexOf("IDAT") + 6) << false;
        QTest::newRow("length above 2^31")
            << signature + header + QByteArray("\xff\xff\xff\xfftEXt", 8) << false;
    }

    void png_chunks_fit() {
        QFETCH(QByteArray, png);
        QFETCH(bool, fits);
        QCOMPARE(lichtsieb::png_chunks_fit(png), fits);
    }

    void jpeg_scan_count_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<int>("scans");
        QImage picture(40, 24, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 6, y * 10, (x ^ y) * 4));
        const QByteArray baseline = jpeg_of(picture, false);
        const QByteArray progressive = jpeg_of(picture, true);
        QVERIFY(!baseline.isEmpty() && !progressive.isEmpty());
        QTest::newRow("baseline") << baseline << 1;
        // libjpeg's standard progression for three components.
        QTest::newRow("progressive") << progressive << 10;
        QByteArray in_segment = baseline;
        QByteArray app("\xFF\xE1\x00\x2A", 4);
        app += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x10", 10).repeated(4);
        in_segment.insert(2, app);
        QTest::newRow("start-of-scan bytes inside a segment") << in_segment << 1;
        QByteArray stuffed = baseline;
        const qsizetype sos = stuffed.indexOf("\xFF\xDA");
        stuffed.insert(sos + 2 + 12, QByteArray("\xFF\x00\xFF\xD3\xFF\xFF\x00", 7));
        QTest::newRow("stuffing and restart markers in the data") << stuffed << 1;
        QTest::newRow("garbage between segments")
            << baseline.left(2) + QByteArray("junk\x00\x01") + baseline.mid(2) << 1;
        QTest::newRow("exactly the limit")
            << with_empty_scans(progressive, MAX_JPEG_SCANS - 10) << MAX_JPEG_SCANS;
        QTest::newRow("beyond the limit stops counting")
            << with_empty_scans(progressive, 5000) << MAX_JPEG_SCANS + 1;
        QTest::newRow("segment length runs past the end")
            << baseline.left(baseline.indexOf("\xFF\xDA") + 3) << 0;
        QTest::newRow("nothing after the start marker") << QByteArray("\xFF\xD8", 2) << 0;
    }

    void jpeg_scan_count() {
        QFETCH(QByteArray, jpeg);
        QFETCH(int, scans);
        QCOMPARE(lichtsieb::jpeg_scan_count(jpeg), scans);
    }

    // The limit is inclusive: a file with exactly that many scans still decodes.
    void jpeg_at_the_scan_limit_decodes() {
        QImage picture(40, 24, QImage::Format_RGB32);
        picture.fill(qRgb(90, 120, 30));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("limit.jpg"));
        const QByteArray bytes = with_empty_scans(jpeg_of(picture, true), MAX_JPEG_SCANS - 10);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const ImageRecord record = build_record(path);
        check_record_is_sane(record, path, bytes);
        QCOMPARE(record.width, std::optional<int>(40));
        QCOMPARE(record.height, std::optional<int>(24));
    }

    // Complete, valid image data behind a size beyond the limit: refused on the header, before
    // the few kilobytes inflate to hundreds of megabytes.
    void decompression_bomb_beyond_the_limit() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("bomb.png"));
        const QByteArray bytes = zero_png(20000, 20000, 1);
        QVERIFY(bytes.size() < 100 * 1024);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const ImageRecord record = build_record(path);
        check_record_is_sane(record, path, bytes);
        QVERIFY(!record.width);
    }

    // A file cut short gives the rows it holds and the same rest every time, not what memory
    // held before: the rest would otherwise reach the dHash and make each scan's differ.
    void cut_file_decodes_the_same_each_time_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QImage::Format>("layout");
        QTest::newRow("bmp, 24 bit") << QByteArray("bmp") << QImage::Format_RGB32;
        QTest::newRow("bmp, 32 bit with alpha") << QByteArray("bmp") << QImage::Format_ARGB32;
        QTest::newRow("bmp, palette") << QByteArray("bmp") << QImage::Format_Indexed8;
        QTest::newRow("bmp, 1 bit") << QByteArray("bmp") << QImage::Format_Mono;
    }

    void cut_file_decodes_the_same_each_time() {
        QFETCH(QByteArray, format);
        QFETCH(QImage::Format, layout);
        QImage picture(96, 64, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 2, y * 3, (x ^ y) & 0xff, 255));
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(QImageWriter(&buffer, format).write(picture.convertToFormat(layout)));
        const QByteArray cut = buffer.data().left(buffer.data().size() * 2 / 5);
        QList<QImage> decoded;
        for (const char stale : {'\xAA', '\x55'}) {
            // Blocks of the frame's size, filled and freed, that the next allocation may reuse.
            for (int i = 0; i < 8; ++i) {
                std::vector<char> block(std::size_t(picture.width()) * picture.height() * 4 + 64 * i, stale);
                QVERIFY(block.back() == stale);
            }
            const std::unique_ptr<ImageFile> file = ImageFile::open_bytes(cut);
            QVERIFY(file);
            decoded << file->decode();
        }
        QVERIFY(!decoded[0].isNull());
        QCOMPARE(decoded[0].size(), picture.size());
        QVERIFY(decoded[0] == decoded[1]);
    }
};

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostile_files.moc"
