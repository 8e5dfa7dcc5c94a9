#pragma once

#include "analysis/group.h"
#include "catalogue/folder_relations.h"
#include "catalogue/image_record.h"
#include "disposal/file_operation_result.h"
#include "disposal/scanned_state.h"
#include "platform/file_identity.h"
#include "review/modes.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace lichtsieb {

// What is at a path right now. `exists` does not follow links (a dangling link exists); size,
// identity and time are those of the file a link points to, absent when it cannot be read.
struct EntryStatus {
    bool exists = false;
    qint64 size = 0;
    std::optional<FileIdentity> identity;
    std::optional<qint64> mtime_ns;
};

using EntryProbe = std::function<EntryStatus(const QString& path)>;

// What a trash or quarantine run uses, taken when the user starts it.
struct DeleteRunSettings {
    OperationMode mode = OperationMode::trash; // the trash or the quarantine
    QString quarantine_root;
    bool similar_view = false;
};

// The file system's answer; callable from any thread.
EntryStatus probe_entry(const QString& path);

// The files behind the paths handed to a run, so that its report counts each physical file once.
// A name of a file that is the same directory entry as a handed path is not handed again (it
// would be gone when its turn came) but goes with it; other names of one file (hard links) are
// each handed over, since the file stays while one of them is left.
struct RunFiles {
    QStringList paths;                       // as handed to the worker, in order
    QHash<QString, FileIdentity> identities; // handed path -> its file, where known
    QHash<QString, qint64> sizes;            // handed path -> size when planned
    QHash<QString, QString> same_entry;      // path not handed -> the handed path it is
    FileGuards guards;                       // handed path -> what the worker checks before its move
};

// The marked files of the current view, checked against the disk and the groups before anyone
// is asked to confirm.
struct MarkedFilesPlan {
    QStringList paths;              // to process, in table order, each directory entry once
    qsizetype file_count = 0;       // physical files behind `paths`
    qint64 total_bytes = 0;         // of those files
    QStringList survivors;          // the one unmarked file of each touched group, in group order
    qsizetype existing_marked = 0;  // marked paths at which something exists, before any is held back
    QStringList same_file_dropped;  // marked, but the same physical file as a member that stays
    QStringList last_copy_dropped;  // marked copies of an exact group whose unmarked members are gone
    QStringList changed_since_scan; // members of touched groups that are no longer what the scan saw
    // marked files outside the quarantine whose group would keep nothing but files inside it
    QStringList quarantine_only_dropped;
    QStringList protected_dropped;  // marked files inside a protected folder, never processed
    bool cancelled = false;         // the probe loop was asked to stop; nothing else is meaningful
    RunFiles run_files;             // of `paths`
};

// `checked_paths` are the ticked rows' normalised paths in table order; a path ticked in k of
// its n rows counts as k marked and n - k unmarked members. `exact_view`: the groups are copies
// of one content, so a group whose unmarked members are all gone keeps its marked copies.
// `quarantine`: a group whose existing unmarked members all lie inside it keeps its marked files
// outside it, in either view. A marked file inside one of `protected_folders` is held back and
// counts as a member that stays, however it came to be ticked.
MarkedFilesPlan plan_marked_files(const GroupList& groups, const QStringList& checked_paths, bool exact_view,
                                  const EntryProbe& probe, const std::atomic<bool>* cancel = nullptr,
                                  const FolderMembership& quarantine = {},
                                  const ProtectedFolders& protected_folders = {});

// The kept files that a keep move takes: those that exist, are still what the scan saw, and do
// not already lie inside the keep-target folder (a second move leaves them where the first put
// them) or inside a protected folder (nothing is taken from there).
struct KeepMovePlan {
    QStringList paths;
    qint64 total_bytes = 0;
    QStringList changed_since_scan;
    QStringList protected_stay;
    bool cancelled = false;
    qsizetype file_count = 0; // physical files behind `paths`
    RunFiles run_files;       // of `paths`
};

// `kept` are the records of the kept files, one per path.
KeepMovePlan plan_keep_move(const ImageRecordList& kept, const QString& keep_target_root,
                            const EntryProbe& probe, const std::atomic<bool>* cancel = nullptr,
                            const ProtectedFolders& protected_folders = {});

// Applies a finished run to the records: after a keep move the moved records take their new
// paths, otherwise the records of every file that went to the trash or the quarantine are
// dropped. Returns whether anything changed (then the groups must be computed anew).
bool apply_operation_to_records(ImageRecordList& records, const FileOperationResult& result);

// After a keep move: a moved record takes the identity of the file at its new path (a move to
// another volume makes a new file) when size and time show the same content; otherwise the next
// run finds it changed.
void take_identities_after_keep_move(ImageRecordList& records, const FileOperationResult& result,
                                     const EntryProbe& probe);

// The result with every path that was not handed but is the same directory entry as a handed
// one, wherever that one went: what the records need to drop or move them all.
FileOperationResult with_same_entries(const FileOperationResult& result, const RunFiles& files);

// The result as the report counts it: processed, total, affected files and megabytes per
// physical file, not per name.
FileOperationResult counted_per_file(const FileOperationResult& result, const RunFiles& files);

// Of the kept files computed before the run, those at which something still exists.
QStringList existing_paths(const QStringList& paths, const EntryProbe& probe);

} // namespace lichtsieb
