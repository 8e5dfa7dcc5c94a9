#pragma once

#include <QString>

namespace lichtsieb {

// What the status group says about the view shown.
struct ModeInfoInputs {
    bool has_records = false;
    bool similar_task_running = false;
    bool similar_view = false; // current_mode is "similar"
    bool similar_ready = false;
    qsizetype exact_group_count = 0;
    qsizetype similar_group_count = 0;
    int threshold = 0;
};

struct ModeInfoTexts {
    QString mode_info;
    QString warning; // empty: the warning line is hidden
};

ModeInfoTexts decide_mode_info(const ModeInfoInputs& in);

// "Scan fertig: …" / "Scan abgebrochen: …" / "Scan abgebrochen." for the scan's end.
QString scan_finished_text(qsizetype record_count, qsizetype exact_group_count);
QString scan_canceled_text(qsizetype record_count, qsizetype exact_group_count);

// Style sheet of a focus button: the active one (the present search focus) is green; disabled, both
// look like any other disabled button (the hint line names the focus meanwhile).
QString focus_button_style(bool active);

// "Suchfokus: … | Zielmodus: … | Schwelle: …" under the focus buttons.
QString analysis_settings_hint_text(bool focus_similar, bool target_quarantine, int threshold);

} // namespace lichtsieb
