/*
 * Walks the marker stream of a JPEG without decoding any image data, jumping over segments by
 * their length field and counting each start-of-scan marker met on the way. Truncated or malformed
 * input ends the walk and yields the count so far.
 */
#include "catalogue/jpeg_markers.h"

#include <cstdint>
#include <cstring>

namespace lichtsieb {

namespace {

constexpr std::uint8_t MARKER_PREFIX = 0xFF;
constexpr std::uint8_t SOS = 0xDA;
constexpr std::uint8_t EOI = 0xD9;
constexpr std::uint8_t TEM = 0x01;
constexpr std::uint8_t RST0 = 0xD0;
constexpr std::uint8_t RST7 = 0xD7;

bool standalone(std::uint8_t marker) {
    return marker == TEM || (marker >= RST0 && marker <= RST7);
}

} // namespace

int jpeg_scan_count(const QByteArray& bytes, int limit) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype pos = 2; // after SOI
    int scans = 0;
    // With a limit of 500 the walk stops at 501, so a result above the limit means "too many", not
    // the exact number.
    while (pos < size && scans <= limit) {
        // Like the decoder, pass over anything up to the next marker prefix and its fill bytes.
        const void* prefix = std::memchr(data + pos, MARKER_PREFIX, std::size_t(size - pos));
        if (!prefix)
            break;
        pos = static_cast<const std::uint8_t*>(prefix) - data;
        while (pos < size && data[pos] == MARKER_PREFIX)
            ++pos;
        if (pos >= size)
            break;
        const std::uint8_t marker = data[pos++];
        if (marker == 0x00 || standalone(marker))
            continue; // stuffed byte or restart marker inside entropy-coded data
        if (marker == EOI)
            break;
        if (pos + 2 > size)
            break;
        // Big-endian and counting its own two bytes: 00 0C moves pos on by 12.
        const qsizetype length = (qsizetype(data[pos]) << 8) | data[pos + 1];
        if (length < 2)
            break;
        // May land beyond size, which ends the loop; a scan header cut off there is still counted.
        pos += length;
        if (marker == SOS)
            ++scans;
    }
    return scans;
}

} // namespace lichtsieb
