#pragma once

#include "disposal/protocol_reader.h"
#include "platform/file_moves.h"
#include "platform/freedesktop_trash.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QString>

#include <functional>

namespace lichtsieb {

// How putting back the file of one protocol row ended.
enum class UndoOutcome {
    Restored,    // back at its old place (in a dry run: would go back)
    AlreadyBack, // gone from where the run put it, and a file of its size is at its old place
    NothingToDo, // the run moved nothing here ("missing", "error", or a row of no run)
    Missing,     // neither where the run put it nor at its old place
    Conflict,    // left where it is: its old place is taken, or it is not the file the run moved
    Failed,      // left where it is: a step failed
};

// One row of an undo: the file goes from `from` (the mirror tree or the trash) back to `to`.
struct UndoStep {
    int row = 0; // the row's number in the protocol undone, 1 after the header
    UndoOutcome outcome = UndoOutcome::Failed;
    QString from;
    QString to;
    qint64 size = 0;
    QString partition;
    QString message; // German, paths shown for people; empty for a restore
};

// The status an undo protocol gives the step: "restored", "conflict", "missing" or "error".
QString undo_status(UndoOutcome outcome);

// The span of local time within which the run's trash records can have been written: its rows'
// time stamps, widened by a minute on each side for the clock's second steps and a slow first file.
struct RunWindow {
    QDateTime from;
    QDateTime until;
};
RunWindow run_window(const QList<ProtocolRow>& rows);

// Where a file moved into a mirror tree lies in it: the tree's root (quarantine or keep-target
// folder) and the file's components below the root, its partition folder first.
struct TreePlace {
    QString root;
    QStringList components;
};
// Absent when `tree_file` does not lie at the mirror place of `original` below some root.
std::optional<TreePlace> tree_place(const QString& original, const QString& tree_file);

// The folders a run moves files into, as the settings hold them: an undo takes files back only
// from below these, since a protocol is a text anyone can edit. Empty when not set.
struct UndoTreeRoots {
    QString quarantine_root;  // for the rows of a quarantine run ("moved")
    QString keep_target_root; // for the rows of a keep move ("moved_keep")
};

// The records of the trash folders a place can have gone to, each folder read once.
class TrashIndex {
public:
    explicit TrashIndex(QString home_trash);
    QList<TrashRecord> records_for(const QString& place);
    // Forgets a record once its file is back.
    void drop(const TrashRecord& record);

private:
    QString home_trash_;
    QHash<QString, QList<TrashFolder>> folders_by_parent_;
    QHash<QString, QMultiHash<QString, TrashRecord>> records_by_folder_;
};

// How the file of a step is reached without following a link: the folder each side is walked
// from (the tree's root or the trash's files folder; the folder above the nearest existing folder
// of the old place), and the components below it, the file's name last.
struct UndoWay {
    QString from_root;
    QStringList from_components;
    QString to_root;
    QStringList to_components;
};

// The one step that moves a file back, given the step with `from`, `to`, `size` and `partition`
// and its way: a move that never replaces anything. The caller records it.
using UndoMover = std::function<MoveResult(const UndoStep& step, const UndoWay& way)>;

// The rename that puts the file of `step` back on its volume, along `way`, never replacing an
// entry; another volume is Failed with `*cross_volume` set, the old place's folders then made.
MoveResult rename_back(const UndoStep& step, const UndoWay& way, bool* cross_volume = nullptr);

// Takes back one row of a protocol. Never replaces or follows a link to reach a file: the file
// in the tree is reached from the tree's root without a link on the way, the folder it goes back
// into must be a real folder (missing ones are made), and its old place must be free. Without a
// mover nothing is changed (a dry run): the outcome says what would happen.
class RowUndoer {
public:
    RowUndoer(RunWindow window, const UndoTreeRoots& roots, QString home_trash, UndoMover mover);

    UndoStep undo(const ProtocolRow& row);
    // Prunes the tree folders emptied by the last rows; call once after the last row.
    void finish();

private:
    UndoStep undo_move(const ProtocolRow& row, UndoStep step);
    UndoStep undo_trash(const ProtocolRow& row, UndoStep step);
    void put_back(UndoStep& step, UndoWay way);
    bool dry_run() const { return !mover_; }
    std::optional<TreePlace> tree_place_of(const QString& original, const QString& tree_file);
    // Folders emptied in the tree are pruned once the rows move on to another folder: a row at a
    // time would try each folder as often as it holds files.
    void prune_later(const QString& folder, const QString& stop);
    QDateTime time_of(const QString& timestamp);

    RunWindow window_;
    QString cwd_;
    UndoTreeRoots roots_; // normalised
    // The last row's tree place without its file name, by the folders of the two places.
    QString cached_original_folder_;
    QString cached_tree_folder_;
    std::optional<TreePlace> cached_place_;
    QString prune_folder_;
    QString prune_stop_;
    QString cached_timestamp_;
    QDateTime cached_time_;
    TrashIndex trash_;
    UndoMover mover_;
};

} // namespace lichtsieb

Q_DECLARE_METATYPE(lichtsieb::UndoStep)
