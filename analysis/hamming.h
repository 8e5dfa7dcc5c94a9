#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace lichtsieb {

// Reads a dHash text as a hexadecimal number (digits in either letter case, leading zeros
// allowed). Absent for an empty text, any other character, or a value beyond 64 bits.
std::optional<std::uint64_t> parse_dhash(QStringView text);

// Number of differing bits, 0..64; absent when either hash is absent, empty or unreadable.
std::optional<int> hamming_distance(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace lichtsieb
