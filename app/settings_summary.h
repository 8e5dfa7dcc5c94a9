#pragma once

#include "review/settings_store.h"

#include <QString>
#include <QStringList>

namespace lichtsieb {

// Shortens a text in the middle around "..." when it has more than max_length characters; the two
// ends keep at least 10 characters each. Characters are code points, so no surrogate pair is cut.
QString middle_ellipsize(const QString& text, int max_length);

// "Ähnliche Bilder" / "Exakte Dubletten" and "Quarantäne" / "Papierkorb" as the user reads them.
QString search_focus_text(bool focus_similar);
QString target_mode_text(TargetMode delete_action_mode);

// The settings tab's search-focus note and the tool tip of its "?" button.
struct FindModeTexts {
    QString tool_tip;
    QString note;
};
FindModeTexts find_mode_texts(bool focus_similar);

// The summary "Aktuelle Vorbereitung" as rich text. The focus shown is the selector's (it commits at
// once); the window passes the committed threshold and mode, not the pending ones of the tab. Every
// path is escaped, so a folder named "<b>x</b>" shows as written.
QString settings_summary_html(const PreparationState& in);

} // namespace lichtsieb
