/*
 * Turns hexadecimal hash texts into 64-bit numbers and counts the bits in which two of them
 * differ, passing on an absent value as soon as one text cannot be read.
 */
#include "analysis/hamming.h"

#include <bit>

namespace lichtsieb {

std::optional<std::uint64_t> parse_dhash(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    int significant_digits = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        std::uint64_t digit;
        if (c >= u'0' && c <= u'9')
            digit = std::uint64_t(c - u'0');
        else if (c >= u'a' && c <= u'f')
            digit = std::uint64_t(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            digit = std::uint64_t(c - u'A' + 10);
        else
            return std::nullopt;
        // Leading zeros do not count towards the 16-digit limit, so a text of zeros alone yields
        // 0, not absent.
        if (significant_digits == 0 && digit == 0)
            continue;
        // Sixteen significant digits fill 64 bits; a seventeenth would shift the first one out.
        if (++significant_digits > 16)
            return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

std::optional<int> hamming_distance(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!a || !b)
        return std::nullopt;
    const std::optional<std::uint64_t> x = parse_dhash(*a);
    if (!x)
        return std::nullopt;
    const std::optional<std::uint64_t> y = parse_dhash(*b);
    if (!y)
        return std::nullopt;
    return std::popcount(*x ^ *y);
}

} // namespace lichtsieb
