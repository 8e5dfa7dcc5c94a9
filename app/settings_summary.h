#pragma once

#include <QString>
#include <QStringList>

namespace lichtsieb {

// Shortens a text in the middle around "..." when it has more than max_length characters; the two
// ends keep at least 10 characters each. Characters are code points, so no surrogate pair is cut.
QString middle_ellipsize(const QString& text, int max_length);

// "Ähnliche Bilder" / "Exakte Dubletten" and "Quarantäne" / "Papierkorb" as the user reads them.
QString search_focus_text(bool focus_similar);
QString target_mode_text(const QString& delete_action_mode);

// The settings tab's search-focus note and the tool tip of its "?" button.
struct FindModeTexts {
    QString tool_tip;
    QString note;
};
FindModeTexts find_mode_texts(bool focus_similar);

// What the summary "Aktuelle Vorbereitung" shows. The focus is the selector's (it commits at
// once); threshold and mode are the committed values, not the pending ones of the tab.
struct SettingsSummaryInputs {
    bool focus_similar = false;
    int similarity_threshold = 0;
    QString delete_action_mode;
    QString quarantine_root;
    QString keep_target_root;
    QStringList scan_folders;
    QStringList exclude_folders;
};

// The summary as rich text. Every path is escaped, so a folder named "<b>x</b>" shows as written.
QString settings_summary_html(const SettingsSummaryInputs& in);

} // namespace lichtsieb
