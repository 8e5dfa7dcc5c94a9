/*
 * Checks that build_record turns a file into a record of path, size, SHA-256, picture size, dhash
 * and EXIF fields, and that it throws CatalogueError where there is no file to read. The tests
 * write their inputs into one shared temporary folder through the fixtures, then compare the
 * record with values worked out apart from it. Rows from a slot ending in _data feed the slot of
 * the same name. The later tests run build_record_unguarded on many threads against a serial run,
 * and finally compare both functions on a damaged PNG while standard error is captured.
 */
#include "catalogue/build_record.h"
#include "catalogue/catalogue_error.h"
#include "image_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

using namespace lichtsieb;

namespace {

using ExifFill = std::function<void(Exiv2::ExifData&)>;

// Lower-case hex, the spelling the records are compared with. It hashes bytes held in memory, so
// the expected value does not depend on how build_record reads the file.
QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// QVERIFY leaves only the function it stands in: after a failure here the calling test is marked
// as failed but still runs its remaining checks.
void expect_no_image_fields(const ImageRecord& record) {
    QVERIFY(!record.width && !record.height && !record.dhash);
    QVERIFY(!record.exif_datetime && !record.camera_model && !record.gps_lat && !record.gps_lon);
}

} // namespace

// Makes ExifFill known to Qt's meta-type system, so that it can be a column for addColumn and
// QFETCH. The macro has to stand outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(ExifFill)

class TestBuildRecord : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with it. Files stay from one test to the
    // next, so a new test needs names of its own: QFile::link, for one, fails when the link name
    // already exists.
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Returns an empty string when the picture cannot be written, because QVERIFY cannot be used
    // in a function that returns a value. The file carries no EXIF until write_exif adds some.
    QString make_jpeg(const QString& name, int width = 64, int height = 48) {
        const QString file = path(name);
        if (!fixtures::save_image(fixtures::patterned_image(width, height), file, "jpeg", 90))
            return {};
        return file;
    }

