// The order of paths: code point comparison and Unicode lower-casing.
#include "catalogue/text_compare.h"

#include <QTest>

using namespace lichtsieb;

// Checks the path order through three functions: compare_code_points, lower_case_key and
// compare_lower_case. Qt Test runs each test slot once per row of the slot with the same name plus
// _data, and QFETCH picks the values by column name, so the names must match. The first two tables
// state their results literally. The third states none: its expected sign comes from the two
// functions tested before it. The slots share no state.
class TestTextCompare : public QObject {
    Q_OBJECT

private slots:
    void code_point_order_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << "abc"
                               << "abc" << 0;
        QTest::newRow("prefix first") << "ab"
                                      << "abc" << -1;
        QTest::newRow("upper before lower (no folding)") << "Z"
                                                         << "a" << -1;
        QTest::newRow("umlaut after ASCII") << "ä"
                                            << "z" << 1;
        // U+1F600 is stored as the surrogates D83D DE00, so comparing UTF-16 units would put
        // U+E000 after it. By code point E000 is less than 1F600.
        QTest::newRow("BMP private use before supplementary") << "\uE000"
                                                              << "😀" << -1;
        QTest::newRow("fullwidth before supplementary") << "～"
                                                        << "😀" << -1;
        QTest::newRow("supplementary after last BMP") << "😀"
                                                      << "\uFFFD" << 1;
        // Both share the high surrogate D83D, so the low ones, DE00 and DE01, decide.
        QTest::newRow("two supplementary") << "😀"
                                           << "😁" << -1;
        // U+D7FF is the last code point below the surrogates: here the order by units and by code
        // points agrees, and any special handling of surrogates must keep it.
        QTest::newRow("surrogate vs low BMP") << "😀"
                                              << "\uD7FF" << 1;
    }

    void code_point_order() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = compare_code_points(a, b);
        // Only the sign counts, so a comparison may return any magnitude.
        QCOMPARE((result > 0) - (result < 0), sign);
        const int reverse = compare_code_points(b, a);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }

    void lower_case_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lowered");
        QTest::newRow("ASCII") << "/Fotos/IMG_1.JPG"
                               << "/fotos/img_1.jpg";
        QTest::newRow("umlauts and sharp s") << "/ÄÖÜ/ẞ"
                                             << "/äöü/ß";
        // One UTF-16 unit becomes two, i and the combining dot U+0307, so a key can be longer than
        // its text.
        QTest::newRow("dotted capital I grows") << "İ"
                                                << "i̇";
        QTest::newRow("sigma alone") << "Σ"
                                     << "σ";
        QTest::newRow("sigma inside a word") << "ΟΔΟΣΑ"
                                             << "οδοσα";
        QTest::newRow("sigma ending a word") << "/ΟΔΟΣ/a"
                                             << "/οδος/a";
        QTest::newRow("sigma ending the text") << "ΟΔΟΣ"
                                               << "οδος";
        QTest::newRow("sigma after a Latin letter") << "AΣ"
                                                    << "aς";
        QTest::newRow("sigma starting a word") << "/Σa"
                                               << "/σa";
        // The full stop does not end the word: Unicode's rule for the final sigma looks past it
        // and finds the j, so the sigma stays σ.
        QTest::newRow("sigma before a full stop and a letter") << "ΑΣ.jpg"
                                                               << "ασ.jpg";
        QTest::newRow("sigma before a full stop only") << "ΑΣ."
                                                       << "ας.";
        QTest::newRow("accent between letter and sigma") << "ΆΣ"
                                                         << "άς";
        // The letter before the sigma is a surrogate pair, which must be read as one code point to
        // be seen as a letter.
        QTest::newRow("sigma after a letter beyond the BMP") << "𐐀Σ"
                                                             << "𐐨ς";
        QTest::newRow("two sigmas") << "ΣΣ"
                                    << "σς";
    }

    void lower_case() {
        QFETCH(QString, text);
        QFETCH(QString, lowered);
        QCOMPARE(lower_case_key(text), lowered);
    }

    // The shortcut for ASCII must agree with lower-casing both texts and comparing code points.
    void lower_case_order_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("equal up to case") << "/Fotos/IMG_1.JPG"
                                          << "/fotos/img_1.jpg";
        QTest::newRow("upper Z after lower a") << "/Z"
                                               << "/a";
        // The underscore (5F) lies between Z (5A) and a (61). Lowered, B becomes b (62) and sorts
        // after it; unlowered, B (42) would sort before it.
        QTest::newRow("underscore between cases") << "/a_b"
                                                  << "/aBb";
        QTest::newRow("prefix") << "/fotos"
                                << "/Fotos/a";
        QTest::newRow("umlaut after ASCII prefix") << "/Fotos/Ärger"
                                                   << "/fotos/zebra";
        QTest::newRow("umlauts equal up to case") << "/Ö/1"
                                                  << "/ö/1";
        QTest::newRow("dotted capital I grows") << "/İx"
                                                << "/i";
        QTest::newRow("sharp s and capital sharp s") << "/ẞ"
                                                     << "/ß";
        QTest::newRow("supplementary after fullwidth") << "/😀"
                                                       << "/～";
        QTest::newRow("deseret capital lower-cases outside the BMP") << "/𐐀"
                                                                     << "/𐐨";
        // The sigma becomes ς (U+03C2) only because an a precedes it, and so sorts before σ
        // (U+03C3). Lower-casing just the rest after the ASCII prefix would lose that a and make
        // the two equal.
        QTest::newRow("final sigma after an ASCII prefix") << "/aΣ"
                                                           << "/aσ";
        QTest::newRow("empty") << ""
                               << "/a";
    }

    void lower_case_order() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const auto sign = [](int value) { return (value > 0) - (value < 0); };
        const int expected = sign(compare_code_points(lower_case_key(a), lower_case_key(b)));
        QCOMPARE(sign(compare_lower_case(a, b)), expected);
        // Swapping the arguments must flip the sign, whichever side holds the first character
        // outside ASCII.
        QCOMPARE(sign(compare_lower_case(b, a)), -expected);
    }
};

// Runs the slots under a QCoreApplication, without a display. The moc include must follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTextCompare)
#include "tst_text_compare.moc"
