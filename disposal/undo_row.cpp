/*
 * Takes back the moves and trashings of a run, one protocol row at a time, and reports each as an
 * UndoStep with outcome and message. RowUndoer::undo checks the row itself, then undo_move looks
 * for the file in the mirror tree or undo_trash in the trash. Both end in put_back, which works
 * out the way to the old place and calls the mover. Emptied tree folders are pruned late, so
 * finish() has to run after the last row. Trash records, tree places and times are cached between
 * rows.
 */
#include "disposal/undo_row.h"

#include "catalogue/paths.h"
#include "disposal/mirror_layout.h"
#include "platform/contained_entries.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "platform/system_places.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace lichtsieb {

namespace {

QString shown(const QString& path) {
    return displayable_path(path);
}

QDateTime row_time(const QString& timestamp) {
    return QDateTime::fromString(timestamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "yyyy-MM-dd HH:mm:ss" by its characters.
bool has_timestamp_form(QStringView text) {
    // A '0' in the form stands for any digit, the other characters must match exactly. The length
    // is checked first, so the loop stays inside both texts.
    static constexpr char16_t FORM[] = u"0000-00-00 00:00:00";
    if (text.size() != 19)
        return false;
    for (qsizetype i = 0; i < 19; ++i) {
        if (FORM[i] == u'0' ? !text[i].isDigit() : text[i] != QChar(FORM[i]))
            return false;
    }
    return true;
}

// A file of the row's size at the old place: the file is back.
bool holds_the_file(const QString& place, qint64 size) {
    const std::optional<FileStatus> status = read_file_status(place);
    return status && !status->is_directory && status->size == size;
}

UndoStep ended(UndoStep step, UndoOutcome outcome, const QString& message) {
    step.outcome = outcome;
    step.message = message;
    return step;
}

// The way to `place` from the folder above the nearest of its folders that exists, that one
// opened without following a link (a folder that is now a link or a file is never followed);
// the missing ones are made on the move. A text when no file can go there.
QString way_to(const QString& place, UndoWay& way) {
    QString folder = parent_path(place);
    QStringList below = {base_name(place)};
    std::optional<FileStatus> status;
    // Climbs until an entry exists, collecting the missing names. For /a/b/c/x.jpg with only /a
    // present, `below` grows to b, c, x.jpg; then /a itself is put in front and the root becomes
    // /.
    while (!(status = read_entry_status(folder))) {
        const QString up = parent_path(folder);
        // A folder that is its own parent is the top; without this test the loop would not end
        // when even that cannot be read.
        if (up == folder)
            return QStringLiteral("Kein Ordner auf dem Weg zu %1 besteht").arg(shown(place));
        below.prepend(base_name(folder));
        folder = up;
    }
    if (!status->is_directory)
        return QStringLiteral("%1 ist kein Ordner mehr (eine Verknüpfung oder Datei), er wird nicht verfolgt")
            .arg(shown(folder));
    const QString up = parent_path(folder);
    // When the folder found is already the top, it serves as the root itself and adds no
    // component.
    if (up != folder)
        below.prepend(base_name(folder));
    // Written after the last refusal, so a returned text leaves `way` as it was.
    way.to_root = up;
    way.to_components = below;
    return QString();
}

// Why a run could not have written `place` as the old place of a file, or empty: a run writes each
// as the whole normalised path at which the scan found the file.
QString place_refusal(const QString& place) {
    // Any path that normalising would change is refused, as is one without a file name at its end.
    if (normalize_path(place) != place || base_name(place).isEmpty())
        return QStringLiteral("Der alte Platz %1 ist kein vollständiger Pfad, wie ein Lauf ihn schreibt; die Zeile "
                              "wird nicht ausgeführt")
            .arg(shown(place));
    if (is_system_place(place))
        return QStringLiteral("Der alte Platz %1 liegt in einem Systemordner, aus dem kein Lauf Dateien nimmt; die "
                              "Zeile wird nicht ausgeführt")
            .arg(shown(place));
    return QString();
}

QString outside_tree_text(const QString& file, const QString& tree_name, const QString& root) {
    return QStringLiteral("%1 liegt nicht im eingestellten %2 (%3); die Datei bleibt, wo sie ist")
        .arg(shown(file), tree_name, root.isEmpty() ? QStringLiteral("keiner eingestellt") : shown(root));
}

} // namespace

MoveResult rename_back(const UndoStep& step, const UndoWay& way, bool* cross_volume) {
    return rename_file_beneath(way.from_root, way.from_components, step.size, way.to_root, way.to_components,
                               cross_volume);
}

QString undo_status(UndoOutcome outcome) {
    switch (outcome) {
    case UndoOutcome::Restored:
        return QStringLiteral("restored");
    case UndoOutcome::Conflict:
        return QStringLiteral("conflict");
    case UndoOutcome::Failed:
        return QStringLiteral("error");
    // These three share one status text, so the difference between a file already back and one
    // that is lost shows in the outcome and message, not here.
    case UndoOutcome::AlreadyBack:
    case UndoOutcome::NothingToDo:
    case UndoOutcome::Missing:
        break;
    }
    return QStringLiteral("missing");
}

// The span of the run's time stamps, widened by a minute on both sides: rows from 10:00:30 to
// 10:05:00 give 09:59:30 to 10:06:00. Rows without the right form are skipped. If none is left, or
// the first or last is no real time, both ends stay invalid, and undo_trash then filters no record
// by time.
RunWindow run_window(const QList<ProtocolRow>& rows) {
    // The time stamps sort as texts; only the first and the last are read as times, each reading
    // costs a look at the time zone.
    QString first;
    QString last;
    for (const ProtocolRow& row : rows) {
        if (!has_timestamp_form(row.timestamp))
            continue;
        if (first.isEmpty() || row.timestamp < first)
            first = row.timestamp;
        if (last.isEmpty() || row.timestamp > last)
            last = row.timestamp;
    }
    RunWindow window;
    if (!first.isEmpty() && row_time(first).isValid() && row_time(last).isValid()) {
        window.from = row_time(first).addSecs(-60);
        window.until = row_time(last).addSecs(60);
    }
    return window;
}

// Finds the tree's root by taking the mirror folders of `original` off the end of the folders of
// `tree_file`. With mirror folders P, photos, 2020 and a file /srv/q/P/photos/2020/x.jpg, five
// folders minus three leave /srv/q as root and P, photos, 2020, x.jpg as components. The file name
// is not compared here; undo_move does that.
std::optional<TreePlace> tree_place(const QString& original, const QString& tree_file) {
    if (original.isEmpty() || tree_file.isEmpty())
        return std::nullopt;
    // The mirror folders of the place below a root "/": partition label, then the place's folders.
    const QStringList mirror = path_components(parent_path(mirror_target_path(original, QStringLiteral("/"),
                                                                              host_path_flavour(),
                                                                              current_working_directory())));
    const QStringList folders = path_components(parent_path(tree_file));
    // The length test comes first, as the start index for mid() would otherwise be negative.
    if (mirror.isEmpty() || folders.size() < mirror.size() ||
        folders.mid(folders.size() - mirror.size()) != mirror)
        return std::nullopt;
    TreePlace place;
    place.root = u'/' + folders.mid(0, folders.size() - mirror.size()).join(u'/');
    const std::optional<QString> relative = relative_path(tree_file, place.root);
    if (!relative)
        return std::nullopt;
    place.components = relative->split(u'/', Qt::SkipEmptyParts);
    // A file in the tree has at least its partition folder above it, hence two components.
    if (place.components.size() < 2 || place.components.contains(QStringLiteral("..")))
        return std::nullopt;
    return place;
}

TrashIndex::TrashIndex(QString home_trash)
    : home_trash_(std::move(home_trash)) {}

// Two caches work together: the trash folders per parent folder of a place, and per trash folder
// an index of its records by original path. Each trash folder is therefore read once for many
// rows, and a record removed later has to be taken out through drop().
QList<TrashRecord> TrashIndex::records_for(const QString& place) {
    const QString parent = parent_path(place);
    auto folders = folders_by_parent_.find(parent);
    if (folders == folders_by_parent_.end())
        folders = folders_by_parent_.insert(parent, trash_folders_for(place, home_trash_));
    // A volume's record names the place on its resolved folder.
    const QString resolved = resolved_place(place);
    QList<TrashRecord> found;
    for (const TrashFolder& trash : std::as_const(*folders)) {
        auto records = records_by_folder_.find(trash.folder);
        if (records == records_by_folder_.end()) {
            QMultiHash<QString, TrashRecord> index;
            for (const TrashRecord& record : read_trash_records(trash))
                index.insert(record.original, record);
            records = records_by_folder_.insert(trash.folder, index);
        }
        found += records->values(place);
        // Asked only when the two differ, otherwise each record would be found twice.
        if (resolved != place)
            found += records->values(resolved);
    }
    return found;
}

// Matches by info file, because several records can carry the same original path and the others
// must stay.
void TrashIndex::drop(const TrashRecord& record) {
    for (auto& records : records_by_folder_) {
        for (auto it = records.begin(); it != records.end();) {
            if (it->info_file == record.info_file)
                it = records.erase(it);
            else
                ++it;
        }
    }
}

RowUndoer::RowUndoer(RunWindow window, const UndoTreeRoots& roots, QString home_trash, UndoMover mover)
    : window_(std::move(window))
    , cwd_(current_working_directory())
    , roots_{roots.quarantine_root.isEmpty() ? QString() : normalize_path(roots.quarantine_root),
             roots.keep_target_root.isEmpty() ? QString() : normalize_path(roots.keep_target_root)}
    , trash_(std::move(home_trash))
    , mover_(std::move(mover)) {}

// The tree root and folders are the same for all files that share both folders, so consecutive
// rows of one folder reuse the result of tree_place. A failed lookup is not reused: the next row
// works it out again.
std::optional<TreePlace> RowUndoer::tree_place_of(const QString& original, const QString& tree_file) {
    const QString original_folder = original.left(original.lastIndexOf(u'/') + 1);
    const QString tree_folder = tree_file.left(tree_file.lastIndexOf(u'/') + 1);
    if (!cached_place_ || original_folder != cached_original_folder_ || tree_folder != cached_tree_folder_) {
        cached_place_ = tree_place(original, tree_file);
        cached_original_folder_ = original_folder;
        cached_tree_folder_ = tree_folder;
        if (!cached_place_)
            return std::nullopt;
    }
    TreePlace place = *cached_place_;
    // The cached place ends in the name of the row that filled it, so this row's name replaces it.
    // The name is tested here because tree_place did not see it on a cache hit.
    place.components.last() = tree_file.mid(tree_folder.size());
    if (place.components.last().isEmpty() || place.components.last() == u".." || place.components.last() == u".")
        return std::nullopt;
    return place;
}

// Remembers one folder and prunes it when a row from another folder arrives. A hundred rows from
// one folder thus cost one pruning, after its last file has left, instead of one attempt per file.
void RowUndoer::prune_later(const QString& folder, const QString& stop) {
    if (folder == prune_folder_)
        return;
    finish();
    prune_folder_ = folder;
    prune_stop_ = stop;
}

void RowUndoer::finish() {
    if (!prune_folder_.isEmpty())
        prune_empty_dirs_upwards(prune_folder_, prune_stop_, host_path_flavour(), cwd_, host_mirror_file_system());
    // Clearing makes a second call do nothing.
    prune_folder_.clear();
}

// Neighbouring rows often carry the same second, which is then parsed once. An empty text equals
// the initial cache and gives an invalid time, just as parsing it would.
QDateTime RowUndoer::time_of(const QString& timestamp) {
    if (timestamp != cached_timestamp_) {
        cached_timestamp_ = timestamp;
        cached_time_ = row_time(timestamp);
    }
    return cached_time_;
}

UndoStep RowUndoer::undo(const ProtocolRow& row) {
    UndoStep step;
    step.row = row.number;
    step.to = row.source_path;
    step.from = row.target_path;
    step.size = row.size_bytes;
    step.partition = row.partition;
    const bool moved = row.status == u"moved" || row.status == u"moved_keep";
    const bool trashed = row.status == u"deleted";
    // Comes before the other checks, so a row that moved nothing is reported as such even when it
    // also has a defect.
    if (!moved && !trashed)
        return ended(step, UndoOutcome::NothingToDo,
                     QStringLiteral("Nichts zurückzulegen: der Vorgang hat die Datei nicht bewegt (%1)")
                         .arg(row.status));
    if (!row.defect.isEmpty())
        return ended(step, UndoOutcome::Failed, row.defect);
    if (step.to.isEmpty())
        return ended(step, UndoOutcome::Failed, QStringLiteral("Die Zeile nennt keinen alten Platz"));
    // Applies to both kinds of row, before either looks for the file or touches the disk.
    if (const QString refusal = place_refusal(step.to); !refusal.isEmpty())
        return ended(step, UndoOutcome::Failed, refusal);
    return moved ? undo_move(row, step) : undo_trash(row, step);
}

// Narrows down step by step: the path must fit the mirror position of the old place, the tree must
// be the set one, and the entry there must be a regular find of the right size. Only then does
// put_back move it.
UndoStep RowUndoer::undo_move(const ProtocolRow& row, UndoStep step) {
    const std::optional<TreePlace> tree =
        normalize_path(step.from) == step.from ? tree_place_of(step.to, step.from) : std::nullopt;
    // An edited row could otherwise send any file in folders shaped like the tree to a name of its choice.
    if (!tree || !is_mirror_name_of(tree->components.last(), base_name(step.to)))
        return ended(step, UndoOutcome::Failed,
                     QStringLiteral("%1 liegt nicht an der Stelle des Spiegelbaums, die zu %2 gehört")
                         .arg(shown(step.from), shown(step.to)));
    // Any folder called like a partition's mirror could pass for a tree: only the set ones count.
    const bool keep_move = row.status == u"moved_keep";
    const QString& set_root = keep_move ? roots_.keep_target_root : roots_.quarantine_root;
    if (set_root.isEmpty() || tree->root != set_root)
        return ended(step, UndoOutcome::Failed,
                     outside_tree_text(step.from,
                                       keep_move ? QStringLiteral("Zielordner für Behaltene")
                                                 : QStringLiteral("Quarantäneordner"),
                                       set_root));
    const ContainedResult checked = check_file_beneath(tree->root, tree->components);
    if (checked.outcome == ContainedOutcome::Missing) {
        // Tells a row that was undone before from a lost file: the old place must hold a file of
        // the row's size.
        if (!holds_the_file(step.to, row.size_bytes))
            return ended(step, UndoOutcome::Missing,
                         QStringLiteral("Weder unter %1 noch an ihrem alten Platz %2")
                             .arg(shown(step.from), shown(step.to)));
        // An undo that was cut off may have left the emptied folders.
        if (!dry_run())
            prune_later(parent_path(step.from), tree->root);
        return ended(step, UndoOutcome::AlreadyBack,
                     QStringLiteral("Bereits an ihrem alten Platz %1").arg(shown(step.to)));
    }
    if (checked.outcome == ContainedOutcome::Failed)
        return ended(step, UndoOutcome::Conflict,
                     QStringLiteral("%1; die Datei bleibt unter %2").arg(checked.error, shown(step.from)));
    // The run moves files only; a link there moved itself in, and would go back in the photo's place.
    if (checked.is_link)
        return ended(step, UndoOutcome::Conflict,
                     QStringLiteral("Unter %1 liegt eine Verknüpfung, nicht die verschobene Datei; sie bleibt "
                                    "dort, %2 bleibt unberührt")
                         .arg(shown(step.from), shown(step.to)));
    // An unread size becomes -1, which no file size equals, so it ends as a conflict too.
    if (checked.size.value_or(-1) != row.size_bytes)
        return ended(step, UndoOutcome::Conflict,
                     QStringLiteral("Unter %1 liegt nicht die verschobene Datei (%2 statt %3 Bytes); sie bleibt "
                                    "dort, %4 bleibt unberührt")
                         .arg(shown(step.from))
                         .arg(checked.size.value_or(0))
                         .arg(row.size_bytes)
                         .arg(shown(step.to)));
    // The two empty parts are the target side, which put_back fills through way_to.
    put_back(step, UndoWay{tree->root, tree->components, {}, {}});
    // A dry run also reports Restored, though the file has not moved, so it must not lead to
    // pruning.
    if (step.outcome == UndoOutcome::Restored && !dry_run())
        prune_later(parent_path(step.from), tree->root);
    return step;
}

// Among the records for the place, picks the one with a regular file of the row's size whose
// deletion time lies nearest the row's. For a row at 12:00:10, records at 12:00:08 and 12:00:30
// are 2 and 20 seconds away, and the first wins. On a tie the earlier one in the list stays.
UndoStep RowUndoer::undo_trash(const ProtocolRow& row, UndoStep step) {
    const QDateTime stamped = time_of(row.timestamp);
    std::optional<TrashRecord> chosen;
    std::optional<TrashRecord> other_size;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (const TrashRecord& record : trash_.records_for(step.to)) {
        // With a window set, a record without a readable deletion time is passed over, as it
        // cannot be placed in the run.
        if (window_.from.isValid() && (!record.deleted_at.isValid() || record.deleted_at < window_.from ||
                                       record.deleted_at > window_.until))
            continue;
        const std::optional<FileStatus> entry = read_entry_status(record.trashed_file);
        if (!entry) {
            // A record without its file: an undo cut off between the two left it.
            if (!dry_run() && remove_trash_record(record.info_file, nullptr))
                trash_.drop(record);
            continue;
        }
        // The run trashes files only: a link there is not the photo, whatever it leads to.
        if (entry->size != row.size_bytes || !entry->is_regular_file) {
            // Kept for the message alone; it is never moved.
            other_size = record;
            continue;
        }
        // Without a time on the row, each record gets a distance just below the starting value, so
        // the first fitting one is chosen.
        const qint64 distance =
            stamped.isValid() ? std::abs(record.deleted_at.secsTo(stamped)) : std::numeric_limits<qint64>::max() - 1;
        if (distance < best_distance) {
            best_distance = distance;
            chosen = record;
        }
    }
    if (!chosen) {
        // Tested before the old place, so a differing file in the trash is reported as a conflict
        // even when the old place already holds a file of the right size.
        if (other_size) {
            step.from = other_size->trashed_file;
            return ended(step, UndoOutcome::Conflict,
                         QStringLiteral("Im Papierkorb liegt unter %1 eine andere Datei dieses Platzes; sie "
                                        "bleibt dort, %2 bleibt unberührt")
                             .arg(shown(step.from), shown(step.to)));
        }
        if (holds_the_file(step.to, row.size_bytes))
            return ended(step, UndoOutcome::AlreadyBack,
                         QStringLiteral("Bereits an ihrem alten Platz %1").arg(shown(step.to)));
        return ended(step, UndoOutcome::Missing,
                     QStringLiteral("Weder im Papierkorb noch an ihrem alten Platz %1").arg(shown(step.to)));
    }
    step.from = chosen->trashed_file;
    put_back(step, UndoWay{parent_path(step.from), {base_name(step.from)}, {}, {}});
    if (step.outcome == UndoOutcome::Restored && !dry_run()) {
        QString error;
        // The record goes after the file has moved. Cut off in between, it stays without a file,
        // and the loop above clears it on a later undo. A failed removal adds a message but leaves
        // the outcome at Restored, because the file is back.
        if (remove_trash_record(chosen->info_file, &error))
            trash_.drop(*chosen);
        else
            step.message = QStringLiteral("Papierkorb-Eintrag %1 nicht entfernt: %2").arg(shown(chosen->info_file), error);
    }
    return step;
}

// The common last part of both ways. Each path through it sets the outcome in `step`, which the
// callers read to decide about pruning or the trash record.
void RowUndoer::put_back(UndoStep& step, UndoWay way) {
    const QString taken = QStringLiteral("An %1 liegt inzwischen eine andere Datei; die Datei bleibt unter %2")
                              .arg(shown(step.to), shown(step.from));
    // A move never replaces: a taken place comes back as NameTaken. Only a dry run asks first.
    if (dry_run() && entry_exists(step.to)) {
        step = ended(step, UndoOutcome::Conflict, taken);
        return;
    }
    const QString folder_error = way_to(step.to, way);
    if (!folder_error.isEmpty()) {
        step = ended(step, UndoOutcome::Conflict,
                     folder_error + QStringLiteral("; die Datei bleibt unter %1").arg(shown(step.from)));
        return;
    }
    // Placed after way_to, so a dry run also reports a missing or blocked folder, yet stops before
    // the mover is called.
    if (dry_run()) {
        step = ended(step, UndoOutcome::Restored, QString());
        return;
    }
    const MoveResult moved = mover_(step, way);
    switch (moved.outcome) {
    case MoveOutcome::Moved:
        // Passes on the message the step already has instead of clearing it.
        step = ended(step, UndoOutcome::Restored, step.message);
        return;
    case MoveOutcome::NameTaken:
        step = ended(step, UndoOutcome::Conflict, taken);
        return;
    case MoveOutcome::Failed:
        step = ended(step, UndoOutcome::Failed, moved.error);
        return;
    }
}

} // namespace lichtsieb
