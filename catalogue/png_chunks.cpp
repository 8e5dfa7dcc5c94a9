#include "catalogue/png_chunks.h"

#include <cstdint>

namespace lichtsieb {

namespace {

constexpr qsizetype PNG_SIGNATURE_SIZE = 8;
constexpr qsizetype CHUNK_HEADER_SIZE = 8; // length and type
constexpr qsizetype CHUNK_CRC_SIZE = 4;

std::uint32_t big_endian_32(const char* p) {
    return (std::uint32_t(std::uint8_t(p[0])) << 24) | (std::uint32_t(std::uint8_t(p[1])) << 16) |
           (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
}

} // namespace

bool png_chunks_fit(const QByteArray& bytes) {
    qsizetype pos = PNG_SIGNATURE_SIZE;
    // A stream that ends between chunks is left to the decoder, as is a missing CRC: only the
    // declared data matters for what the reader allocates.
    while (pos + CHUNK_HEADER_SIZE <= bytes.size()) {
        const std::uint32_t length = big_endian_32(bytes.constData() + pos);
        if (qint64(length) > qint64(bytes.size() - pos - CHUNK_HEADER_SIZE))
            return false;
        if (bytes.mid(pos + 4, 4) == "IEND")
            return true;
        pos += CHUNK_HEADER_SIZE + qsizetype(length) + CHUNK_CRC_SIZE;
    }
    return true;
}

} // namespace lichtsieb
