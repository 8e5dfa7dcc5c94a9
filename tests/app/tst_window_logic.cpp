// The window's rules that need no widgets: clock text, progress percentage, enable rules and the
// status texts of the view.
#include "app/detail_texts.h"
#include "app/enable_rules.h"
#include "app/mode_texts.h"
#include "app/theme.h"
#include "app/phase_clock.h"
#include "app/progress_percent.h"
#include "app/results_column_widths.h"
#include "app/status_texts.h"
#include "app/window_size.h"

#include <QTest>

// Needed for the structs to be stored in the columns of a Qt Test table and fetched again by
// QFETCH. The macro has to stand outside any namespace, which is why the names are written in
// full.
Q_DECLARE_METATYPE(lichtsieb::ActionRuleInputs)
Q_DECLARE_METATYPE(lichtsieb::ModeRuleInputs)
Q_DECLARE_METATYPE(lichtsieb::ModeInfoInputs)

using namespace lichtsieb;

// The tests call free functions with plain values and compare the results; the class has no
// fields, so the functions can run in any order. Slots ending in _data fill the table for the slot
// of the same name, which Qt Test then runs once per row. A new column has to be added in both: in
// the table with its type and in the test with the same name and type.
class TestWindowLogic : public QObject {
    Q_OBJECT

private slots:
    void elapsed_seconds_data();
    void elapsed_seconds();
    void elapsed_label_data();
    void elapsed_label();
    void percent_data();
    void percent();
    void action_buttons_data();
    void action_buttons();
    void mode_buttons_data();
    void mode_buttons();
    void clear_buttons_data();
    void clear_buttons();
    void focus_caption_follows_the_first_running_task();
    void mode_info_data();
    void mode_info();
    void scan_end_texts();
    void detail_texts_data();
    void detail_texts();
    void focus_hint_and_styles_data();
    void focus_hint_and_styles();
    void first_start_size_data();
    void first_start_size();
    void shared_column_widths_data();
    void shared_column_widths();
    void phase_after_rendering_data();
    void phase_after_rendering();
};

void TestWindowLogic::elapsed_seconds_data() {
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("started");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("same reading") << 100.0 << 100.0 << qint64(0);
    QTest::newRow("just under one second") << 100.999 << 100.0 << qint64(0);
    QTest::newRow("fraction truncated") << 159.99 << 100.0 << qint64(59);
    QTest::newRow("reading before the start") << 90.0 << 100.0 << qint64(0);
    QTest::newRow("one hour") << 3700.0 << 100.0 << qint64(3600);
}

void TestWindowLogic::elapsed_seconds() {
    QFETCH(double, now);
    QFETCH(double, started);
    QFETCH(qint64, expected);
    QCOMPARE(elapsed_whole_seconds(now, started), expected);
}

// The rows sit on both sides of each change of form: 59 and 60 seconds for the minute, 3599 and
// 3600 for the hour.
void TestWindowLogic::elapsed_label_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start") << qint64(0) << QStringLiteral("Dauer: 00:00");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("Dauer: 00:59");
    QTest::newRow("one minute") << qint64(60) << QStringLiteral("Dauer: 01:00");
    QTest::newRow("59:59") << qint64(3599) << QStringLiteral("Dauer: 59:59");
    QTest::newRow("one hour switches to the hours form") << qint64(3600) << QStringLiteral("Dauer: 01:00:00");
    // 11225 seconds. Each part is padded to two digits, so 3 hours, 7 minutes and 5 seconds read
    // 03:07:05.
    QTest::newRow("hours minutes seconds")
        << qint64(3 * 3600 + 7 * 60 + 5) << QStringLiteral("Dauer: 03:07:05");
    // Hours are not carried over into days; the field grows to three digits instead.
    QTest::newRow("more than 99 hours") << qint64(100 * 3600) << QStringLiteral("Dauer: 100:00:00");
    QTest::newRow("negative counts as 0") << qint64(-5) << QStringLiteral("Dauer: 00:00");
}

void TestWindowLogic::elapsed_label() {
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(format_elapsed_label(seconds), expected);
}

