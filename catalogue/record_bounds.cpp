#include "catalogue/record_bounds.h"

#include <QByteArray>

#include <algorithm>

namespace lichtsieb {

bool exif_text_in_bounds(const QString& text) {
    // Every UTF-16 unit takes at least one UTF-8 byte, so a longer text needs no encoding.
    if (text.isEmpty() || text.size() > MAX_EXIF_TEXT_BYTES)
        return false;
    return text.toUtf8().size() <= MAX_EXIF_TEXT_BYTES;
}

bool exif_text_bytes_in_bounds(QByteArrayView utf8) {
    return !utf8.isEmpty() && utf8.size() <= MAX_EXIF_TEXT_BYTES && utf8.isValidUtf8();
}

bool is_lower_hex(QByteArrayView text, qsizetype digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace lichtsieb
