/*
 * Builds the German texts a user reads around a run: the question before it, the progress label
 * during it, the report and the path lists afterwards. The functions only turn their arguments
 * into strings; showing and logging them is left to the caller. No state is kept between calls, so
 * no order of calls is needed. The wording follows the kind of run, and the trash wording is the
 * fallback.
 */
#include "review/processing_texts.h"

namespace lichtsieb {

namespace {

// Bounds the information box only; the log gets a line for every survivor.
constexpr qsizetype REPORT_SURVIVOR_LINES = 8;
// Shared by the error box and the path list box.
constexpr qsizetype BOX_LIST_LINES = 10;

// Filled by position in mode_texts, so swapping two fields here would exchange their texts without
// a compile error.
struct ModeTexts {
    QString title;
    QString phase_cancelled;
    QString phase_done;
};

ModeTexts mode_texts(OperationMode mode) {
    if (mode == OperationMode::quarantine)
        return {QStringLiteral("Quarantänevorgang"), QStringLiteral("Quarantäne abgebrochen"),
                QStringLiteral("Quarantäne abgeschlossen")};
    if (mode == OperationMode::keep_move)
        return {QStringLiteral("Behaltene Dateien verschieben"),
                QStringLiteral("Behaltene Dateien verschieben abgebrochen"),
                QStringLiteral("Behaltene Dateien verschieben abgeschlossen")};
    return {QStringLiteral("Löschvorgang"), QStringLiteral("Löschen abgebrochen"),
            QStringLiteral("Löschen abgeschlossen")};
}

} // namespace

QString format_two_decimals(double value) {
    return QString::number(value, 'f', 2);
}

QString delete_confirmation_text(const DeleteConfirmationInputs& in) {
    const QString action = in.quarantine ? QStringLiteral("in die Quarantäne verschoben")
                                         : QStringLiteral("in den Papierkorb verschoben");
    // Brings its own blank line because it is appended to the amount instead of being joined as a
    // paragraph; for the trash it stays empty and leaves no gap.
    const QString destination =
        in.quarantine ? QStringLiteral("\n\nZielordner: %1").arg(in.quarantine_root) : QString();
    // The folder is appended after arg() has run, so a "%1" in its name is not taken for a marker.
    const QString amount =
        QStringLiteral("Freizugebende Datenmenge: %1 MB").arg(format_two_decimals(in.megabytes)) +
        destination;
    const QString batches = QStringLiteral("Der Vorgang läuft stapelweise und kann länger dauern.");
    QStringList paragraphs;
    // Only the similar view names its list and asks for a visual check, since its groups are not
    // copies of one content.
    if (in.similar_view) {
        paragraphs << QStringLiteral(
                          "Sollen %1 manuell markierte Datei(en) aus der Prüfliste 'Ähnliche Bilder' "
                          "%2 werden?")
                          .arg(in.file_count)
                          .arg(action)
                   << amount << QStringLiteral("Bitte nur nach Sichtprüfung verschieben.") << batches;
    } else {
        paragraphs
            << QStringLiteral("Sollen %1 markierte Datei(en) %2 werden?").arg(in.file_count).arg(action)
            << amount << batches;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString keep_move_confirmation_text(qsizetype file_count, const QString& keep_target_root, double gigabytes) {
    // The folder and the size go in through one arg() call, which replaces both markers in a
    // single pass; chained calls would let a "%3" in the folder name swallow the size.
    return QStringLiteral("Sollen %1 zu behaltende Datei(en) in den Zielordner verschoben werden?\n\n"
                          "Zielordner: %2\nGesamtgröße: %3 GB\n\n"
                          "Die Ordnerstruktur wird pro Laufwerk unterhalb des Zielordners beibehalten.")
        .arg(file_count)
        .arg(keep_target_root, format_two_decimals(gigabytes));
}

// Each arg() fills the lowest marker left, so the calls must keep the order processed, total,
// megabytes.
QString delete_progress_text(OperationMode running_mode, int processed, int total, double megabytes) {
    const QString mb = format_two_decimals(megabytes);
    if (running_mode == OperationMode::quarantine)
        return QStringLiteral("Quarantänevorgang: %1 von %2 Dateien verarbeitet, %3 MB verschoben")
            .arg(processed)
            .arg(total)
            .arg(mb);
    if (running_mode == OperationMode::keep_move)
        return QStringLiteral("Verschiebe behaltene Dateien: %1 von %2 Dateien verarbeitet, %3 MB verschoben")
            .arg(processed)
            .arg(total)
            .arg(mb);
    return QStringLiteral("Löschvorgang: %1 von %2 Dateien verarbeitet, %3 MB in den Papierkorb verschoben")
        .arg(processed)
        .arg(total)
        .arg(mb);
}

OperationReport build_operation_report(const FileOperationResult& result, qsizetype exact_group_count,
                                       const QStringList& surviving_kept) {
    // A key that names no mode is reported as a trash run.
    const OperationMode mode = operation_mode_from_key(result.action_mode).value_or(OperationMode::trash);
    const bool quarantine = mode == OperationMode::quarantine;
    const bool keep_move = mode == OperationMode::keep_move;
    const ModeTexts texts = mode_texts(mode);
    // A keep move is counted by its moved targets, a trash or quarantine run by the paths that
    // left their place. This can differ from `processed`, which the box shows separately.
    const qsizetype affected = keep_move ? result.moved_targets.size() : result.deleted_paths.size();
    const QString megabytes = format_two_decimals(result.processed_bytes_mb);

    OperationReport report;
    report.title = texts.title;
    report.phase = result.cancelled ? texts.phase_cancelled : texts.phase_done;
    // With 3 files, 12.5 MB and 4 groups left, a finished quarantine run reads "Quarantänevorgang
    // abgeschlossen: 3 Datei(en), 12.50 MB verarbeitet. 4 exakte Gruppen verbleiben."
    report.progress_label =
        QStringLiteral("%1 %2: %3 Datei(en), %4 MB verarbeitet. %5 exakte Gruppen verbleiben.")
            .arg(texts.title,
                 result.cancelled ? QStringLiteral("abgebrochen") : QStringLiteral("abgeschlossen"))
            .arg(affected)
            .arg(megabytes)
            .arg(exact_group_count);

    report.log_lines << report.progress_label
                     << QStringLiteral("Protokoll gespeichert: %1").arg(result.protocol_path);
    // The log names a destination folder only if something arrived there, whereas the box below
    // names it for every run of that mode.
    if (quarantine && !result.moved_targets.isEmpty())
        report.log_lines
            << QStringLiteral("Dateien in Quarantäne verschoben unter: %1").arg(result.quarantine_root);
    if (keep_move && !result.moved_targets.isEmpty())
        report.log_lines << QStringLiteral("Behaltene Dateien verschoben unter: %1").arg(result.target_root);
    for (const QString& path : surviving_kept)
        report.log_lines << QStringLiteral("Behaltene Datei verbleibt auf der Festplatte: %1").arg(path);

    QStringList box;
    box << QStringLiteral("Verarbeitete Dateien: %1 von %2").arg(result.processed).arg(result.total)
        << QStringLiteral("Betroffene Quelldateien: %1").arg(affected)
        << QStringLiteral("Verarbeitete Datenmenge: %1 MB").arg(megabytes)
        << QStringLiteral("Protokoll: %1").arg(result.protocol_path);
    if (quarantine)
        box << QStringLiteral("Quarantäneordner: %1").arg(result.quarantine_root);
    if (keep_move)
        box << QStringLiteral("Zielordner für behaltene Dateien: %1").arg(result.target_root);
    if (result.cancelled)
        box << QStringLiteral("Der Vorgang wurde vorzeitig abgebrochen.");
    // The full number of errors stands here because the error box lists only the first ones.
    if (!result.errors.isEmpty())
        box << QStringLiteral("Fehler: %1").arg(result.errors.size());
    if (!surviving_kept.isEmpty()) {
        // The empty string becomes a blank line once the box is joined.
        box << QString()
            << QStringLiteral(
                   "Behaltene Dateien existieren weiterhin und verschwinden nur aus der Liste, wenn "
                   "sie keine passende Gruppe mehr bilden.");
        // first() must not be asked for more entries than the list has, hence the minimum. Nine
        // survivors give eight lines and "... und 1 weitere"; eight give no such line.
        box << surviving_kept.first(std::min(REPORT_SURVIVOR_LINES, surviving_kept.size()));
        if (surviving_kept.size() > REPORT_SURVIVOR_LINES)
            box << QStringLiteral("... und %1 weitere").arg(surviving_kept.size() - REPORT_SURVIVOR_LINES);
    }
    report.box_text = box.join(u'\n');
    // Without errors this joins an empty list, and the empty text tells the caller that there is
    // nothing to show.
    report.error_box_text = result.errors.first(std::min(BOX_LIST_LINES, result.errors.size())).join(u'\n');
    return report;
}

QString path_list_box_text(const QString& sentence, const QStringList& paths) {
    // The empty second entry makes the blank line; with no paths the text is the sentence and one
    // line break.
    QStringList lines{sentence, QString()};
    // Twelve paths give ten lines and "... und 2 weitere".
    lines << paths.first(std::min(BOX_LIST_LINES, paths.size()));
    if (paths.size() > BOX_LIST_LINES)
        lines << QStringLiteral("... und %1 weitere").arg(paths.size() - BOX_LIST_LINES);
    return lines.join(u'\n');
}

} // namespace lichtsieb
