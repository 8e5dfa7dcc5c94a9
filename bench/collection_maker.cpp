// Writes a generated photo collection for the benchmarks (bench/make_collection.sh calls it):
//
//   collection_maker photos DIR N [THREADS]   camera-sized JPEGs with EXIF, copies, variants, formats
//   collection_maker small DIR N [THREADS]    N tiny JPEGs in folders of 1000, for rescans
//
// Everything is deterministic in the photo's number, so two runs write the same bytes.

#include "catalogue/work_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Small deterministic generator (xorshift), one per photo.
struct Random {
    // The whole state of the generator; each call of next() replaces it, so the values drawn
    // depend only on the seed and the number of draws before.
    std::uint64_t state;
    // The + 1 gives seed 0 the state 1. From state 0 the shifts and xors in next() would yield
    // zeros for ever.
    explicit Random(std::uint64_t seed)
        : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 16);
    }
    // Both ends are included, and high must not be below low, since high = low - 1 would divide by
    // zero. between(88, 95) adds next() % 8, so 0 to 7, to 88.
    int between(int low, int high) { return low + int(next() % std::uint32_t(high - low + 1)); }
};

// A scene: a sky and ground gradient, shapes of several sizes, and fine grain, so that the file
// is as large as a camera's and the 9 x 8 reduction differs from photo to photo.
QImage scene(int width, int height, std::uint64_t seed) {
    // The picture depends on the size, the seed and this one generator, so an extra draw anywhere
    // changes everything that is drawn after it.
    Random random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(random.between(180, 240), random.between(40, 200), 250));
    sky.setColorAt(0.55, QColor::fromHsv(random.between(0, 359), random.between(20, 120), 200));
    sky.setColorAt(
        1, QColor::fromHsv(random.between(60, 140), random.between(80, 220), random.between(40, 140)));
    painter.fillRect(image.rect(), sky);
    const int shapes = random.between(12, 40);
    for (int i = 0; i < shapes; ++i) {
        const QColor colour = QColor::fromHsv(random.between(0, 359), random.between(30, 255),
                                              random.between(30, 255), random.between(120, 255));
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        const int w = random.between(width / 20, width / 2);
        const int h = random.between(height / 20, height / 2);
        // The left edge runs from -w/2 to width - w/2, so a shape may stick out but its middle
        // stays on the picture: with width 4000 and w 1000 the edge lies between -500 and 3500 and
        // the middle between 0 and 4000.
        const QRect box(random.between(-w / 2, width - w / 2), random.between(-h / 2, height - h / 2), w, h);
        if (random.next() % 2)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    // The painter has to let go of the image before the loop below writes the pixels directly.
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The low four bits give 0 to 15, so the grain is -8 to 7. All three channels get the
            // same value, and qBound stops them at the ends: 250 + 7 becomes 255, not a wrapped 1.
            const int grain = int(random.next() & 15) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    return image;
}

// A negative quality leaves the writer's default in place. The folder is made first, because
// QImageWriter does not create it.
bool save(const QImage& image, const QString& path, const char* format, int quality) {
    QDir().mkpath(QFileInfo(path).path());
    QImageWriter writer(path, format);
    if (quality >= 0)
        writer.setQuality(quality);
    return writer.write(image);
}

// The EXIF of a camera: maker and model and time in IFD0, the capture time in the EXIF
// directory, and a GPS position on some.
void write_camera_exif(const QString& path, int number, Random& random) {
    static const char* const models[] = {"Kamera X100", "Spiegelreflex 24", "Handy 12 Pro", "Kompakt S9"};
    // An Exiv2 error ends only this photo's EXIF: the JPEG stays as it was saved, a line goes to
    // standard error and the run goes on.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return;
        Exiv2::ExifData data;
        // Year and month follow the same formulas as the folder in make_photo, so photo 13 is
        // dated 2018:02:14 and lies in 2018/02. Days stop at 28, which exists in every month.
        const QString when = QStringLiteral("20%1:%2:%3 %4:%5:%6")
                                 .arg(15 + number % 10, 2, 10, QLatin1Char('0'))
                                 .arg(1 + number % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + number % 28, 2, 10, QLatin1Char('0'))
                                 .arg(random.between(6, 21), 2, 10, QLatin1Char('0'))
                                 .arg(random.between(0, 59), 2, 10, QLatin1Char('0'))
                                 .arg(random.between(0, 59), 2, 10, QLatin1Char('0'));
        data["Exif.Image.Make"] = "Hersteller";
        data["Exif.Image.Model"] = models[number % 4];
        data["Exif.Image.DateTime"] = when.toStdString();
        data["Exif.Photo.DateTimeOriginal"] = when.toStdString();
        // Every third photo gets the same position, written as degrees, minutes and seconds in
        // fractions: 48/1 8/1 1234/100 is 48° 8' 12.34", about 48.1368.
        if (number % 3 == 0) {
            data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            data["Exif.GPSInfo.GPSLatitude"] = "48/1 8/1 1234/100";
            data["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            data["Exif.GPSInfo.GPSLongitude"] = "11/1 34/1 5678/100";
        }
        // This changes only the image object in memory; writeMetadata puts it into the file.
        image->setExifData(data);
        image->writeMetadata();
    } catch (const Exiv2::AnyError&) {
        std::fprintf(stderr, "EXIF not written: %s\n", qPrintable(path));
    }
}

