/*
 * Converts paths to and from the text of the protocol's path columns, so that a name which is not
 * valid UTF-8 comes back byte for byte.
 */
#include "disposal/protocol_paths.h"

#include "platform/native_names.h"

namespace lichtsieb {

QString protocol_path_text(const QString& path) {
    if (!holds_undecodable_bytes(path))
        return path;
    return QString::fromLatin1(native_file_uri(path));
}

std::optional<QString> path_from_protocol_text(const QString& text) {
    if (!text.startsWith(QLatin1String("file:")))
        return text;
    // Anything past ASCII cannot belong to the URI form.
    for (const QChar c : text) {
        // Checked before toLatin1, which would replace characters it cannot represent and so
        // change the URI unnoticed.
        if (c.unicode() > 0x7e)
            return std::nullopt;
    }
    return path_from_file_uri(text.toLatin1());
}

} // namespace lichtsieb