// The quotient is formed as a floating-point number, multiplied by 100 and then cut. 29 / 100 is
// stored slightly too small, so times 100 it is 28.999... and becomes 28. Multiplying first would
// give 29, so the order of the two steps is part of the expected result.
void TestWindowLogic::percent_data() {
    QTest::addColumn<long long>("current");
    QTest::addColumn<long long>("total");
    QTest::addColumn<int>("expected");
    QTest::newRow("29 of 100 is 28, division first") << 29LL << 100LL << 28;
    QTest::newRow("57 of 100 is 56") << 57LL << 100LL << 56;
    QTest::newRow("first of three") << 1LL << 3LL << 33;
    // 66.66... is cut to 66; rounding would give 67.
    QTest::newRow("two of three") << 2LL << 3LL << 66;
    QTest::newRow("all") << 7LL << 7LL << 100;
    QTest::newRow("none") << 0LL << 5LL << 0;
    // 99.9999 is cut to 99, so 100 does not appear while one item of a million is still
    // outstanding.
    QTest::newRow("large counts") << 999999LL << 1000000LL << 99;
    // A total of 0 must give 0 and not reach the division, even with a current value above it.
    QTest::newRow("total zero") << 3LL << 0LL << 0;
}

void TestWindowLogic::percent() {
    QFETCH(long long, current);
    QFETCH(long long, total);
    QFETCH(int, expected);
    QCOMPARE(progress_percent(current, total), expected);
}

namespace {

// The common starting point of the button rows: results, a selection, exact view, idle, and a
// trash to delete into. A row copies it and changes the facts it is about; fields not set here
// keep their defaults.
ActionRuleInputs idle_with_results() {
    ActionRuleInputs in;
    in.has_results = true;
    in.has_selection = true;
    in.idle = true;
    in.current_mode_exact = true;
    in.trash_available = true;
    return in;
}

// Enabled buttons as a compact text, so a table row reads like the rule: "reset mark move delete
// stop_scan stop_delete open".
QString enabled_text(const ActionButtonStates& s) {
    // The order of the checks fixes the order of the words, so an expected text has to list its
    // buttons in this same sequence. With no button enabled the result is empty and equals the
    // QString() used in the table.
    QStringList names;
    if (s.reset_selection)
        names << QStringLiteral("reset");
    if (s.mark_recommended)
        names << QStringLiteral("mark");
    if (s.move_kept)
        names << QStringLiteral("move");
    if (s.delete_selected)
        names << QStringLiteral("delete");
    if (s.stop_scan)
        names << QStringLiteral("stop_scan");
    if (s.stop_delete)
        names << QStringLiteral("stop_delete");
    if (s.open_file_and_folder)
        names << QStringLiteral("open");
    return names.join(QLatin1Char(' '));
}

} // namespace

// Some rows start from a copy of an earlier row's inputs, so a change to one of those carries on
// into the rows built on it.
void TestWindowLogic::action_buttons_data() {
    QTest::addColumn<ActionRuleInputs>("inputs");
    QTest::addColumn<QString>("enabled");

    QTest::newRow("idle, exact results, selection, trash")
        << idle_with_results() << QStringLiteral("reset mark move delete open");

    // An available trash alone enables nothing; without results there is nothing to work on.
    ActionRuleInputs empty;
    empty.trash_available = true;
    QTest::newRow("nothing found") << empty << QString();

    // Opening file and folder depends on the selection. Deleting does not, and stays enabled.
    ActionRuleInputs no_selection = idle_with_results();
    no_selection.has_selection = false;
    QTest::newRow("no selection") << no_selection << QStringLiteral("reset mark move delete");

    // Marking and moving belong to the exact view. Resetting, deleting and opening remain in the
    // similar one.
    ActionRuleInputs similar = idle_with_results();
    similar.current_mode_exact = false;
    QTest::newRow("similar view") << similar << QStringLiteral("reset delete open");

    // Only deleting is lost, because its target is the trash here; moving kept files goes
    // elsewhere.
    ActionRuleInputs no_trash = idle_with_results();
    no_trash.trash_available = false;
    QTest::newRow("trash unavailable, target trash") << no_trash << QStringLiteral("reset mark move open");

    // Built on the row without a trash, so it shows that the quarantine replaces the trash: with
    // its folder set, deleting is possible again.
    ActionRuleInputs quarantine = no_trash;
    quarantine.target_mode_quarantine = true;
    quarantine.quarantine_root_set = true;
    QTest::newRow("trash unavailable, quarantine set")
        << quarantine << QStringLiteral("reset mark move delete open");

    // The trash is available here and still does not help: what counts is the chosen target, and
    // that has no folder.
    ActionRuleInputs quarantine_unset = idle_with_results();
    quarantine_unset.target_mode_quarantine = true;
    QTest::newRow("quarantine mode without folder")
        << quarantine_unset << QStringLiteral("reset mark move open");

    // Results and selection are still set, yet not being idle switches off everything that acts on
    // them. The stop button of the running task is what remains.
    ActionRuleInputs scanning = idle_with_results();
    scanning.idle = false;
    scanning.scan_task_running = true;
    QTest::newRow("scan running") << scanning << QStringLiteral("stop_scan");

    // Once the cancel is requested its button goes off too, so it can't be requested a second time
    // while the scan winds down.
    ActionRuleInputs scan_cancelled = scanning;
    scan_cancelled.scan_cancel_requested = true;
    QTest::newRow("scan cancel requested") << scan_cancelled << QString();

    // The counterpart to the scan: just the stop button of the file operation is enabled, not that
    // of the scan.
    ActionRuleInputs deleting = idle_with_results();
    deleting.idle = false;
    deleting.delete_task_running = true;
    QTest::newRow("file operation running") << deleting << QStringLiteral("stop_delete");

    ActionRuleInputs delete_cancelled = deleting;
    delete_cancelled.delete_cancel_requested = true;
    QTest::newRow("file operation cancel requested") << delete_cancelled << QString();

    // Busy without a scan or a file operation. Neither stop button applies, so the whole row of
    // buttons is off.
    ActionRuleInputs rendering = idle_with_results();
    rendering.idle = false;
    QTest::newRow("rendering or analysis (not idle, no scan)") << rendering << QString();
}

