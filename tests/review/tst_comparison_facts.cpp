// The facts the comparison view shows under its two pictures, and which of them it marks as
// different.
#include "review/comparison_facts.h"

#include <QTest>

#include <functional>

using namespace lichtsieb;

namespace {

// Both sides of a comparison start from this record with all compared fields filled, so a fact can
// differ only through what a row changes. The size reads as 2.31 MB (2422118 / 1048576 = 2.3099),
// and a few bytes more still do.
ImageRecord photo() {
    ImageRecord r;
    r.path = QStringLiteral("/fotos/2023/IMG_0001.jpg");
    r.file_size = 2'422'118;
    r.sha256 = QString(64, QLatin1Char('a'));
    r.width = 4000;
    r.height = 3000;
    r.exif_datetime = QStringLiteral("2023:07:14 18:30:10");
    r.camera_model = QStringLiteral("Canon EOS 5D Mark IV");
    r.gps_lat = 43.769562;
    r.gps_lon = 11.255814;
    return r;
}

using Change = std::function<void(ImageRecord&)>;

} // namespace

class ComparisonFactsTest : public QObject {
    Q_OBJECT

private slots:
    void order_and_labels();
    void marks_differences_data();
    void marks_differences();
    void shows_values();
};

void ComparisonFactsTest::order_and_labels() {
    const QList<ComparisonFact> facts = comparison_facts(photo(), photo());
    QStringList labels;
    for (const ComparisonFact& fact : facts)
        labels << fact.label;
    // shows_values reads the facts by index, so its facts[0] to facts[5] rest on this order as
    // well.
    QCOMPARE(labels,
             (QStringList{QStringLiteral("Auflösung"), QStringLiteral("Größe"), QStringLiteral("EXIF-Datum"),
                          QStringLiteral("Kamera"), QStringLiteral("GPS"), QStringLiteral("Pfad")}));
}

// Each row changes the member beside the kept file; the fields named are the ones marked.
void ComparisonFactsTest::marks_differences_data() {
    QTest::addColumn<Change>("change_kept");
    QTest::addColumn<Change>("change_shown");
    QTest::addColumn<QStringList>("marked");

    // A named no-op, because marks_differences calls both functions unchecked and an empty
    // std::function would throw std::bad_function_call.
    const Change none = [](ImageRecord&) {};
    const QString path = QStringLiteral("Pfad");
    // Lambdas are wrapped in Change because QTest checks each value against the type of its
    // column.
    QTest::newRow("only the path") << none << Change([](ImageRecord& r) { r.path += QStringLiteral("x"); })
                                   << QStringList{path};
    QTest::newRow("same path, nothing") << none << none << QStringList{};
    QTest::newRow("resized copy") << none << Change([](ImageRecord& r) {
        r.path = QStringLiteral("/fotos/klein/IMG_0001.jpg");
        r.width = 1000;
        r.height = 750;
        r.file_size = 300'000;
    }) << QStringList{QStringLiteral("Auflösung"), QStringLiteral("Größe"), path};
    // 4000 x 3000 and 3000 x 4000 have the same number of pixels and still count as different. The
    // swap dereferences the optionals, which photo() has filled.
    QTest::newRow("turned copy: width and height swapped")
        << none << Change([](ImageRecord& r) { std::swap(*r.width, *r.height); })
        << QStringList{QStringLiteral("Auflösung")};
    QTest::newRow("one byte more") << none << Change([](ImageRecord& r) { r.file_size += 1; })
                                   << QStringList{QStringLiteral("Größe")};
    QTest::newRow("metadata stripped from the copy") << none << Change([](ImageRecord& r) {
        r.exif_datetime.reset();
        r.camera_model.reset();
        r.gps_lat.reset();
        r.gps_lon.reset();
    }) << QStringList{QStringLiteral("EXIF-Datum"), QStringLiteral("Kamera"), QStringLiteral("GPS")};
    // Each side lacks a different half: one has no latitude, the other no longitude; one has no
    // width, the other a height of 0. A half-known pair counts as not known, and two unknown facts
    // are equal.
    QTest::newRow("neither has metadata") << Change([](ImageRecord& r) {
        r.exif_datetime.reset();
        r.camera_model.reset();
        r.gps_lat.reset();
        r.width.reset();
    }) << Change([](ImageRecord& r) {
        r.exif_datetime.reset();
        r.camera_model.reset();
        r.gps_lon.reset();
        r.height = 0;
    }) << QStringList{};
    QTest::newRow("another camera, another second") << none << Change([](ImageRecord& r) {
        r.camera_model = QStringLiteral("Canon EOS R5");
        r.exif_datetime = QStringLiteral("2023:07:14 18:30:11");
    }) << QStringList{QStringLiteral("EXIF-Datum"), QStringLiteral("Kamera")};
    // GPS is compared as shown, with six decimals: 43.769562 plus 1e-9 gives the same text, while
    // the next row's 11.255814 plus 2e-6 becomes 11.255816.
    QTest::newRow("position apart by less than shown")
        << none << Change([](ImageRecord& r) { *r.gps_lat += 1e-9; }) << QStringList{};
    QTest::newRow("position apart by a step shown")
        << none << Change([](ImageRecord& r) { *r.gps_lon += 2e-6; }) << QStringList{QStringLiteral("GPS")};
    // One path holds U+FFFD, the other a lone low surrogate, which a screen commonly draws with
    // the same sign. The path is therefore compared as the stored string and not by its look.
    QTest::newRow("names alike on screen, not in their bytes") << Change([](ImageRecord& r) {
        r.path = QString::fromUtf8("/fotos/\xEF\xBF\xBD.jpg");
    }) << Change([](ImageRecord& r) {
        r.path = QStringLiteral("/fotos/") + QChar(0xDC80) + QStringLiteral(".jpg");
    }) << QStringList{path};
}

