/*
 * Checks the texts that explain to a user why an image was proposed as similar: the confidence
 * label, the same-folder and same-day tests, and the full reason that joins them. Each data slot
 * fills a table and the slot of the same name runs once per row. The expected strings are the
 * German interface texts in full, so a changed word or a changed order of the notes fails the
 * test.
 */
#include "analysis/review_notes.h"

#include "support/records.h"

#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::similar_record;

// QTest::addColumn and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(lichtsieb::PathFlavour)

namespace {

// The path doubles as the content name. The default size is equal for all records, so a resolution
// note can arise just where a row passes other dimensions.
ImageRecord noted(const char* path, std::optional<QString> dhash, std::optional<QString> exif = std::nullopt,
                  int width = 4000, int height = 3000) {
    // Each its own content.
    ImageRecord made = similar_record(path, path, width, height, std::move(dhash));
    made.exif_datetime = std::move(exif);
    return made;
}

// Returns an optional so that text("") is a present but empty value, which the rows tell apart
// from an absent one.
std::optional<QString> text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Stands between the label with its distance and the bracketed notes, and stays when there are no
// notes.
const QString CHECK = QStringLiteral(" — bitte manuell prüfen");

} // namespace

class TestReviewNotes : public QObject {
    Q_OBJECT

private slots:
    void confidence_label_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("strict");
        QTest::addColumn<int>("medium");
        // Largest distance for the first and for the second label, indexed by threshold 0 to 12.
        // The values equal max(1, t / 3) and max(2, 2 * t / 3) in integer division: t = 8 gives 2
        // and 5, while t = 2 is lifted to 1 and 2.
        const int strict[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4};
        const int medium[] = {2, 2, 2, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8};
        for (int t = 0; t <= 12; ++t)
            QTest::addRow("t=%d", t) << t << strict[t] << medium[t];
    }

    // Probes both sides of each limit. For thresholds 0 to 4 the limits are 1 and 2, so strict + 1
    // and medium are the same distance there.
    void confidence_label() {
        QFETCH(int, threshold);
        QFETCH(int, strict);
        QFETCH(int, medium);
        QCOMPARE(similar_confidence_label(0, threshold), QStringLiteral("Sehr ähnlich"));
        QCOMPARE(similar_confidence_label(strict, threshold), QStringLiteral("Sehr ähnlich"));
        QCOMPARE(similar_confidence_label(strict + 1, threshold), QStringLiteral("Ähnlich"));
        QCOMPARE(similar_confidence_label(medium, threshold), QStringLiteral("Ähnlich"));
        QCOMPARE(similar_confidence_label(medium + 1, threshold), QStringLiteral("Locker ähnlich"));
        QCOMPARE(similar_confidence_label(64, threshold), QStringLiteral("Locker ähnlich"));
        QCOMPARE(similar_confidence_label(std::nullopt, threshold), QStringLiteral("Visuell ähnlich"));
    }

    void same_parent_folder_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        const auto W = PathFlavour::DriveLetter;
        const auto P = PathFlavour::Posix;
        QTest::newRow("letter case ignored") << W << "C:\\Fotos\\a.jpg"
                                             << "c:\\fotos\\B.jpg" << true;
        QTest::newRow("umlaut case ignored") << W << "C:\\Ärger\\a.jpg"
                                             << "C:\\ärger\\b.jpg" << true;
        // Lower-casing turns a capital sigma at the end of a word into the final form, so the
        // first folder becomes one ending in ς and differs from one ending in σ. Full case folding
        // would make the two equal and break this row.
        QTest::newRow("final sigma is another letter") << W << "C:\\ΟΔΟΣ\\a.jpg"
                                                       << "C:\\οδοσ\\b.jpg" << false;
        QTest::newRow("sigma lower-cased by its place") << W << "C:\\ΟΔΟΣ\\a.jpg"
                                                        << "C:\\οδος\\b.jpg" << true;
        QTest::newRow("other folder") << W << "C:\\Fotos\\a.jpg"
                                      << "C:\\Backup\\a.jpg" << false;
        QTest::newRow("other drive") << W << "C:\\Fotos\\a.jpg"
                                     << "D:\\Fotos\\a.jpg" << false;
        QTest::newRow("subfolder is not the same") << W << "C:\\Fotos\\a.jpg"
                                                   << "C:\\Fotos\\x\\a.jpg" << false;
        QTest::newRow("mixed separators") << W << "C:/Fotos/a.jpg"
                                          << "C:\\Fotos\\b.jpg" << true;
        // The relative path is resolved against C:\Work, the folder that the test passes for this
        // flavour.
        QTest::newRow("relative against the working folder") << W << "a.jpg"
                                                             << "C:\\Work\\b.jpg" << true;
        // Letter case is ignored for POSIX paths as well.
        QTest::newRow("posix") << P << "/home/Anna/a.jpg"
                               << "/home/anna/b.jpg" << true;
        QTest::newRow("posix root") << P << "/a.jpg"
                                    << "/b.jpg" << true;
    }

    void same_parent_folder() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QString cwd =
            flavour == PathFlavour::DriveLetter ? QStringLiteral("C:\\Work") : QStringLiteral("/work");
        // The slot has the name of the function under test and hides it inside the class, hence
        // the qualified call. Both argument orders must agree.
        QCOMPARE(lichtsieb::same_parent_folder(a, b, flavour, cwd), same);
        QCOMPARE(lichtsieb::same_parent_folder(b, a, flavour, cwd), same);
    }

    void same_capture_day_data() {
        QTest::addColumn<std::optional<QString>>("a");
        QTest::addColumn<std::optional<QString>>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same day other time")
            << text("2021:05:01 10:00:00") << text("2021:05:01 18:30:00") << true;
        QTest::newRow("other day") << text("2021:05:01 10:00:00") << text("2021:05:02 10:00:00") << false;
        QTest::newRow("absent") << std::optional<QString>() << text("2021:05:01 10:00:00") << false;
        // Two empty texts are equal, yet they name no day.
        QTest::newRow("empty") << text("") << text("") << false;
        QTest::newRow("short texts compare whole") << text("2021:05") << text("2021:05") << true;
        // The first ten characters are compared. The left text has just seven, so it cannot match
        // the longer one although it is its beginning.
        QTest::newRow("short against long") << text("2021:05") << text("2021:05:01") << false;
        // Ten characters, not ten UTF-16 code units.
        QTest::newRow("characters beyond the BMP count once")
            << text("𝟚𝟘𝟚𝟙:05:01 10:00:00") << text("𝟚𝟘𝟚𝟙:05:02 10:00:00") << false;
        // Each of these digits takes two UTF-16 units. The year alone fills eight, so a cut after
        // ten units would end at ":0" and the previous row would wrongly count as one day.
        QTest::newRow("same ten characters beyond the BMP")
            << text("𝟚𝟘𝟚𝟙:05:01 10:00:00") << text("𝟚𝟘𝟚𝟙:05:01 18:00:00") << true;
    }

    void same_capture_day() {
        QFETCH(std::optional<QString>, a);
        QFETCH(std::optional<QString>, b);
        QFETCH(bool, same);
        const ImageRecord first = noted("/a", std::nullopt, a);
        const ImageRecord second = noted("/b", std::nullopt, b);
        QCOMPARE(lichtsieb::same_capture_day(first, second), same);
    }

    void reason_text_data() {
        QTest::addColumn<ImageRecord>("record");
        QTest::addColumn<ImageRecord>("keep");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QString>("expected");
        const auto day = text("2021:05:01 10:00:00");
        const auto later = text("2021:05:01 18:30:00");
        // The last digit 7 has three bits set, hence distance 3. Threshold 6 has the limits 2 and
        // 4, which makes it the second label. The notes follow in a fixed order: folder, date,
        // time.
        QTest::newRow("distance 3, same folder, same day at another time")
            << noted("C:\\Fotos\\b.jpg", text("0000000000000007"), later)
            << noted("C:\\Fotos\\a.jpg", text("0000000000000000"), day) << 6
            << QStringLiteral("Ähnlich, dHash-Distanz 3") + CHECK +
                   QStringLiteral(" (gleicher Ordner, mögliche Serie; gleiches Aufnahmedatum; "
                                  "abweichende Aufnahmezeit)");
        QTest::newRow("distance 0, no notes") << noted("C:\\A\\b.jpg", text("00000000000000ff"))
                                              << noted("C:\\B\\a.jpg", text("00000000000000FF")) << 6
                                              << QStringLiteral("Sehr ähnlich, dHash-Distanz 0") + CHECK;
        // 1ff has nine bits set, one more than the second limit of 8 at threshold 12. The pixel
        // ratio is 1/16. A different day gives the time note without a date note.
        QTest::newRow("far, other day, much smaller")
            << noted("C:\\A\\b.jpg", text("00000000000001ff"), text("2020:01:01 10:00:00"), 1000, 750)
            << noted("C:\\B\\a.jpg", text("0000000000000000"), day) << 12
            << QStringLiteral("Locker ähnlich, dHash-Distanz 9") + CHECK +
                   QStringLiteral(" (abweichende Aufnahmezeit; deutlich andere Auflösung)");
        // 0f and 0e differ in one bit. Identical timestamps give the date note and no note about
        // the time.
        QTest::newRow("equal dates") << noted("C:\\A\\b.jpg", text("0f"), day)
                                     << noted("C:\\B\\a.jpg", text("0e"), day) << 6
                                     << QStringLiteral("Sehr ähnlich, dHash-Distanz 1") + CHECK +
                                            QStringLiteral(" (gleiches Aufnahmedatum)");
        // 1100 x 1000 against 2000 x 1000 pixels is exactly 0.55, which must still pass without a
        // note.
        QTest::newRow("resolution ratio 0.55 is not a note")
            << noted("C:\\A\\b.jpg", text("00"), std::nullopt, 1100, 1000)
            << noted("C:\\B\\a.jpg", text("00"), std::nullopt, 2000, 1000) << 6
            << QStringLiteral("Sehr ähnlich, dHash-Distanz 0") + CHECK;
        QTest::newRow("unknown dimensions give no resolution note")
            << noted("C:\\A\\b.jpg", text("00"), std::nullopt, 0, 0) << noted("C:\\B\\a.jpg", text("00")) << 6
            << QStringLiteral("Sehr ähnlich, dHash-Distanz 0") + CHECK;
        // Without a readable hash the label is the one for an unknown distance, and the distance
        // part is left out. The folder note does not depend on the hash and remains.
        QTest::newRow("unreadable hash: no distance")
            << noted("C:\\A\\b.jpg", text("zz")) << noted("C:\\A\\a.jpg", text("00")) << 6
            << QStringLiteral("Visuell ähnlich") + CHECK +
                   QStringLiteral(" (gleicher Ordner, mögliche Serie)");
    }

    void reason_text() {
        QFETCH(ImageRecord, record);
        QFETCH(ImageRecord, keep);
        QFETCH(int, threshold);
        QFETCH(QString, expected);
        QCOMPARE(build_similar_reason_text(record, &keep, threshold, PathFlavour::DriveLetter,
                                           QStringLiteral("C:\\Work")),
                 expected);
    }

    // With no record to compare against, the hash and the date of the record are not used: neither
    // a distance nor a note appears.
    void reason_text_without_keep_record() {
        const ImageRecord record = noted("/a.jpg", text("00"), text("2021:05:01 10:00:00"));
        QCOMPARE(build_similar_reason_text(record, nullptr, 6),
                 QStringLiteral("Visuell ähnlich — bitte manuell prüfen"));
    }
};

QTEST_GUILESS_MAIN(TestReviewNotes)
#include "tst_review_notes.moc"