void TestWindowLogic::action_buttons() {
    QFETCH(ActionRuleInputs, inputs);
    QFETCH(QString, enabled);
    QCOMPARE(enabled_text(decide_action_buttons(inputs)), enabled);
}

void TestWindowLogic::mode_buttons_data() {
    QTest::addColumn<ModeRuleInputs>("inputs");
    QTest::addColumn<bool>("manage_quarantine");
    QTest::addColumn<bool>("focus_buttons");
    QTest::addColumn<QString>("similar_caption");

    // Default inputs: nothing set and nothing running. The focus buttons are usable even before
    // the first scan.
    ModeRuleInputs fresh;
    QTest::newRow("fresh window") << fresh << false << true << QStringLiteral("Ähnliche Bilder");

    // Managing the quarantine needs two facts: a folder is set and it exists as a directory.
    ModeRuleInputs quarantine;
    quarantine.quarantine_root_set = true;
    quarantine.quarantine_root_is_dir = true;
    QTest::newRow("quarantine folder exists")
        << quarantine << true << true << QStringLiteral("Ähnliche Bilder");

    // The setting is still there but the directory is gone, and that is enough to switch the
    // button off.
    ModeRuleInputs quarantine_missing = quarantine;
    quarantine_missing.quarantine_root_is_dir = false;
    QTest::newRow("quarantine folder vanished")
        << quarantine_missing << false << true << QStringLiteral("Ähnliche Bilder");

    // Starts from the existing quarantine folder, so the button goes off because of the running
    // operation and not for want of a folder.
    ModeRuleInputs moving_kept = quarantine;
    moving_kept.delete_task_running = true;
    moving_kept.running_delete_mode = OperationMode::keep_move;
    QTest::newRow("keep move running")
        << moving_kept << false << false << QStringLiteral("Behaltene Dateien werden verschoben...");

    // Just the mode changes from the row above. It picks the caption; the enabled states stay as
    // they are.
    ModeRuleInputs to_quarantine = moving_kept;
    to_quarantine.running_delete_mode = OperationMode::quarantine;
    QTest::newRow("quarantine running")
        << to_quarantine << false << false << QStringLiteral("Quarantänevorgang läuft...");

    ModeRuleInputs to_trash = moving_kept;
    to_trash.running_delete_mode = OperationMode::trash;
    QTest::newRow("trash running") << to_trash << false << false << QStringLiteral("Löschvorgang läuft...");

    ModeRuleInputs scanning;
    scanning.scan_task_running = true;
    QTest::newRow("scan running") << scanning << false << false << QStringLiteral("Scan läuft...");

    // Rendering blocks the focus buttons like a running task does, since a change of focus would
    // otherwise hit a half-built list.
    ModeRuleInputs rendering;
    rendering.is_rendering_results = true;
    QTest::newRow("rendering") << rendering << false << false
                               << QStringLiteral("Trefferliste wird aufgebaut...");

    ModeRuleInputs analysing;
    analysing.similar_task_running = true;
    QTest::newRow("similar analysis")
        << analysing << false << false << QStringLiteral("Ähnliche Bilder werden analysiert...");

    // A finished analysis changes the caption even though the focus is still on exact duplicates.
    ModeRuleInputs ready;
    ready.has_records = true;
    ready.similar_ready = true;
    QTest::newRow("similar result ready")
        << ready << false << true << QStringLiteral("Ähnliche Bilder prüfen");

    // The caption turns into an offer to analyse when there are records, the focus is on similar
    // pictures and no result is ready.
    ModeRuleInputs focus_similar;
    focus_similar.has_records = true;
    focus_similar.focus_similar = true;
    QTest::newRow("records, similar focus, not ready")
        << focus_similar << false << true << QStringLiteral("Ähnliche Bilder analysieren");

    // Without records there is nothing to analyse, so the plain caption stays despite the focus.
    ModeRuleInputs focus_without_records;
    focus_without_records.focus_similar = true;
    QTest::newRow("similar focus without records")
        << focus_without_records << false << true << QStringLiteral("Ähnliche Bilder");

    ModeRuleInputs records_exact;
    records_exact.has_records = true;
    QTest::newRow("records, exact focus")
        << records_exact << false << true << QStringLiteral("Ähnliche Bilder");
}

