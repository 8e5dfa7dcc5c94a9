/*
 * Converts the seven orientation hashes to and from one string of 112 hex digits. The two parse
 * overloads share a template that reads both kinds of text as 16-bit units and gives up on a wrong
 * length or at the first wrong digit.
 */
#include "catalogue/orientation.h"

namespace lichtsieb {

namespace {

int hex_value(char16_t digit) {
    if (digit >= u'0' && digit <= u'9')
        return digit - u'0';
    if (digit >= u'a' && digit <= u'f')
        return digit - u'a' + 10;
    return -1;
}

// A byte above 0x7f stays above 'f' rather than turning negative.
char16_t code_unit(char byte) {
    return char16_t(static_cast<unsigned char>(byte));
}
char16_t code_unit(QChar character) {
    return character.unicode();
}

template <typename Text>
std::optional<OrientationHashes> parse_digits(const Text& text) {
    if (text.size() != ORIENTATION_HASHES_HEX_DIGITS)
        return std::nullopt;
    OrientationHashes hashes{};
    for (int k = 0; k < ORIENTATION_HASHES_HEX_DIGITS; ++k) {
        const int value = hex_value(code_unit(text[k]));
        if (value < 0)
            return std::nullopt;
        std::uint64_t& hash = hashes[std::size_t(k / 16)];
        // The first of 16 digits ends up in the top four bits; digit 16, counted from 0, starts
        // the second hash.
        hash = (hash << 4) | std::uint64_t(value);
    }
    return hashes;
}

} // namespace

QString orientation_hashes_text(const OrientationHashes& hashes) {
    QString text;
    text.reserve(ORIENTATION_HASHES_HEX_DIGITS);
    // Zero padding keeps each hash at 16 digits, so 1 gives fifteen zeros and a 1; the parser
    // finds hashes by position alone.
    for (const std::uint64_t hash : hashes)
        text += QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
    return text;
}

std::optional<OrientationHashes> parse_orientation_hashes(QByteArrayView text) {
    return parse_digits(text);
}

std::optional<OrientationHashes> parse_orientation_hashes(QStringView text) {
    return parse_digits(text);
}

} // namespace lichtsieb