// Photo `number`: the original in Fotos/<year>/<month>/, and by its number an exact copy in a
// backup tree, a second copy, a resized export, a re-encoded edit, and one file in another format.
void make_photo(const QString& root, int number) {
    // This generator serves the JPEG quality and the time of day; scene() gets a seed of its own
    // below, so neither disturbs the other.
    Random random(std::uint64_t(number) + 1);
    const bool big = number % 4 == 0; // a quarter 24 MP, the rest 12 MP
    int width = big ? 6000 : 4000;
    int height = big ? 4000 : 3000;
    if (number % 5 == 2)
        std::swap(width, height); // portrait
    const QImage image = scene(width, height, std::uint64_t(number) * 7919u + 17u);
    const QString sub =
        QStringLiteral("%1/%2").arg(2015 + number % 10).arg(1 + number % 12, 2, 10, QLatin1Char('0'));
    const QString name = QStringLiteral("IMG_%1.JPG").arg(number, 5, 10, QLatin1Char('0'));
    const QString original = root + QStringLiteral("/Fotos/") + sub + u'/' + name;
    // A failed save is reported and the steps below still run, since one photo must not stop the
    // collection.
    if (!save(image, original, "JPEG", random.between(88, 95)))
        std::fprintf(stderr, "not written: %s\n", qPrintable(original));
    // The EXIF has to be in the file before the copies are taken, otherwise they would differ from
    // the original byte for byte.
    write_camera_exif(original, number, random);

    // QFile::copy does not replace an existing file, so a second run into the same folder keeps
    // the copies already there.
    const auto copy = [](const QString& from, const QString& to) {
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    };
    if (number % 10 == 1)
        copy(original, root + QStringLiteral("/Sicherung/") + sub + u'/' + name);
    // These numbers (1, 31, 61) also satisfy the test above, so such a photo exists three times
    // with the same bytes.
    if (number % 30 == 1)
        copy(original, root + QStringLiteral("/Handy/Kamera/") + name);
    // Photos 3, 23, 43 and so on: 4000 x 3000 shrinks to 2048 x 1536. It is written from the
    // pixels in memory, so it does not carry the camera EXIF of the original.
    if (number % 20 == 3) {
        const QImage small = image.scaled(width > height ? 2048 : 1536, width > height ? 1536 : 2048,
                                          Qt::KeepAspectRatio, Qt::SmoothTransformation);
        save(small, root + QStringLiteral("/Export/web_") + name, "JPEG", 85);
    }
    if (number % 20 == 7)
        save(image, root + QStringLiteral("/Bearbeitet/") + sub + QStringLiteral("/edit_") + name, "JPEG",
             75);
    static const char* const formats[][2] = {
        {"png", "PNG"}, {"bmp", "BMP"}, {"tif", "TIFF"}, {"webp", "WEBP"}};
    // Of each hundred, numbers 0 to 3 pick the format by their last two digits: 100 is a PNG, 101
    // a BMP. The copy below is made for 0 to 3 and 200 to 203, but not for 100 to 103.
    if (number % 100 < 4) {
        const auto& format = formats[number % 100];
        const QImage medium = image.scaled(1200, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString path =
            root + QStringLiteral("/Formate/bild_%1.%2").arg(number).arg(QLatin1String(format[0]));
        save(medium, path, format[1], -1);
        if (number % 200 < 4)
            copy(path,
                 root +
                     QStringLiteral("/Formate/Kopien/bild_%1.%2").arg(number).arg(QLatin1String(format[0])));
    }
}

void make_small(const QString& root, int number) {
    QImage image(8, 8, QImage::Format_RGB32);
    // The low 24 bits of the number become the colour, so neighbouring numbers are filled with
    // different colours.
    image.fill(qRgb(number & 0xff, (number >> 8) & 0xff, (number >> 16) & 0xff));
    // Folder and name both come from the number: 12345 is written to f0012/img_12345.jpg.
    save(
        image,
        QStringLiteral("%1/f%2/img_%3.jpg").arg(root).arg(number / 1000, 4, 10, QLatin1Char('0')).arg(number),
        "JPEG", 90);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool number = false;
    // With fewer than three words after the program name toInt is not called, so `number` stays
    // false and the usage text is printed, as it is for a count that is no number.
    const int count = arguments.size() >= 4 ? arguments[3].toInt(&number) : 0;
    const bool photos = arguments.size() >= 2 && arguments[1] == u"photos";
    const bool small = arguments.size() >= 2 && arguments[1] == u"small";
    if (!number || count < 0 || (!photos && !small)) {
        std::fprintf(stderr, "usage: collection_maker photos|small DIR N [THREADS]\n");
        return 2;
    }
    const QString root = QDir(arguments[2]).absolutePath();
    if (small) {
        // One folder per started thousand: a count of 2500 makes f0000, f0001 and f0002, before
        // the threads begin to write into them.
        for (int folder = 0; folder * 1000 < count; ++folder)
            QDir().mkpath(QStringLiteral("%1/f%2").arg(root).arg(folder, 4, 10, QLatin1Char('0')));
    }
    // Three threads without the argument; a word that is no number reads as 0 and is raised to 1.
    const int threads = arguments.size() >= 5 ? std::max(1, arguments[4].toInt()) : 3;
    // The range is half open. A file's content depends on its number alone, so neither the thread
    // count nor the order of the work changes what is written.
    lichtsieb::parallel_for(count, 1, unsigned(threads), [&](std::int64_t begin, std::int64_t end) {
        for (int i = int(begin); i < int(end); ++i)
            photos ? make_photo(root, i) : make_small(root, i);
    });
    return 0;
}