void TestWindowLogic::mode_buttons() {
    QFETCH(ModeRuleInputs, inputs);
    QFETCH(bool, manage_quarantine);
    QFETCH(bool, focus_buttons);
    QFETCH(QString, similar_caption);

    const ModeButtonStates out = decide_mode_buttons(inputs);
    QCOMPARE(out.manage_quarantine, manage_quarantine);
    QCOMPARE(out.focus_buttons, focus_buttons);
    QCOMPARE(out.similar_caption, similar_caption);
    // The caption of the exact button is the same in each row; running tasks are reported on the
    // similar button.
    QCOMPARE(out.exact_caption, QStringLiteral("Exakte Dubletten"));
}

// A folder can be cleared when it is set and no file operation is running. The two buttons are
// independent of each other apart from that shared condition.
void TestWindowLogic::clear_buttons_data() {
    QTest::addColumn<bool>("quarantine_root_set");
    QTest::addColumn<bool>("keep_target_root_set");
    QTest::addColumn<bool>("delete_task_running");
    QTest::addColumn<bool>("clear_quarantine");
    QTest::addColumn<bool>("clear_keep_target");

    QTest::newRow("fresh window") << false << false << false << false << false;
    QTest::newRow("both folders set") << true << true << false << true << true;
    QTest::newRow("only the quarantine folder") << true << false << false << true << false;
    QTest::newRow("only the keep-target folder") << false << true << false << false << true;
    QTest::newRow("file operation running") << true << true << true << false << false;
    QTest::newRow("file operation, nothing set") << false << false << true << false << false;
    // Has the same inputs as the row with both folders set: the function takes no argument for a
    // scan, so a scan can't lock these buttons.
    QTest::newRow("scan running, both set") << true << true << false << true << true;
}

void TestWindowLogic::clear_buttons() {
    QFETCH(bool, quarantine_root_set);
    QFETCH(bool, keep_target_root_set);
    QFETCH(bool, delete_task_running);
    QFETCH(bool, clear_quarantine);
    QFETCH(bool, clear_keep_target);

    // Three arguments of the same type: swapping them would still compile. The rows with one
    // folder each tell the first two apart.
    const ClearButtonStates out =
        decide_clear_buttons(quarantine_root_set, keep_target_root_set, delete_task_running);
    QCOMPARE(out.clear_quarantine, clear_quarantine);
    QCOMPARE(out.clear_keep_target, clear_keep_target);
}

