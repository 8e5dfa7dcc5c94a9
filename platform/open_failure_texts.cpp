/*
 * Builds the title and message for a path that could not be opened, worded for a folder or a file.
 * The path passes through displayable_path first, so no lone surrogate reaches the box.
 */
#include "platform/open_failure_texts.h"

#include "platform/native_names.h"

namespace lichtsieb {

OpenFailureTexts open_failure_texts(const QString& path, bool is_folder) {
    const QString shown = displayable_path(path);
    if (is_folder)
        return {QStringLiteral("Ordner nicht geöffnet"),
                QStringLiteral("Für diesen Ordner ist kein Programm zum Öffnen verfügbar:\n\n%1").arg(shown)};
    return {QStringLiteral("Datei nicht geöffnet"),
            QStringLiteral("Für diese Datei ist kein Programm zum Öffnen verfügbar:\n\n%1").arg(shown)};
}

} // namespace lichtsieb