private slots:
    // Qt Test calls this slot once, before the other tests, so the analysis is prepared before the
    // first record is built.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prepare_image_analysis();
        prepare_image_analysis(); // idempotent
    }

    void image_file_gets_every_field() {
        const QString file = make_jpeg(QStringLiteral("photo.jpg"), 120, 80);
        QVERIFY(!file.isEmpty());
        const ImageRecord record = build_record(file);
        QCOMPARE(record.path, file);
        QCOMPARE(record.file_size, QFileInfo(file).size());
        QCOMPARE(record.sha256, sha256_hex(fixtures::read_file(file)));
        QCOMPARE(record.width, std::optional<int>(120));
        QCOMPARE(record.height, std::optional<int>(80));
        QVERIFY(record.dhash.has_value());
        // Sixteen hex digits hold 64 bits, one for each of the 8 neighbour comparisons in 8 rows
        // of a 9 × 8 reduction. The has_value check has to come first, as reading through an empty
        // optional is undefined.
        QCOMPARE(record.dhash->size(), 16);
        QVERIFY(!record.exif_datetime && !record.camera_model && !record.gps_lat);
        // 120 × 80 = 9600 pixels, and 120 / 80 = 1.5, which a double holds exactly, so plain
        // comparison works.
        QCOMPARE(record.resolution(), qint64(9600));
        QCOMPARE(record.aspect_ratio(), std::optional<double>(1.5));
    }

    void path_is_normalized() {
        const QString file = make_jpeg(QStringLiteral("norm.jpg"));
        const QString messy = dir_.path() + QStringLiteral("/./sub/..//norm.jpg");
        // The folder must exist although it drops out of the normalized path: on Unix, opening
        // "sub/.." as written makes the system look up sub first.
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        QCOMPARE(build_record(messy).path, file);
        const QString saved_cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        const ImageRecord relative = build_record(QStringLiteral("norm.jpg"));
        // The working directory belongs to the whole process. It is put back before the
        // comparison, since a failing QCOMPARE returns at once and would leave later tests in the
        // temporary folder.
        QVERIFY(QDir::setCurrent(saved_cwd));
        QCOMPARE(relative.path, file);
    }

    void non_images_keep_size_and_hash_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QByteArray random(5000, Qt::Uninitialized);
        // A fixed start value gives the same "random" bytes on each run, so a failure can be
        // repeated.
        std::uint32_t state = 99;
        for (char& c : random) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 24);
        }
        QTest::newRow("text named .jpg")
            << QStringLiteral("notes.jpg") << QByteArray("Einkaufsliste: Milch, Brot\n");
        QTest::newRow("empty file") << QStringLiteral("empty.png") << QByteArray();
        QTest::newRow("random bytes named .webp") << QStringLiteral("noise.webp") << random;
        // The explicit length of 16 keeps the zero bytes; without it the text would end at the
        // first zero, after five bytes.
        QTest::newRow("RIFF header, then noise")
            << QStringLiteral("riff.webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + random;
        QTest::newRow("JPEG signature only")
            << QStringLiteral("sig.jpg") << QByteArray("\xFF\xD8\xFF\xE0", 4);
        QTest::newRow("PNG signature only")
            << QStringLiteral("sig.png") << QByteArray("\x89PNG\r\n\x1A\n", 8);
        // The literal is split after \x18 because f is a hex digit: joined, the compiler would
        // read \x18f as one escape. The 24 bytes are 4 + 8 + 4 + 8, and 0x18 is that same 24.
        QTest::newRow("HEIF brand, no boxes") << QStringLiteral("sig.heic")
                                              << QByteArray("\0\0\0\x18"
                                                            "ftypheic\0\0\0\0mif1heic",
                                                            24);
    }

    // A file that does not decode is no error: it still gets its size and hash, and build_record
    // must not throw, whatever the extension promises.
    void non_images_keep_size_and_hash() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QVERIFY(fixtures::write_file(path(name), content));
        const ImageRecord record = build_record(path(name));
        QCOMPARE(record.file_size, qint64(content.size()));
        QCOMPARE(record.sha256, sha256_hex(content));
        expect_no_image_fields(record);
        // Without width and height the resolution falls to 0, while the aspect ratio is absent
        // rather than 0, so callers have to test it before use.
        QCOMPARE(record.resolution(), qint64(0));
        QCOMPARE(record.aspect_ratio(), std::optional<double>());
    }

    void empty_file_hash_is_the_empty_digest() {
        QVERIFY(fixtures::write_file(path(QStringLiteral("zero.jpg")), {}));
        const ImageRecord record = build_record(path(QStringLiteral("zero.jpg")));
        QCOMPARE(record.file_size, qint64(0));
        // Written out as a literal, so this check does not lean on sha256_hex as the other tests
        // do.
        QCOMPARE(record.sha256,
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void hash_spans_many_chunks() {
        // 3158073 bytes: three full MiB and a remainder of 12345, so reading in steps of a power
        // of two ends on a partly filled one.
        QByteArray big(3 * 1048576 + 12345, Qt::Uninitialized);
        // The product reaches about 25 thousand million, past 32 bits; qsizetype holds it on a
        // 64-bit platform, where an int index would overflow.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        QVERIFY(fixtures::write_file(path(QStringLiteral("big.tif")), big));
        QCOMPARE(build_record(path(QStringLiteral("big.tif"))).sha256, sha256_hex(big));
    }

    void size_follows_symbolic_links() {
        const QString target = make_jpeg(QStringLiteral("target.jpg"));
        const QString link = path(QStringLiteral("link.jpg"));
        QVERIFY(QFile::link(target, link));
        const ImageRecord record = build_record(link);
        QCOMPARE(record.path, link); // links are not resolved in the path
        // The size is that of the picture, not of the link itself, whose own length is just that
        // of the path stored in it.
        QCOMPARE(record.file_size, QFileInfo(target).size());
        QVERIFY(record.dhash.has_value());
    }

    void unreadable_files_fail_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << QStringLiteral("gone.jpg");
        QTest::newRow("dangling link") << QStringLiteral("dangling.jpg");
        QTest::newRow("folder") << QStringLiteral("folder.jpg");
    }

    // Only CatalogueError is caught, so an exception of another type fails the test too. The row
    // "missing file" needs no set-up: nothing creates gone.jpg, nor nowhere.jpg, which the
    // dangling link points to.
    void unreadable_files_fail() {
        QFETCH(QString, name);
        if (name == QStringLiteral("dangling.jpg"))
            QVERIFY(QFile::link(path(QStringLiteral("nowhere.jpg")), path(name)));
        if (name == QStringLiteral("folder.jpg"))
            QVERIFY(QDir().mkpath(path(name)));
        try {
            build_record(path(name));
            // Reached only when build_record returns normally.
            QFAIL("build_record did not fail");
        } catch (const CatalogueError& error) {
            QVERIFY(!error.message().isEmpty());
        }
    }

    // Each row gives the EXIF data to write and the fields expected back. The lat and lon columns
    // are read only when has_gps is true; elsewhere their 0.0 is a filler.
    void exif_fields_data() {
        QTest::addColumn<ExifFill>("fill");
        QTest::addColumn<QString>("datetime"); // empty: absent
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("has_gps");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");

        QTest::newRow("IFD0 DateTime only")
            << ExifFill([](Exiv2::ExifData& d) { d["Exif.Image.DateTime"] = "2021:07:04 10:11:12"; })
            << QStringLiteral("2021:07:04 10:11:12") << QString() << false << 0.0 << 0.0;
        // The date in the EXIF sub-directory is not used: although it is the original one, the
        // IFD0 DateTime is expected. The next row shows that it does not serve as a fallback
        // either.
        QTest::newRow("original only in EXIF sub-directory, IFD0 DateTime")
            << ExifFill([](Exiv2::ExifData& d) {
                   d["Exif.Photo.DateTimeOriginal"] = "2019:01:01 00:00:01";
                   d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
               })
            << QStringLiteral("2020:02:02 02:02:02") << QString() << false << 0.0 << 0.0;
        QTest::newRow("original only in EXIF sub-directory, no IFD0 date")
            << ExifFill([](Exiv2::ExifData& d) {
                   d["Exif.Photo.DateTimeOriginal"] = "2019:01:01 00:00:01";
                   d["Exif.Image.Model"] = "Kamera X";
               })
            << QString() << QStringLiteral("Kamera X") << false << 0.0 << 0.0;
        QTest::newRow("original in IFD0 wins") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.DateTimeOriginal"] = "2018:05:05 05:05:05";
            d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
        }) << QStringLiteral("2018:05:05 05:05:05")
                                               << QString() << false << 0.0 << 0.0;
        // An empty text counts as missing, so the search goes on to DateTime instead of ending
        // with an empty date.
        QTest::newRow("empty original falls back") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.DateTimeOriginal"] = "";
            d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
        }) << QStringLiteral("2020:02:02 02:02:02") << QString()
                                                   << false << 0.0 << 0.0;
        // The ü takes two bytes in UTF-8; decoded as Latin-1 it would come back as two characters
        // and fail the comparison.
        QTest::newRow("model with umlaut")
            << ExifFill([](Exiv2::ExifData& d) { d["Exif.Image.Model"] = "Südkamera 5"; }) << QString()
            << QStringLiteral("Südkamera 5") << false << 0.0 << 0.0;
        // Degrees, minutes and seconds are added up, and S or W in either case makes the sum
        // negative. Longitude: 70 + 30/60 + (3600/100)/3600 = 70.51, so -70.51.
        QTest::newRow("GPS lower-case s, west") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = "G";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "s";
            // Sets the value type before the text is parsed into it. The longitude below does
            // without, as Exiv2 then creates a value of the tag's default type.
            d["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
            d["Exif.GPSInfo.GPSLatitude"].setValue("33/1 52/1 4/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "W";
            d["Exif.GPSInfo.GPSLongitude"].setValue("70/1 30/1 3600/100");
        }) << QString() << QStringLiteral("G") << true
                                                << -(33.0 + 52.0 / 60 + 4.0 / 3600) << -(70.0 + 0.5 + 0.01);
        // Only the longitude minutes, 5/0, are unusable, yet the valid latitude of 10 is dropped
        // as well: a position is kept whole or not at all. The other fields are unaffected.
        QTest::newRow("GPS zero denominator keeps date and model") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
            d["Exif.Image.Model"] = "M";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            d["Exif.GPSInfo.GPSLatitude"].setValue("10/1 0/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            d["Exif.GPSInfo.GPSLongitude"].setValue("10/1 5/0 0/1");
        }) << QStringLiteral("2020:02:02 02:02:02") << QStringLiteral("M")
                                                                   << false << 0.0 << 0.0;
        // Texts and positions beyond what a camera writes are left out, as the scan cache would
        // refuse them.
        QTest::newRow("model at the length bound") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = std::string(256, 'm');
        }) << QString() << QString(256, u'm') << false << 0.0 << 0.0;
        // One character more than the row above. The model is dropped whole, not cut to 256, and
        // the date stays.
        QTest::newRow("model past the length bound is left out") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
            d["Exif.Image.Model"] = std::string(257, 'm');
        }) << QStringLiteral("2020:02:02 02:02:02") << QString() << false << 0.0 << 0.0;
        // An overlong original is treated like an empty one: DateTime takes its place.
        QTest::newRow("overlong original falls back") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.DateTimeOriginal"] = std::string(300, '1');
            d["Exif.Image.DateTime"] = "2020:02:02 02:02:02";
        }) << QStringLiteral("2020:02:02 02:02:02") << QString() << false << 0.0 << 0.0;
        QTest::newRow("latitude past the pole leaves both out") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = "M";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            d["Exif.GPSInfo.GPSLatitude"].setValue("95/1 0/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            d["Exif.GPSInfo.GPSLongitude"].setValue("10/1 0/1 0/1");
        }) << QString() << QStringLiteral("M") << false << 0.0 << 0.0;
        // 4294967295 is the largest numerator a 32-bit unsigned rational can hold, far above the
        // limit of 180.
        QTest::newRow("longitude past the date line leaves both out") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            d["Exif.GPSInfo.GPSLatitude"].setValue("10/1 0/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "W";
            d["Exif.GPSInfo.GPSLongitude"].setValue("4294967295/1 0/1 0/1");
        }) << QString() << QString() << false << 0.0 << 0.0;
        // Both limits are inclusive: 90 S becomes -90.0 and 180 E stays 180.0.
        QTest::newRow("pole and date line themselves") << ExifFill([](Exiv2::ExifData& d) {
            d["Exif.GPSInfo.GPSLatitudeRef"] = "S";
            d["Exif.GPSInfo.GPSLatitude"].setValue("90/1 0/1 0/1");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            d["Exif.GPSInfo.GPSLongitude"].setValue("180/1 0/1 0/1");
        }) << QString() << QString() << true << -90.0 << 180.0;
    }

    void exif_fields() {
        QFETCH(ExifFill, fill);
        QFETCH(QString, datetime);
        QFETCH(QString, model);
        QFETCH(bool, has_gps);
        QFETCH(double, lat);
        QFETCH(double, lon);
        // The name uses the length of the row's tag, which keeps spaces and commas out of it. Rows
        // with tags of equal length share a file, which works because the picture is written anew
        // for each row.
        const QString file =
            make_jpeg(QStringLiteral("exif-%1.jpg").arg(QLatin1String(QTest::currentDataTag()).size()));
        QVERIFY(fixtures::write_exif(file, fill));
        const ImageRecord record = build_record(file);
        QVERIFY(record.dhash.has_value());
        // An empty expectation becomes an empty optional, so a record holding a present but empty
        // text fails.
        QCOMPARE(record.exif_datetime,
                 datetime.isEmpty() ? std::optional<QString>() : std::optional<QString>(datetime));
        QCOMPARE(record.camera_model,
                 model.isEmpty() ? std::optional<QString>() : std::optional<QString>(model));
        QCOMPARE(record.gps_lat.has_value(), has_gps);
        QCOMPARE(record.gps_lon.has_value(), has_gps);
        if (has_gps) {
            // The order of the additions may differ from the row's formula. Near 70, neighbouring
            // doubles lie about 1.4e-14 apart, so 1e-12 allows for rounding but not for a wrong
            // term.
            QVERIFY(qAbs(*record.gps_lat - lat) < 1e-12);
            QVERIFY(qAbs(*record.gps_lon - lon) < 1e-12);
        }
    }

    void concurrent_calls_agree_with_serial_ones() {
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            const QString file = path(QStringLiteral("par-%1.png").arg(i));
            QVERIFY(fixtures::save_image(
                fixtures::patterned_image(200 + i * 13, 150 + i * 7, std::uint32_t(i)), file, "png"));
            files << file;
        }
        files << make_jpeg(QStringLiteral("par.jpg"), 333, 222);
        std::vector<ImageRecord> serial;
        for (const QString& f : files)
            serial.push_back(build_record_unguarded(f));
        // Sized before the threads start and not resized afterwards, so the references they hold
        // stay valid. Each thread appends to its own inner vector, which is why no lock is needed.
        std::vector<std::vector<ImageRecord>> parallel(6);
        std::vector<std::thread> threads;
        for (auto& out : parallel)
            threads.emplace_back([&files, &out] {
                for (int round = 0; round < 3; ++round)
                    for (const QString& f : files)
                        out.push_back(build_record_unguarded(f));
            });
        // Joining comes before the comparisons: the results are complete then, and the Qt Test
        // macros run on the test's own thread only.
        for (auto& t : threads)
            t.join();
        for (const auto& out : parallel) {
            QCOMPARE(out.size(), serial.size() * 3);
            for (std::size_t i = 0; i < out.size(); ++i) {
                const ImageRecord& a = out[i];
                // Each thread goes through the 9 files in the same order 3 times, giving 27
                // records; record 10 belongs to file 10 % 9 = 1.
                const ImageRecord& b = serial[i % serial.size()];
                QCOMPARE(a.sha256, b.sha256);
                QCOMPARE(a.width, b.width);
                QCOMPARE(a.height, b.height);
                QCOMPARE(a.dhash, b.dhash);
            }
        }
        // Two absent hashes compare equal, so without this the test would also pass if no picture
        // had been decoded.
        for (const ImageRecord& r : serial)
            QVERIFY(r.dhash.has_value());
    }

    // EXIF and GPS are read on several threads at once in a scan: every field must come out as
    // it does one file at a time.
    void concurrent_exif_reading_agrees_with_serial() {
        const ExifFill fill = [](Exiv2::ExifData& d) {
            d["Exif.Image.Model"] = "Parallelkamera";
            d["Exif.Image.DateTime"] = "2024:05:06 07:08:09";
            d["Exif.Photo.DateTimeOriginal"] = "2001:01:01 01:01:01";
            d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            d["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
            d["Exif.GPSInfo.GPSLatitude"].setValue("47/1 22/1 1234/100");
            d["Exif.GPSInfo.GPSLongitudeRef"] = "w";
            d["Exif.GPSInfo.GPSLongitude"].setValue("8/1 32/1 5/1");
        };
        QStringList files;
        // Four formats, as each stores its metadata in its own way. TIFF and WebP need Qt's image
        // format plugins; without them save_image returns false and the test fails.
        for (const char* format : {"jpeg", "png", "tiff", "webp"}) {
            const QString file = path(QStringLiteral("exif-par.") + QString::fromLatin1(format));
            QVERIFY(fixtures::save_image(fixtures::patterned_image(96, 64, 3), file, format));
            QVERIFY(fixtures::write_exif(file, fill));
            files << file;
        }
        // Puts a record into one line, so one comparison covers its fields. Seventeen significant
        // digits tell any two different doubles apart, so the smallest deviation in a coordinate
        // shows.
        const auto describe = [](const ImageRecord& r) {
            return QStringList{r.sha256,
                               r.dhash.value_or(QString()),
                               r.exif_datetime.value_or(QString()),
                               r.camera_model.value_or(QString()),
                               QString::number(r.gps_lat.value_or(0.0), 'g', 17),
                               QString::number(r.gps_lon.value_or(0.0), 'g', 17)}
                .join(u'|');
        };
        QStringList serial;
        for (const QString& f : files) {
            serial << describe(build_record_unguarded(f));
            // Absent fields turn into empty text or 0 in describe, so two runs that both read
            // nothing would agree. Finding the model shows that the EXIF data was read.
            QVERIFY2(serial.last().contains(u"Parallelkamera"), qPrintable(f));
        }
        QCOMPARE(build_record(files.first()).camera_model, std::optional<QString>(u"Parallelkamera"_qs));
        QCOMPARE(build_record(files.first()).gps_lon.has_value(), true);

        std::vector<QStringList> parallel(8);
        std::vector<std::thread> threads;
        for (auto& out : parallel)
            threads.emplace_back([&files, &out, &describe] {
                // 25 rounds over 4 files give 100 lines per thread, 800 over the 8 threads, so
                // that reads overlap often.
                for (int round = 0; round < 25; ++round)
                    for (const QString& f : files)
                        out << describe(build_record_unguarded(f));
            });
        for (auto& t : threads)
            t.join();
        for (const QStringList& out : parallel) {
            QCOMPARE(out.size(), serial.size() * 25);
            for (qsizetype i = 0; i < out.size(); ++i)
                QCOMPARE(out[i], serial[i % serial.size()]);
        }
    }

    void decoder_diagnostics_stay_off_the_console() {
        // A PNG whose image data is damaged makes libpng and Qt complain on standard error.
        const QString file = path(QStringLiteral("broken.png"));
        QVERIFY(fixtures::save_image(fixtures::patterned_image(64, 64), file, "png"));
        QByteArray bytes = fixtures::read_file(file);
        const qsizetype idat = bytes.indexOf("IDAT");
        QVERIFY(idat > 0);
        // The chunk's data begins 4 bytes after the start of its type, so an offset of 10 leaves
        // the first 6 data bytes, zlib header included, intact. XOR with a non-zero value changes
        // each byte it touches, at most 50 here. The header chunk before it stays as written.
        for (qsizetype i = idat + 10; i < idat + 60 && i < bytes.size(); ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        QVERIFY(fixtures::write_file(file, bytes));

        const QString capture = path(QStringLiteral("stderr.txt"));
        // Keeps a second descriptor for the real standard error, to be put back below.
        const int saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Checked before the redirection. From there until standard error is restored no test
        // macro may stand, as a failing one would return with descriptor 2 still pointing at the
        // file.
        QVERIFY(saved >= 0 && fd >= 0);
        ::dup2(fd, 2);
        ::close(fd);
        // The guarded call has to come first: the capture file only grows, so output from the
        // unguarded call would otherwise end up in quiet as well.
        const ImageRecord guarded = build_record(file);
        const QByteArray quiet = fixtures::read_file(capture);
        const ImageRecord unguarded = build_record_unguarded(file);
        const QByteArray loud = fixtures::read_file(capture);
        ::dup2(saved, 2);
        ::close(saved);

        QCOMPARE(guarded.sha256, sha256_hex(bytes));
        // The two functions only have to agree here; whether the damaged picture still yields a
        // dhash is left open.
        QCOMPARE(guarded.width, unguarded.width);
        QCOMPARE(guarded.dhash, unguarded.dhash);
        QCOMPARE(quiet, QByteArray());
        // Comes after the check of quiet, so output from the guarded call is a failure and not a
        // skip.
        if (loud.isEmpty())
            QSKIP("the decoder printed nothing for this file, so silence proves nothing");
    }
};

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestBuildRecord)
#include "tst_build_record.moc"