// All four tasks are switched on at the start and then removed one by one from the top, so each
// comparison shows which task comes next in rank.
void TestWindowLogic::focus_caption_follows_the_first_running_task() {
    // With several tasks at once, the file operation outranks the scan, the scan the rendering, and
    // the rendering the analysis.
    ModeRuleInputs in;
    in.similar_task_running = true;
    in.is_rendering_results = true;
    in.scan_task_running = true;
    in.delete_task_running = true;
    in.running_delete_mode = OperationMode::quarantine;
    QCOMPARE(decide_mode_buttons(in).similar_caption, QStringLiteral("Quarantänevorgang läuft..."));
    in.delete_task_running = false;
    // running_delete_mode still says quarantine at this point. Without delete_task_running it must
    // have no effect on the caption.
    QCOMPARE(decide_mode_buttons(in).similar_caption, QStringLiteral("Scan läuft..."));
    in.scan_task_running = false;
    QCOMPARE(decide_mode_buttons(in).similar_caption, QStringLiteral("Trefferliste wird aufgebaut..."));
    in.is_rendering_results = false;
    QCOMPARE(decide_mode_buttons(in).similar_caption, QStringLiteral("Ähnliche Bilder werden analysiert..."));
}

void TestWindowLogic::mode_info_data() {
    QTest::addColumn<ModeInfoInputs>("inputs");
    QTest::addColumn<QString>("mode_info");
    QTest::addColumn<QString>("warning");

    // Missing records outrank a running analysis: the text says that nothing has been analysed,
    // and there is no warning.
    ModeInfoInputs none;
    none.similar_task_running = true;
    QTest::newRow("no records, even with a running analysis")
        << none << QStringLiteral("Noch keine Analyse durchgeführt") << QString();

    // Base of the rows that follow. The threshold of 6 is set but not mentioned in this text,
    // because no similar result is in view.
    ModeInfoInputs exact;
    exact.has_records = true;
    exact.exact_group_count = 3;
    exact.threshold = 6;
    QTest::newRow("exact view, similar not ready")
        << exact
        << QStringLiteral("Ansicht: Exakte Dubletten — 3 Gruppen. Ähnliche Bilder können bei Bedarf separat "
                          "analysiert werden.")
        << QString();

    ModeInfoInputs exact_ready = exact;
    exact_ready.similar_ready = true;
    QTest::newRow("exact view, similar ready")
        << exact_ready
        << QStringLiteral("Ansicht: Exakte Dubletten — 3 Gruppen. Ähnliche Bilder sind berechnet.")
        << QString();

    // The exact view is still selected, but a running analysis takes over the text and names the
    // threshold it is working with.
    ModeInfoInputs running = exact;
    running.similar_task_running = true;
    QTest::newRow("analysis running")
        << running
        << QStringLiteral("Ansicht: Ähnliche Bilder werden gerade berechnet — Schwelle: Hamming-Distanz ≤ 6")
        << QStringLiteral("Hinweis: Ähnliche Bilder werden nur als Prüfliste aufgebaut. Es erfolgt keine "
                          "automatische Lösch-Vorauswahl.");

    // Zero groups is a valid result. The text is chosen by similar_ready and not by the number of
    // groups, so an empty result reads as calculated.
    ModeInfoInputs similar = exact;
    similar.similar_view = true;
    similar.similar_ready = true;
    similar.similar_group_count = 0;
    similar.threshold = 12;
    QTest::newRow("similar view, ready, no groups")
        << similar
        << QStringLiteral("Ansicht: Ähnliche Bilder — 0 Gruppen, Schwelle: Hamming-Distanz ≤ 12. Keine "
                          "automatische Lösch-Vorauswahl.")
        << QStringLiteral(
               "Warnung: Ähnliche Bilder können Serienaufnahmen, Sonnenuntergänge, Flugsequenzen oder "
               "bewusst ähnliche Motive enthalten. Bitte jede Markierung manuell prüfen.");

    // The threshold is now 4 and the old result no longer counts. The text names the new threshold
    // and drops the number of groups, and the strong warning gives way to the milder hint.
    ModeInfoInputs similar_stale = similar;
    similar_stale.similar_ready = false;
    similar_stale.threshold = 4;
    QTest::newRow("similar view after threshold change")
        << similar_stale
        << QStringLiteral("Ähnliche Bilder sind noch nicht berechnet. Schwelle aktuell: Hamming-Distanz ≤ 4.")
        << QStringLiteral("Hinweis: In der Ansicht 'Ähnliche Bilder' gibt es bewusst keine automatische "
                          "Lösch-Vorauswahl.");
}

void TestWindowLogic::mode_info() {
    QFETCH(ModeInfoInputs, inputs);
    QFETCH(QString, mode_info);
    QFETCH(QString, warning);
    const ModeInfoTexts texts = decide_mode_info(inputs);
    QCOMPARE(texts.mode_info, mode_info);
    QCOMPARE(texts.warning, warning);
}

