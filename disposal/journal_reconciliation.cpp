#include "disposal/journal_reconciliation.h"

#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "disposal/mirror_layout.h"
#include "disposal/move_journal.h"
#include "disposal/protocol_writer.h"
#include "disposal/undo_worker.h"
#include "platform/directory_listing.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "platform/record_file.h"

#include <QMap>
#include <QSet>

#include <optional>

namespace lichtsieb {

namespace {

const QString INTERRUPTED = QStringLiteral("Verschieben unterbrochen: ");

// The row a file whose move was cut off gets; absent when it never left its place.
struct Outcome {
    bool moved = false;
    QString message; // for an "error" row
};

QString shown(const QString& path) {
    return displayable_path(path);
}

// Gives a set-aside source its name back; a note when a newcomer holds that name.
void put_back(const MoveIntent& intent, const QString& aside, QStringList& notes) {
    if (aside == intent.source || take_back_set_aside_source(intent.source, intent.identity))
        return;
    notes.append(QStringLiteral("Quelldatei %1 liegt weiter unter %2, ihr Name ist vergeben")
                     .arg(shown(intent.source), shown(aside)));
}

std::optional<Outcome> settle_intent(const MoveIntent& intent, QStringList& notes) {
    const std::optional<FileStatus> target = read_entry_status(intent.target);
    // A rename keeps the file itself: the move is complete.
    if (target && target->identity == intent.identity)
        return Outcome{true, {}};
    const std::optional<QString> source = find_interrupted_source(intent.source, intent.identity);
    if (!target) {
        // The move stopped before its copy took the target name.
        if (source) {
            put_back(intent, *source, notes);
            return std::nullopt;
        }
        return Outcome{false, INTERRUPTED +
                                  QStringLiteral("die Datei liegt weder an ihrem Platz noch im Zielordner")};
    }
    // A copy carries the source's size and modification time. A link is moved as the link itself:
    // its copy keeps the time, but the recorded size is that of the file it leads to.
    const bool target_is_link = !target->is_regular_file && !target->is_directory;
    const bool copy_like =
        target->mtime_ns == intent.mtime_ns && (target->size == intent.size || target_is_link);
    if (!source) {
        if (copy_like)
            return Outcome{true, {}};
        return Outcome{false, INTERRUPTED + QStringLiteral("unter dem Zielnamen liegt eine andere Datei")};
    }
    if (!copy_like) {
        // Another program took the target name first; this file was not moved.
        put_back(intent, *source, notes);
        return std::nullopt;
    }
    const FinishResult finished = finish_interrupted_move(*source, intent.target, intent.identity);
    if (finished.outcome == FinishOutcome::Finished) {
        notes.append(QStringLiteral("Unterbrochene Verschiebung abgeschlossen: %1 -> %2")
                         .arg(shown(intent.source), shown(intent.target)));
        return Outcome{true, {}};
    }
    put_back(intent, *source, notes);
    if (finished.outcome == FinishOutcome::Differs)
        return Outcome{false, INTERRUPTED + QStringLiteral("die Kopie im Zielordner gleicht der Quelldatei "
                                                           "nicht, beide bleiben erhalten")};
    return Outcome{false, INTERRUPTED + finished.error};
}

QString moved_status(const QString& mode) {
    if (mode == ACTION_MODE_UNDO)
        return QStringLiteral("restored");
    return mode == ACTION_MODE_KEEP_MOVE ? QStringLiteral("moved_keep") : QStringLiteral("moved");
}

} // namespace

ReconciledJournal reconcile_journal(const QString& journal_path) {
    ReconciledJournal report;
    report.journal_path = journal_path;
    report.protocol_path = protocol_path_for_journal(journal_path);
    RecordFile journal;
    QString reason;
    std::optional<QByteArray> bytes;
    std::optional<bool> locked;
    if (!journal.open(journal_path, RecordFile::Opening::Existing, &reason) ||
        !(locked = journal.try_lock(&reason)) || (*locked && !(bytes = journal.read_all(&reason)))) {
        report.error = QStringLiteral("Journaldatei %1 nicht lesbar: %2").arg(journal_path, reason);
        return report;
    }
    if (!*locked) {
        report.in_use = true;
        return report;
    }
    const JournalContent content = parse_journal(*bytes);
    // The working folder is the user's: a file that merely bears the suffix, or a journal of a
    // format this program cannot read, stays as it is.
    if (!content.has_header)
        return report;

    // The last intent of each file counts: earlier ones named a target that was taken meanwhile.
    QMap<int, MoveIntent> last_intents;
    for (const MoveIntent& intent : content.intents)
        last_intents.insert(intent.file_index, intent);

    if (!last_intents.isEmpty() && !report.protocol_path.isEmpty()) {
        ProtocolWriter protocol(report.protocol_path);
        int rows = 0;
        const bool opened =
            entry_exists(report.protocol_path) ? protocol.reopen(&rows, &reason) : protocol.open(&reason);
        if (!opened) {
            report.error = reason;
            return report;
        }
        QSet<QString> target_folders;
        for (const MoveIntent& intent : std::as_const(last_intents)) {
            target_folders.insert(parent_path(intent.target));
            // Rows up to this file's place were written: its move got its row.
            if (intent.file_index < rows)
                continue;
            const std::optional<Outcome> outcome = settle_intent(intent, report.notes);
            if (!outcome)
                continue;
            const QStringList fields = {ProtocolWriter::timestamp(),
                                        content.action_mode,
                                        outcome->moved ? moved_status(content.action_mode)
                                                       : QStringLiteral("error"),
                                        intent.source,
                                        intent.target,
                                        QString::number(intent.size),
                                        get_partition_label(intent.source),
                                        outcome->message};
            if (!protocol.write_row(fields, &reason)) {
                report.error = reason;
                return report;
            }
            ++report.rows_added;
            if (!outcome->moved)
                report.notes.append(shown(intent.source) + QStringLiteral(" -> ") + outcome->message);
        }
        if (!protocol.sync(&reason) || !protocol.close(&reason)) {
            report.error = reason;
            return report;
        }
        // What the cut-off copies left in the tree.
        for (const QString& folder : std::as_const(target_folders))
            remove_stray_move_temporaries(folder);
    }
    if (report.rows_added > 0)
        report.notes.prepend(QStringLiteral("Unterbrochener Vorgang nachgetragen: %1 Zeile(n) in %2")
                                 .arg(report.rows_added)
                                 .arg(shown(report.protocol_path)));
    if (!journal.remove(&reason))
        report.error =
            QStringLiteral("Journaldatei %1 konnte nicht entfernt werden: %2").arg(journal_path, reason);
    return report;
}

QList<ReconciledJournal> reconcile_journals_in(const QString& folder) {
    QList<ReconciledJournal> reports;
    const std::optional<DirectoryEntries> entries = list_directory(folder);
    if (!entries)
        return reports;
    for (const QString& name : entries->files) {
        if (protocol_path_for_journal(name).isEmpty())
            continue;
        ReconciledJournal report = reconcile_journal(join_path(folder, name));
        if (!report.in_use)
            reports.append(std::move(report));
    }
    return reports;
}

} // namespace lichtsieb
