#include "catalogue/record_bounds.h"

#include <QByteArray>


namespace lichtsieb {

namespace {

// Every cached row's hashes pass through here on a rescan; with the length fixed the compiler
// checks many bytes at once.
template <qsizetype DIGITS>
bool lower_hex_of_length(QByteArrayView text) {
    if (text.size() != DIGITS)
        return false;
    const char* bytes = text.data();
    unsigned char outside = 0;
    for (qsizetype i = 0; i < DIGITS; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const auto digit = static_cast<unsigned char>(c - '0');
        const auto letter = static_cast<unsigned char>(c - 'a');
        outside |= static_cast<unsigned char>((digit > 9) & (letter > 5));
    }
    return outside == 0;
}

} // namespace

bool exif_text_in_bounds(const QString& text) {
    // Every UTF-16 unit takes at least one UTF-8 byte, so a longer text needs no encoding.
    if (text.isEmpty() || text.size() > MAX_EXIF_TEXT_BYTES)
        return false;
    return text.toUtf8().size() <= MAX_EXIF_TEXT_BYTES;
}

bool exif_text_bytes_in_bounds(QByteArrayView utf8) {
    return !utf8.isEmpty() && utf8.size() <= MAX_EXIF_TEXT_BYTES && utf8.isValidUtf8();
}

bool is_sha256_form(QByteArrayView text) {
    return lower_hex_of_length<SHA256_HEX_DIGITS>(text);
}

bool is_dhash_form(QByteArrayView text) {
    return lower_hex_of_length<DHASH_HEX_DIGITS>(text);
}

} // namespace lichtsieb
