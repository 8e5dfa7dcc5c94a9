#pragma once

#include "platform/file_identity.h"

#include <QString>

#include <functional>
#include <optional>

namespace lichtsieb {

// How a move that must not replace anything ended.
enum class MoveOutcome {
    Moved,     // the file is at the target and no longer at the source
    NameTaken, // an entry exists at the target; nothing was changed
    Failed,    // nothing was changed (or everything was undone); `error` says why
};

struct MoveResult {
    MoveOutcome outcome = MoveOutcome::Failed;
    QString error; // German text with the system's description; empty unless Failed

    bool moved() const { return outcome == MoveOutcome::Moved; }
};

// True when any entry (file, folder, dangling link) exists at `path`; links are not followed.
bool entry_exists(const QString& path);

// Renames `source` to `target` on one volume without ever replacing an entry at `target`:
// renameat2 with RENAME_NOREPLACE, or link and unlink where the file system lacks it.
// A different volume is reported as Failed with `*cross_volume` set (when given).
MoveResult rename_no_replace(const QString& source, const QString& target, bool* cross_volume = nullptr);

// The fallback of rename_no_replace for file systems without RENAME_NOREPLACE: a hard link to
// the new name (which fails on a taken name), then removal of the old one. Public so that it can
// be exercised where the kernel call works.
MoveResult rename_no_replace_by_link(const QString& source, const QString& target,
                                     bool* cross_volume = nullptr);

// The last resort of rename_no_replace where the file system has neither RENAME_NOREPLACE nor
// hard links: an exclusively created placeholder claims the name, and the rename replaces only
// that placeholder, checked to be still ours. Public so that it can be exercised anywhere.
MoveResult rename_no_replace_by_claim(const QString& source, const QString& target,
                                      bool* cross_volume = nullptr);

// Called by a move right after the one step that completes it (the rename, or the removal of the
// source once its copy is in place), so that a caller's record of the move can follow it at once:
// a process killed in between leaves a moved file without its record.
using MoveCommitted = std::function<void()>;

// Moves a file to a different volume: an exclusively created temporary copy in the target's
// folder, synced and checked against the source's size, with the source's modification time and
// permissions, renamed into `target` without replacing, the folder synced, and only then the
// source removed. A link is moved as the link itself: its text is recreated at the target (never
// replacing) and the original removed; what it points to is never read. A source that another program holds
// or opens for writing meanwhile is not moved (see set_read_lease_use); one written to in the instant after
// its name was given up is put back beside it under a free name, the move then Failed with both places in
// `error`. On failure the temporary copy is gone and the source untouched; a crash leaves two copies or a
// stray temporary file (see remove_stray_move_temporaries), never none.
MoveResult copy_move_no_replace(const QString& source, const QString& target,
                                const MoveCommitted& committed = {});

// Removes the temporary copies that a killed copying move left in `folder`: regular files named
// exactly as the move names its copies (the temporary prefix and six letters or digits) that no
// process holds (a running move locks its copy from creation to end). Links, folders and every
// other name stay. Returns how many went.
int remove_stray_move_temporaries(const QString& folder);

// Where a copying move that a kill interrupted left the source it was about to remove: at
// `path`, or under a private name in its folder (see MOVE_ASIDE_PREFIX). Only the entry that was
// recorded before the move counts (device and inode, links not followed); absent otherwise.
std::optional<QString> find_interrupted_source(const QString& path, const FileIdentity& recorded);

// A kill in the instant before a copied source was removed leaves it under its private name in
// its folder. This gives it its name `path` back without replacing anything, but only a file that
// the program set aside itself: an entry under the private prefix whose identity is `recorded`.
// True when it did.
bool take_back_set_aside_source(const QString& path, const FileIdentity& recorded);

enum class FinishOutcome {
    Finished, // the source is gone, its copy stays
    Differs,  // the two are not the same bytes; both stay
    Failed,   // both stay; `error` says why
};

struct FinishResult {
    FinishOutcome outcome = FinishOutcome::Failed;
    QString error;
};

// Completes a copying move that a kill cut off after its copy took the target name: removes
// `source` (at its own name or a private one; the entry `recorded`) once it is found byte for byte
// equal to `target`, a link when it leads where the link at `target` leads. The source name is
// given up only while it leads to the compared file, unchanged meanwhile.
FinishResult finish_interrupted_move(const QString& source, const QString& target,
                                     const FileIdentity& recorded);

// A rename where possible, the copying move across volumes. Never replaces an entry at `target`.
MoveResult move_file_no_replace(const QString& source, const QString& target,
                                const MoveCommitted& committed = {});

// The moments inside a move at which another process could change the source or the target.
enum class MoveStep {
    NameClaimed,    // the placeholder holds the target name, the rename has not happened
    Linked,         // the target is a hard link to the source, the source name not yet removed
    CopyWritten,    // the temporary copy is complete and synced, not yet renamed into place
    CopyInPlace,    // the copy holds the target name, the source not yet removed
    SourceChecked,  // the source was found unchanged, its name not yet given up
    SourceSetAside, // the source holds a private name in its folder, not yet removed
    SourceRemoved,  // the source's name is gone, the still-held file not yet looked at once more
    Completed,      // the move is complete and its MoveCommitted was called; not yet returned
};
using MoveStepHook = std::function<void(MoveStep)>;

// Calls `hook` at each MoveStep of the moves made on the calling thread, so that tests can act
// as another process would; an empty hook ends that.
void set_move_step_hook(MoveStepHook hook);

// A copying move holds a read lease on the source, through which the kernel tells of every
// program that opens it for writing. Where the file system or the file's owner allows none, the
// move relies on comparing the file's size and times alone. Tests switch the lease off to run
// that way on the same cases.
void set_read_lease_use(bool enabled);

// The prefix of the temporary copies `copy_move_no_replace` leaves behind only after a crash.
inline constexpr char MOVE_TEMP_PREFIX[] = ".lichtsieb-move-";
// The prefix of the private name a copied source holds for the instant before its removal; a
// crash in that instant leaves the source under it, beside its complete copy.
inline constexpr char MOVE_ASIDE_PREFIX[] = ".lichtsieb-leaving-";

} // namespace lichtsieb