void ComparisonFactsTest::marks_differences() {
    QFETCH(Change, change_kept);
    QFETCH(Change, change_shown);
    QFETCH(QStringList, marked);
    ImageRecord kept = photo();
    ImageRecord shown = photo();
    change_kept(kept);
    change_shown(shown);
    QStringList found;
    for (const ComparisonFact& fact : comparison_facts(kept, shown)) {
        if (fact.differs)
            found << fact.label;
    }
    QCOMPARE(found, marked);
}

void ComparisonFactsTest::shows_values() {
    ImageRecord kept = photo();
    ImageRecord shown = photo();
    shown.path = QStringLiteral("/fotos/Kopie/IMG_0001.jpg");
    shown.file_size += 7;
    // Only the width goes; a height of 3000 alone gives no resolution, hence "keine Angabe" below.
    shown.width.reset();
    shown.camera_model.reset();
    const QList<ComparisonFact> facts = comparison_facts(kept, shown);
    QCOMPARE(facts[0].kept, QStringLiteral("4000 x 3000"));
    QCOMPARE(facts[0].shown, QStringLiteral("keine Angabe"));
    // 2.31 MB on both sides: the bytes tell them apart.
    QCOMPARE(facts[1].kept, QStringLiteral("2.31 MB (2422118 Bytes)"));
    QCOMPARE(facts[1].shown, QStringLiteral("2.31 MB (2422125 Bytes)"));
    QCOMPARE(facts[2].kept, QStringLiteral("2023:07:14 18:30:10"));
    QCOMPARE(facts[3].shown, QStringLiteral("keine Angabe"));
    QCOMPARE(facts[4].kept, QStringLiteral("43.769562, 11.255814"));
    QCOMPARE(facts[5].shown, QStringLiteral("/fotos/Kopie/IMG_0001.jpg"));
    // Sizes apart in the hundredths are shown as they are.
    shown.file_size = 300'000;
    // 300000 / 1048576 is 0.286, which already reads differently from 2.31 MB, so no byte count is
    // appended.
    QCOMPARE(comparison_facts(kept, shown)[1].shown, QStringLiteral("0.29 MB"));
}

QTEST_GUILESS_MAIN(ComparisonFactsTest)
#include "tst_comparison_facts.moc"
