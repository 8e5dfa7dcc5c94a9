#include "catalogue/text_compare.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace lichtsieb {

namespace {

// Moves the surrogates (D800..DFFF) above E000..FFFF so that comparing the adjusted code units
// gives code point order; the relative order inside each range is unchanged.
inline char16_t code_point_order_unit(char16_t unit) {
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

constexpr char16_t CAPITAL_SIGMA = 0x03A3;
constexpr char16_t SMALL_SIGMA = 0x03C3;
constexpr char16_t FINAL_SIGMA = 0x03C2;

// Word_Break MidLetter, MidNumLet and Single_Quote: punctuation that counts as case-ignorable.
constexpr char32_t MID_WORD_PUNCTUATION[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F,
                                             0x05F4, 0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                                             0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};

bool is_case_ignorable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return std::find(std::begin(MID_WORD_PUNCTUATION), std::end(MID_WORD_PUNCTUATION), c) !=
               std::end(MID_WORD_PUNCTUATION);
    }
}

bool is_cased(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        break;
    }
    // Other_Lowercase and Other_Uppercase outside those categories and outside the case-ignorable
    // ones (where being cased never matters): ordinal indicators, Roman numerals, circled and
    // squared Latin letters.
    return c == 0x00AA || c == 0x00BA || (c >= 0x2160 && c <= 0x217F) || (c >= 0x24B6 && c <= 0x24E9) ||
           (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

char32_t code_point_before(QStringView text, qsizetype& at) {
    const char16_t unit = text[--at].unicode();
    if (QChar::isLowSurrogate(unit) && at > 0 && QChar::isHighSurrogate(text[at - 1].unicode()))
        return QChar::surrogateToUcs4(text[--at].unicode(), unit);
    return unit;
}

char32_t code_point_at(QStringView text, qsizetype& at) {
    const char16_t unit = text[at++].unicode();
    if (QChar::isHighSurrogate(unit) && at < text.size() && QChar::isLowSurrogate(text[at].unicode()))
        return QChar::surrogateToUcs4(unit, text[at++].unicode());
    return unit;
}

// The Final_Sigma condition of Unicode's default case conversion for the capital sigma at
// `at`: a cased letter before it and none after it, case-ignorable characters in between
// passed over.
bool is_final_sigma(QStringView text, qsizetype at) {
    qsizetype before = at;
    bool cased_before = false;
    while (before > 0) {
        const char32_t c = code_point_before(text, before);
        if (!is_case_ignorable(c)) {
            cased_before = is_cased(c);
            break;
        }
    }
    if (!cased_before)
        return false;
    qsizetype after = at + 1;
    while (after < text.size()) {
        const char32_t c = code_point_at(text, after);
        if (!is_case_ignorable(c))
            return !is_cased(c);
    }
    return true;
}

} // namespace

QString lower_case_key(const QString& text) {
    // The toolkit's lower-casing maps each character on its own; the one mapping of Unicode's
    // default lower-casing that depends on the neighbours is the capital sigma, which becomes
    // the final form at the end of a word.
    qsizetype sigma = text.indexOf(QChar(CAPITAL_SIGMA));
    if (sigma < 0)
        return text.toLower();
    const QStringView view(text);
    QString lowered;
    lowered.reserve(text.size());
    qsizetype done = 0;
    while (sigma >= 0) {
        lowered += view.mid(done, sigma - done).toString().toLower();
        lowered += QChar(is_final_sigma(view, sigma) ? FINAL_SIGMA : SMALL_SIGMA);
        done = sigma + 1;
        sigma = text.indexOf(QChar(CAPITAL_SIGMA), done);
    }
    lowered += view.mid(done).toString().toLower();
    return lowered;
}

int compare_code_points(QStringView a, QStringView b) {
    const size_t common = size_t(std::min(a.size(), b.size()));
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    // Skip the common prefix four code units at a time; paths share long prefixes.
    size_t i = 0;
    for (; i + 4 <= common; i += 4) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
    }
    for (; i < common; ++i) {
        if (pa[i] != pb[i]) {
            const char16_t ua = code_point_order_unit(pa[i]);
            const char16_t ub = code_point_order_unit(pb[i]);
            return ua < ub ? -1 : 1;
        }
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compare_lower_case(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t ua = a[i].unicode();
        char16_t ub = b[i].unicode();
        if (ua >= 0x80 || ub >= 0x80) {
            // Lower-casing outside ASCII can change lengths and can depend on the characters
            // before (the final sigma); compare the real thing.
            return compare_code_points(lower_case_key(a.toString()), lower_case_key(b.toString()));
        }
        if (ua >= u'A' && ua <= u'Z')
            ua = char16_t(ua + 32);
        if (ub >= u'A' && ub <= u'Z')
            ub = char16_t(ub + 32);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // The rest of the longer text may lower-case to nothing only if it is empty, which it is not.
    return a.size() < b.size() ? -1 : 1;
}

} // namespace lichtsieb