// A finished scan reports its numbers even when they are zero. A cancelled one does so with 3 and
// 1, but with 0 and 0 it shrinks to the short sentence.
void TestWindowLogic::scan_end_texts() {
    QCOMPARE(scan_finished_text(12, 2),
             QStringLiteral("Scan fertig: 12 Bilder analysiert, 2 exakte Dublettengruppen gefunden."));
    QCOMPARE(scan_finished_text(0, 0),
             QStringLiteral("Scan fertig: 0 Bilder analysiert, 0 exakte Dublettengruppen gefunden."));
    QCOMPARE(scan_canceled_text(3, 1),
             QStringLiteral("Scan abgebrochen: 3 Bilder analysiert, 1 exakte Dublettengruppen gefunden."));
    QCOMPARE(scan_canceled_text(0, 0), QStringLiteral("Scan abgebrochen."));
}

// The two rows cover opposite ends: a kept file with known details and a group number, and a file
// without group, resolution or position. The path, size, date, camera and reason are the same in
// both and are set in the test itself.
void TestWindowLogic::detail_texts_data() {
    QTest::addColumn<bool>("similar");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("gps");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("lines");
    QTest::newRow("exact view, kept, all known")
        << false << true << 3 << QStringLiteral("4000 x 3000") << QStringLiteral("48.137154, 11.576124")
        << QStringLiteral("Exakte Dubletten — Gruppe 3")
        << QStringLiteral("Datei: IMG 1.jpg\nPfad: /fotos/2024/IMG 1.jpg\nModus: Exakte Dubletten\n"
                          "Behalten: Ja\nGröße: 1.00 MB\nAuflösung: 4000 x 3000\n"
                          "EXIF-Datum: 2024:05:01 10:00:00\nKamera: K1\nGPS: 48.137154, 11.576124\n"
                          "Begründung: Grund");
    // A line with an unknown value is not dropped: the label stays, followed by its space and
    // nothing else. The missing group becomes a dash.
    QTest::newRow("similar view, not kept, nothing known")
        << true << false << 0 << QString() << QString() << QStringLiteral("Ähnliche Bilder — Gruppe -")
        << QStringLiteral("Datei: IMG 1.jpg\nPfad: /fotos/2024/IMG 1.jpg\nModus: Ähnliche Bilder\n"
                          "Behalten: Nein\nGröße: 1.00 MB\nAuflösung: \nEXIF-Datum: 2024:05:01 10:00:00\n"
                          "Kamera: K1\nGPS: \nBegründung: Grund");
}

void TestWindowLogic::detail_texts() {
    QFETCH(bool, similar);
    QFETCH(bool, keep);
    QFETCH(int, group);
    RowPayload row;
    row.group_index = group;
    row.path = QStringLiteral("/fotos/2024/IMG 1.jpg");
    row.keep = keep;
    // The size arrives as finished text without a unit; the expected lines show that MB is added
    // when they are put together.
    row.size_mb = QStringLiteral("1.00");
    QFETCH(QString, resolution);
    row.resolution = resolution;
    row.exif_datetime = QStringLiteral("2024:05:01 10:00:00");
    row.camera_model = QStringLiteral("K1");
    row.reason_text = QStringLiteral("Grund");
    QFETCH(QString, gps);
    row.gps = gps;
    // The group is passed as text, and 0 becomes an empty string, which is what produces the dash
    // in the second row. QTEST compares with the named column of the current row.
    QTEST(detail_info_text(similar, group > 0 ? QString::number(group) : QString()), "info");
    QTEST(detail_lines(row, similar), "lines");
}

void TestWindowLogic::focus_hint_and_styles_data() {
    QTest::addColumn<bool>("similar");
    QTest::addColumn<bool>("quarantine");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("hint");
    QTest::newRow("exact, trash") << false << false << 6
                                  << QStringLiteral(
                                         "Suchfokus: Exakte Dubletten | Zielmodus: Papierkorb | Schwelle: 6");
    QTest::newRow("similar, quarantine")
        << true << true << 12
        << QStringLiteral("Suchfokus: Ähnliche Bilder | Zielmodus: Quarantäne | Schwelle: 12");
}

