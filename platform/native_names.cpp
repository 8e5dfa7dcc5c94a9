/*
 * Converts file names between raw bytes and QString so that no byte is lost on the round trip.
 * path_from_native walks the bytes and asks valid_sequence at each non-ASCII position whether a
 * character starts there; if none does, it carries that byte as one surrogate unit. native_path
 * reverses this, using is_carried_byte to tell carried units from ordinary text. The two URI
 * functions sit on top of this pair, so they keep undecodable bytes as well. Nothing is shared
 * between calls.
 */
#include "platform/native_names.h"

namespace lichtsieb {

namespace {

// Added to a raw byte to carry it and subtracted to get it back: 0xE9 travels as 0xDCE9. ASCII
// bytes are never carried, so the range starts at 0xDC80.
constexpr char16_t CARRIED_BYTE_BASE = 0xDC00;
constexpr char16_t FIRST_CARRIED = 0xDC80;
constexpr char16_t LAST_CARRIED = 0xDCFF;

// A low surrogate in the carried range is a carried byte unless it completes a pair: the second
// half of a character past U+FFFF can fall into that range too.
bool is_carried_byte(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    return unit >= FIRST_CARRIED && unit <= LAST_CARRIED && (at == 0 || !text[at - 1].isHighSurrogate());
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `at` and its code point, or 0 when the bytes there are
// no valid sequence (overlong forms, encoded surrogates and values past U+10FFFF included).
int valid_sequence(const unsigned char* bytes, qsizetype size, qsizetype at, char32_t* code_point) {
    const unsigned char lead = bytes[at];
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Ends here for a stray continuation byte, for 0xC0 and 0xC1, which could only start
        // overlong forms, and for 0xF5 and above, which would exceed U+10FFFF.
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, and this keeps the loop below from
    // reading past the buffer.
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = bytes[at + i];
        if (!is_continuation(next))
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 0x03 and ends as 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms the lead byte alone does not reveal: E0 80 AF yields
    // 0x2F, below 0x800. Accepting one would encode back to different bytes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code_point = value;
    return length;
}

} // namespace

QByteArray native_path(const QString& path) {
    if (!holds_undecodable_bytes(path))
        return path.toUtf8();
    QByteArray native;
    // Enough for the worst case: one UTF-16 unit needs at most three UTF-8 bytes, and a surrogate
    // pair needs four for its two units.
    native.reserve(path.size() * 3);
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (is_carried_byte(path, i)) {
            native.append(char(path[i].unicode() - CARRIED_BYTE_BASE));
            continue;
        }
        // Everything else, pairs of surrogates included, is ordinary text: encode it in runs.
        qsizetype end = i + 1;
        while (end < size && !is_carried_byte(path, end))
            ++end;
        native.append(QStringView(path).mid(i, end - i).toUtf8());
        // Stops on the run's last unit, because the loop's own increment then moves to the carried
        // byte that ended it.
        i = end - 1;
    }
    return native;
}

QString path_from_native(QByteArrayView native) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(native.data());
    const qsizetype size = native.size();
    qsizetype at = 0;
    // Pure ASCII names, where Latin-1 and UTF-8 agree, return without the slower decoding;
    // otherwise this prefix is copied in one piece.
    while (at < size && bytes[at] < 0x80)
        ++at;
    if (at == size)
        return QString::fromLatin1(native.data(), size);

    QString text;
    text.reserve(size);
    text.append(QLatin1StringView(native.data(), at));
    while (at < size) {
        const unsigned char byte = bytes[at];
        if (byte < 0x80) {
            text.append(QChar(char16_t(byte)));
            ++at;
            continue;
        }
        char32_t code_point = 0;
        const int length = valid_sequence(bytes, size, at, &code_point);
        if (length == 0) {
            text.append(QChar(char16_t(CARRIED_BYTE_BASE + byte)));
            // Advances by one byte only, so a character right after a broken one survives: C3 41
            // becomes U+DCC3 followed by "A".
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(code_point)) {
            // Both halves go in together, so a carried byte never directly follows a high
            // surrogate, which is_carried_byte would take for a pair.
            text.append(QChar(QChar::highSurrogate(code_point)));
            text.append(QChar(QChar::lowSurrogate(code_point)));
        } else {
            text.append(QChar(char16_t(code_point)));
        }
        at += length;
    }
    return text;
}

bool holds_undecodable_bytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (is_carried_byte(path, i))
            return true;
    }
    return false;
}

QString displayable_path(const QString& path) {
    if (!holds_undecodable_bytes(path))
        return path;
    QString shown = path;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (is_carried_byte(path, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QByteArray native_file_uri(const QString& path) {
    return "file://" + native_path(path).toPercentEncoding("/");
}

std::optional<QString> path_from_file_uri(QByteArrayView uri) {
    constexpr QByteArrayView scheme("file://");
    if (!uri.startsWith(scheme) || uri.size() == scheme.size() || uri[scheme.size()] != '/')
        return std::nullopt;
    QByteArray native;
    native.reserve(uri.size() - scheme.size());
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (qsizetype i = scheme.size(); i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '%') {
            // Both digits are checked before the conversion, since toInt gives 0 for text it
            // cannot parse and that would slip a null byte into the path.
            if (i + 2 >= uri.size() || !hex(uri[i + 1]) || !hex(uri[i + 2]))
                return std::nullopt;
            native.append(char(QByteArray(uri.sliced(i + 1, 2).data(), 2).toInt(nullptr, 16)));
            i += 2;
        } else if (c > 0x20 && c < 0x7f) {
            native.append(c);
        } else {
            return std::nullopt;
        }
    }
    return path_from_native(native);
}

} // namespace lichtsieb
