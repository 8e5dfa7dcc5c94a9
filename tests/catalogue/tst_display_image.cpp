// The pictures the comparison view shows: decoded by the scan's own decoders and turned as the
// preview's reader turns them, or nothing for a file that cannot be shown.
#include "catalogue/display_image.h"
#include "tests/catalogue/image_fixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

namespace {

// Four flat quarters in colours far apart, so that a turn or a mirroring moves each to a place of
// its own and a lossy encoding keeps them recognisable.
QImage quarters(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 220), qRgb(240, 220, 30)};
    for (int y = 0; y < height; ++y) {
        // The lower half adds 2 and the right half adds 1, so the colours run 0, 1 along the top
        // and 2, 3 along the bottom.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    }
    return image;
}

// What the preview's reader makes of the file.
QImage as_preview_reads(const QString& path) {
    QImageReader reader(path);
    // Without this the reader returns the pixels as stored and ignores the orientation, so it has
    // to be set before read().
    reader.setAutoTransform(true);
    // QImage's equality also compares the pixel format, so both sides are brought to RGB32 before
    // they are compared. A failed read stays a null image through the conversion.
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The colour at the middle of each quarter.
QList<QRgb> quarter_colours(const QImage& image) {
    // Samples the middles, far from the edges between quarters where JPEG mixes neighbouring
    // colours. For 160x96 the points are (40,24), (120,24), (40,72) and (120,72). The order is
    // that of the colours in quarters().
    QList<QRgb> colours;
    for (const QPointF at :
         {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)})
        colours << image.pixel(int(at.x() * image.width()), int(at.y() * image.height()));
    return colours;
}

// Any two of the four colours differ by at least 180 in some channel, so a tolerance of 24 absorbs
// encoding loss without taking one quarter for another.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
}

} // namespace

class DisplayImageTest : public QObject {
    Q_OBJECT

private slots:
    void turned_as_the_preview_data();
    void turned_as_the_preview();
    void exif_orientation_of_a_jpeg_data();
    void exif_orientation_of_a_jpeg();
    void nothing_for_what_cannot_be_shown_data();
    void nothing_for_what_cannot_be_shown();
};

using Transformation = QImageIOHandler::Transformations;

// Every transformation a TIFF's orientation tag can hold, written losslessly: the turned picture
// must equal the preview reader's to the pixel.
void DisplayImageTest::turned_as_the_preview_data() {
    QTest::addColumn<int>("transformation");
    QTest::newRow("upright") << int(QImageIOHandler::TransformationNone);
    QTest::newRow("mirrored") << int(QImageIOHandler::TransformationMirror);
    QTest::newRow("flipped") << int(QImageIOHandler::TransformationFlip);
    QTest::newRow("turned 180") << int(QImageIOHandler::TransformationRotate180);
    QTest::newRow("turned 90") << int(QImageIOHandler::TransformationRotate90);
    QTest::newRow("mirrored and turned 90") << int(QImageIOHandler::TransformationMirrorAndRotate90);
    QTest::newRow("flipped and turned 90") << int(QImageIOHandler::TransformationFlipAndRotate90);
    QTest::newRow("turned 270") << int(QImageIOHandler::TransformationRotate270);
}

void DisplayImageTest::turned_as_the_preview() {
    QFETCH(int, transformation);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bild.tif"));
    QImageWriter writer(path, "tiff");
    // The writer stores the transformation as a tag and leaves the pixels unturned. It must be set
    // before write(), or the file would say upright in every row.
    writer.setTransformation(Transformation(transformation));
    // The unequal sides make a missed quarter turn show in the size already: 37x23 must become
    // 23x37.
    QVERIFY(writer.write(fixtures::patterned_image(37, 23)));
    const QImage expected = as_preview_reads(path);
    // Two null images compare equal, so without this check a file that neither reader can open
    // would pass.
    QVERIFY(!expected.isNull());
    const QImage shown = read_display_image(path);
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), expected);
    // The turn is the file's: the upright row would be no test of it.
    if (transformation != int(QImageIOHandler::TransformationNone))
        QVERIFY(expected != fixtures::patterned_image(37, 23));
}

void DisplayImageTest::exif_orientation_of_a_jpeg_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    // The size is that of the picture as shown: orientations 6 and 8 are quarter turns and swap
    // 160x96 to 96x160. The others keep it, so only the quarter colours can tell them apart.
    QTest::newRow("1: upright") << 1 << QSize(160, 96);
    QTest::newRow("3: turned 180") << 3 << QSize(160, 96);
    QTest::newRow("6: turned 90 clockwise") << 6 << QSize(96, 160);
    QTest::newRow("8: turned 90 counter-clockwise") << 8 << QSize(96, 160);
    QTest::newRow("2: mirrored") << 2 << QSize(160, 96);
}

void DisplayImageTest::exif_orientation_of_a_jpeg() {
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("foto.jpg"));
    QVERIFY(fixtures::save_image(quarters(160, 96), path, "jpeg", 95));
    // The tag goes into the finished file, so the stored pixels are the same in each row. The cast
    // to uint16_t makes Exiv2 write a SHORT, the type EXIF gives this tag.
    QVERIFY(fixtures::write_exif(
        path, [&](Exiv2::ExifData& data) { data["Exif.Image.Orientation"] = uint16_t(orientation); }));
    const QImage expected = as_preview_reads(path);
    // Checks the reference itself: had the preview's reader ignored the tag, rows 6 and 8 would
    // fail here and not blame read_display_image.
    QCOMPARE(expected.size(), size);
    const QImage shown = read_display_image(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), size);
    // JPEG is lossy and two decoders may round differently, so the quarters are compared within a
    // tolerance and not pixel by pixel as for the TIFF.
    const QList<QRgb> want = quarter_colours(expected);
    const QList<QRgb> got = quarter_colours(shown);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(got[i], want[i]), qPrintable(QStringLiteral("quarter %1: %2 instead of %3")
                                                       .arg(i)
                                                       .arg(got[i], 0, 16)
                                                       .arg(want[i], 0, 16)));
}

void DisplayImageTest::nothing_for_what_cannot_be_shown_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A null array stands for no file at all, while the next row's QByteArray("") is empty but not
    // null and gets a file of zero bytes. The isNull() test in the test body rests on this
    // difference.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("text named like a photo") << QByteArray("keine Bilddaten, nur Text\n");
    QByteArray header_only;
    {
        QBuffer buffer(&header_only);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.write(quarters(64, 64));
    }
    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes leave a whole header, with a
    // valid size of 64x64, and 7 bytes of the next chunk. A size that can be read must not count
    // as a picture.
    QTest::newRow("PNG cut after its header") << header_only.left(40);
}

void DisplayImageTest::nothing_for_what_cannot_be_shown() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // All rows use the .jpg name, the cut PNG included, so there name and content disagree as
    // well.
    const QString path = dir.filePath(QStringLiteral("kaputt.jpg"));
    if (!bytes.isNull())
        QVERIFY(fixtures::write_file(path, bytes));
    QVERIFY(read_display_image(path).isNull());
}

QTEST_GUILESS_MAIN(DisplayImageTest)
#include "tst_display_image.moc"
