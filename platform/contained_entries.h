#pragma once

#include "platform/file_moves.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// Entries below a folder that the program owns (the quarantine folder), reached from that folder
// one component at a time without following any link. A link that took the place of a folder
// below the root therefore cannot lead an operation to a file outside the tree.

enum class ContainedOutcome {
    Done,    // the step succeeded
    Missing, // nothing exists at the path (a folder on the way is gone or is a file)
    Failed,  // `error` says why; nothing was changed
};

struct ContainedResult {
    ContainedOutcome outcome = ContainedOutcome::Failed;
    // Size in bytes of the entry: for a link its target's, 0 when the link leads nowhere. Set
    // whenever the entry is a file or a link; a failed removal still reports it.
    std::optional<qint64> size;
    QString error;
    // The entry is a link (its size is its target's).
    bool is_link = false;
};

// Checks that the entry `relative` (folder components below `root`, the entry's own name last)
// exists, lies below `root` without a link on the way, and is a regular file or a link (the
// link itself counts, whatever it points to, dangling links included).
ContainedResult check_file_beneath(const QString& root, const QStringList& relative);

// Removes that entry permanently: only a regular file or a link (the link itself, never its
// target), never a folder and never recursively. The removal happens in the very folder that was
// checked, so a folder swapped for a link meanwhile cannot redirect it. The size is read before
// the removal and reported even when the removal then fails.
ContainedResult remove_file_beneath(const QString& root, const QStringList& relative);

// Makes sure that the folders `relative` (components below `root`, outermost first) exist and are
// reached from `root` without a link on the way: missing ones are created one at a time, and a
// link, or anything but a folder, in place of one is refused (Failed, `error` naming it). `root`
// itself must exist; a link there is the user's own choice and is followed.
ContainedResult make_folders_beneath(const QString& root, const QStringList& relative);

// Moves the regular file `relative` below `root` (reached as check_file_beneath does; it must
// still have `expected_size` bytes) to `target_relative` below `target_root`, the new name last:
// the target's folders are walked from `target_root` without following a link, missing ones made
// as make_folders_beneath does. The rename happens between the two folders so reached and never
// replaces an entry (the ways of rename_no_replace), so a folder on either way that is swapped
// for a link meanwhile cannot redirect it. Another volume is Failed with `*cross_volume` set, the
// target's folders then made.
MoveResult rename_file_beneath(const QString& root, const QStringList& relative, qint64 expected_size,
                               const QString& target_root, const QStringList& target_relative,
                               bool* cross_volume = nullptr);

// The way to the entry's folder is opened in one kernel call where the kernel offers one that
// refuses links (openat2), else one folder at a time. Tests switch the single call off to run
// the other way on the same cases.
void set_single_call_folder_open(bool enabled);

} // namespace lichtsieb
