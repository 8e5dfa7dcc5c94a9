/*
 * Checks the conversion of EXIF position values into signed decimal degrees, from the single
 * number up to the whole GPS directory. The helpers dms() and ref() build the values that the
 * tests feed to rational_to_float, dms_to_decimal and extract_gps. Throughout, the tests separate
 * data that is absent, which leaves a coordinate empty, from data that is present but unusable,
 * which raises CatalogueError.
 */
#include "catalogue/catalogue_error.h"
#include "catalogue/gps.h"

#include <QTest>

using namespace lichtsieb;

namespace {

// Degrees and minutes get the denominator 1. Only the seconds take one from the caller, so that a
// test can pass 0 and provoke a failed division.
ExifValue dms(std::int64_t d, std::int64_t m, std::int64_t s_num, std::int64_t s_den = 1) {
    return ExifValue{QString(), {ExifRational{d, 1}, ExifRational{m, 1}, ExifRational{s_num, s_den}}};
}

ExifValue ref(const char* text) {
    return ExifValue{QString::fromLatin1(text), {}};
}

} // namespace

class TestGps : public QObject {
    Q_OBJECT

private slots:
    void rational_to_float_forms() {
        QCOMPARE(rational_to_float(ExifRational{3, 4}), 0.75);
        QCOMPARE(rational_to_float(ExifRational{-7, 2}), -3.5);
        QCOMPARE(rational_to_float(ExifNumber(12.25)), 12.25);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, rational_to_float(ExifRational{5, 0}));
    }

    // Only the exact letter S or W, in either case, makes the value negative. Any other text
    // leaves it positive, "South" included, so the first letter alone does not decide.
    void dms_to_decimal_references_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<double>("sign");
        QTest::newRow("N") << QStringLiteral("N") << 1.0;
        QTest::newRow("E") << QStringLiteral("E") << 1.0;
        QTest::newRow("S") << QStringLiteral("S") << -1.0;
        QTest::newRow("lower s") << QStringLiteral("s") << -1.0;
        QTest::newRow("W") << QStringLiteral("W") << -1.0;
        QTest::newRow("lower w") << QStringLiteral("w") << -1.0;
        QTest::newRow("other letter") << QStringLiteral("X") << 1.0;
        QTest::newRow("S with more text") << QStringLiteral("South") << 1.0;
    }

    void dms_to_decimal_references() {
        QFETCH(QString, reference);
        QFETCH(double, sign);
        // 52° 30' 36" = 52.51
        const double value = dms_to_decimal(dms(52, 30, 36).numbers, reference);
        QCOMPARE(value, sign * (52.0 + 30.0 / 60.0 + 36.0 / 3600.0));
    }

    void dms_to_decimal_components() {
        std::vector<ExifNumber> four = dms(10, 0, 0).numbers;
        four.push_back(ExifRational{99, 1}); // ignored
        QCOMPARE(dms_to_decimal(four, QStringLiteral("N")), 10.0);
        // Components may be plain reals with a fraction in the degrees: 1.5 + 30/60 + 0/3600 =
        // 2.0.
        std::vector<ExifNumber> reals{ExifNumber(1.5), ExifNumber(30.0), ExifNumber(0.0)};
        QCOMPARE(dms_to_decimal(reals, QStringLiteral("E")), 2.0);
        // Two numbers are too few and throw, whereas a fourth one is ignored.
        std::vector<ExifNumber> two{ExifRational{1, 1}, ExifRational{2, 1}};
        QVERIFY_THROWS_EXCEPTION(CatalogueError, dms_to_decimal(two, QStringLiteral("N")));
        QVERIFY_THROWS_EXCEPTION(CatalogueError,
                                 dms_to_decimal(dms(1, 2, 3, 0).numbers, QStringLiteral("N")));
    }

    void extract_gps_coordinates() {
        ExifDirectory gps{{GPS_TAG_LATITUDE_REF, ref("s")},
                          {GPS_TAG_LATITUDE, dms(33, 52, 4)},
                          {GPS_TAG_LONGITUDE_REF, ref("E")},
                          {GPS_TAG_LONGITUDE, dms(151, 12, 36)}};
        const GpsCoordinates both = extract_gps(gps);
        // The lower-case "s" turns 33 + 52/60 + 4/3600, about 33.8678, negative.
        QCOMPARE(both.latitude, std::optional<double>(-(33.0 + 52.0 / 60.0 + 4.0 / 3600.0)));
        QCOMPARE(both.longitude, std::optional<double>(151.0 + 12.0 / 60.0 + 36.0 / 3600.0));
    }

    void extract_gps_partial_data() {
        QTest::addColumn<bool>("drop_lat_ref");
        QTest::addColumn<bool>("empty_lat");
        QTest::addColumn<bool>("has_lat");
        QTest::newRow("latitude reference missing") << true << false << false;
        QTest::newRow("latitude value empty") << false << true << false;
        QTest::newRow("complete") << false << false << true;
    }

    void extract_gps_partial() {
        QFETCH(bool, drop_lat_ref);
        QFETCH(bool, empty_lat);
        QFETCH(bool, has_lat);
        ExifDirectory gps{{GPS_TAG_LATITUDE_REF, ref("N")},
                          {GPS_TAG_LATITUDE, dms(1, 0, 0)},
                          {GPS_TAG_LONGITUDE_REF, ref("W")},
                          {GPS_TAG_LONGITUDE, dms(2, 0, 0)}};
        // Two ways for a latitude to be absent: its reference is not in the directory, or the
        // value is there but holds no numbers. Neither may throw, although dms_to_decimal does so
        // for too few numbers.
        if (drop_lat_ref)
            gps.erase(GPS_TAG_LATITUDE_REF);
        if (empty_lat)
            gps[GPS_TAG_LATITUDE] = ExifValue{};
        const GpsCoordinates result = extract_gps(gps);
        QCOMPARE(result.latitude.has_value(), has_lat);
        QCOMPARE(result.longitude, std::optional<double>(-2.0)); // the other coordinate is still read
    }

    void extract_gps_failure_leaves_the_function() {
        // The latitude is good and only the longitude's seconds, 5/0, are not. The exception
        // leaves extract_gps, so the caller does not get the valid half.
        ExifDirectory gps{{GPS_TAG_LATITUDE_REF, ref("N")},
                          {GPS_TAG_LATITUDE, dms(1, 0, 0)},
                          {GPS_TAG_LONGITUDE_REF, ref("E")},
                          {GPS_TAG_LONGITUDE, dms(2, 0, 5, 0)}};
        QVERIFY_THROWS_EXCEPTION(CatalogueError, extract_gps(gps));
        // An empty directory is absence and not an error.
        QCOMPARE(extract_gps({}).latitude, std::optional<double>());
        // A position off the globe fails as well.
        gps[GPS_TAG_LONGITUDE] = dms(2, 0, 5);
        // The longitude has just been made valid, so the exception can only come from the
        // latitude: 90° 0' 1" is about 90.0003, just above 90.
        gps[GPS_TAG_LATITUDE] = dms(90, 0, 1);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, extract_gps(gps));
        gps[GPS_TAG_LATITUDE] = dms(90, 0, 0);
        // The latitude now stands exactly on its limit, which leaves the longitude of about
        // 180.0003 as the only cause.
        gps[GPS_TAG_LONGITUDE] = dms(180, 0, 1);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, extract_gps(gps));
        // Both limits are inclusive: 90 and 180 exactly are still positions.
        gps[GPS_TAG_LONGITUDE] = dms(180, 0, 0);
        QCOMPARE(extract_gps(gps).longitude, std::optional<double>(180.0));
    }
};

QTEST_GUILESS_MAIN(TestGps)
#include "tst_gps.moc"