void TestWindowLogic::focus_hint_and_styles() {
    QFETCH(bool, similar);
    QFETCH(bool, quarantine);
    QFETCH(int, threshold);
    // This is the part that depends on the row. The style checks below take no input from the
    // table and repeat with the same result.
    QTEST(analysis_settings_hint_text(similar, quarantine, threshold), "hint");
    // Disabled, both focus buttons take the one muted look of every disabled button; enabled, the
    // inactive one is a button like any other, its text not greyed.
    const QString active = focus_button_style(true);
    const QString inactive = focus_button_style(false);
    // Built from the same function that supplies the shared disabled look, so a new colour there
    // needs no change here. What is checked is that both styles contain it in their disabled rule.
    const QString muted = QStringLiteral("QPushButton:disabled {%1}").arg(disabled_button_declarations());
    QVERIFY(active.contains(muted));
    QVERIFY(inactive.contains(muted));
    // The green of the active button must not carry over into the disabled state, or a locked
    // button would look usable.
    QVERIFY(!active.contains(QStringLiteral("QPushButton:disabled {background-color: #2E8B57")));
    QVERIFY(active.contains(QStringLiteral("QPushButton {background-color: #2E8B57; color: white;")));
    QVERIFY(inactive.contains(QStringLiteral("QPushButton {background-color: #F8FBFD; color: #1E3950;")));
    QVERIFY(inactive.contains(QStringLiteral("QPushButton:hover {background-color: #EEF5FA;")));
    // Both styles need the same corners, padding and focus frame; different padding would make a
    // button change size when the focus moves to it.
    for (const QString& style : {active, inactive}) {
        QVERIFY(style.contains(QStringLiteral("border-radius: 10px; padding: 8px 14px;")));
        QVERIFY(style.contains(QStringLiteral("QPushButton:focus {%1}").arg(focus_frame_declarations())));
    }
}

// The window is at most 1600 x 920 and at least the given minimum, here 900 x 700. In between it
// is the free area less 16 in width and 48 in height for the frame.
void TestWindowLogic::first_start_size_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    // The free area of the screen: the whole screen less the panels.
    QTest::newRow("1920x1080") << QSize(1920, 1040) << QSize(1600, 920);
    // The exact limit: 1616 - 16 is 1600 and 968 - 48 is 920, so the largest size just fits.
    QTest::newRow("just room for 1600x920") << QSize(1616, 968) << QSize(1600, 920);
    // 1600 - 16 gives 1584 and 860 - 48 gives 812; both lie between the limits.
    QTest::newRow("1600x900") << QSize(1600, 860) << QSize(1584, 812);
    // The width follows the screen, 1366 - 16 = 1350, but 728 - 48 = 680 is below the minimum, so
    // the height becomes 700. Each direction is limited on its own.
    QTest::newRow("1366x768") << QSize(1366, 728) << QSize(1350, 700);
    QTest::newRow("1366x768 without a panel") << QSize(1366, 768) << QSize(1350, 720);
    QTest::newRow("1280x800") << QSize(1280, 760) << QSize(1264, 712);
    QTest::newRow("2560x1440 at scale 2") << QSize(1280, 720) << QSize(1264, 700);
    // The minimum wins over the screen in both directions, even though the window is then larger
    // than the free area.
    QTest::newRow("smaller than the minimum") << QSize(800, 600) << QSize(900, 700);
    // An empty area would give negative sizes after the deduction; the minimum catches that as
    // well.
    QTest::newRow("nothing known") << QSize(0, 0) << QSize(900, 700);
}

void TestWindowLogic::first_start_size() {
    QFETCH(QSize, available);
    QTEST(lichtsieb::first_start_size(available, QSize(900, 700)), "expected");
    // The free area starts at x = 40, as with a panel on the left, so a position counted from 0
    // instead of from the area's edge would fail the checks below.
    const QRect geometry = first_start_geometry(QRect(QPoint(40, 0), available), QSize(900, 700));
    QTEST(geometry.size(), "expected");
    // Room for the frame above the window; the window's left end is on the screen.
    QVERIFY(geometry.top() >= WINDOW_FRAME_ALLOWANCE.height());
    QVERIFY(geometry.left() >= 40);
    // The right end is checked only where window and frame fit. For 1600 free, 1584 + 16 fits
    // exactly; for 800 free, 900 + 16 does not, and the window may reach beyond the edge.
    // QRect::right() is the last column inside, hence the strict comparison.
    if (available.width() >= geometry.width() + WINDOW_FRAME_ALLOWANCE.width())
        QVERIFY(geometry.right() < 40 + available.width());
}

// free is the width to be shared; the other columns are what each part should get. Width is taken
// in a fixed order: from the path down to its floor of 180, then from the yielding columns, then
// from the reason.
void TestWindowLogic::shared_column_widths_data() {
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QList<int>>("yielding");
    // Path header 60, reason wants 300 (header 110), two yielding columns want 200 and 150, keep
    // at least 110 and 80.
    QTest::newRow("room for all: the path takes the rest") << 1200 << 550 << 300 << QList<int>{200, 150};
    // The reason takes 300 and the other two 350, which leaves 830 - 650 = 180 for the path,
    // exactly its floor.
    QTest::newRow("the path gives way first") << 830 << 180 << 300 << QList<int>{200, 150};
    // 100 are missing now. The two columns can give up 90 and 70, together 160, so they lose 56.25
    // and 43.75: 200 becomes 144 and 150 becomes 106 after rounding, and the sum is still 250.
    QTest::newRow("then the yielding columns, by their share") << 730 << 180 << 300 << QList<int>{144, 106};
    // Both yielding columns are at their minimum, 190 together, and the path keeps 180. The reason
    // gets the remaining 560 - 370 = 190.
    QTest::newRow("the reason last") << 560 << 180 << 190 << QList<int>{110, 80};
    // With everything at its minimum the columns need 480, more than the 300 available. The widths
    // are not pressed any further.
    QTest::newRow("below that the table scrolls") << 300 << 180 << 110 << QList<int>{110, 80};
}

void TestWindowLogic::shared_column_widths() {
    QFETCH(int, free);
    // Each pair is the wanted width and the least width. The path wants 0 because it takes what is
    // left over; its 60 is the width of its header.
    const SharedWidths widths =
        share_free_widths(free, {0, 60}, {300, 110}, {{200, 110}, {150, 80}});
    QTEST(widths.path, "path");
    QTEST(widths.reason, "reason");
    QTEST(widths.yielding, "yielding");
    // A long reason is wrapped within REASON_WIDEST; a path header wider than the floor is kept.
    QCOMPARE(share_free_widths(2000, {0, 60}, {900, 110}, {}).reason, REASON_WIDEST);
    // The header of 260 is wider than the floor of 180 and wider than the 100 on offer, and is
    // still given in full.
    QCOMPARE(share_free_widths(100, {0, 260}, {0, 110}, {}).path, 260);
}

// A completed cancel keeps its text and gets the ready note appended; any other phase in the table
// is replaced by the plain ready text.
void TestWindowLogic::phase_after_rendering_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("finished scan") << QStringLiteral("Scan abgeschlossen") << QStringLiteral("Trefferliste bereit");
    QTest::newRow("cancelled scan") << QStringLiteral("Scan abgebrochen")
                                    << QStringLiteral("Scan abgebrochen – Trefferliste bereit");
    QTest::newRow("cancelled quarantine") << QStringLiteral("Quarantäne abgebrochen")
                                          << QStringLiteral("Quarantäne abgebrochen – Trefferliste bereit");
    // This text ends in the same word as a completed cancel, so looking at the ending alone is not
    // enough. The wird before it marks a cancel still under way, and the phase is replaced.
    QTest::newRow("cancel still running") << QStringLiteral("Scan wird abgebrochen")
                                          << QStringLiteral("Trefferliste bereit");
    QTest::newRow("cancelled undo") << QStringLiteral("Rückgängigmachen abgebrochen")
                                    << QStringLiteral("Rückgängigmachen abgebrochen – Trefferliste bereit");
    // Rendering again after a ready text gives the same text, so repeated view switches don't make
    // it grow.
    QTest::newRow("view switch") << QStringLiteral("Trefferliste bereit") << QStringLiteral("Trefferliste bereit");
}

void TestWindowLogic::phase_after_rendering() {
    QFETCH(QString, before);
    QTEST(lichtsieb::phase_after_rendering(before), "after");
    // Does not depend on the row. The first number is the rows done so far, the second the total.
    QCOMPARE(rendering_progress_text(100, 250), QStringLiteral("Trefferliste wird aufgebaut: 100 von 250 Zeilen"));
}

// Starts the tests with a core application and no GUI, so they run without a display. A test that
// creates a widget can't be added here; such tests need a main with a widget application.
QTEST_GUILESS_MAIN(TestWindowLogic)
#include "tst_window_logic.moc"
