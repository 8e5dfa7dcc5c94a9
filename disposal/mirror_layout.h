#pragma once

#include "platform/host.h"

#include <QString>

#include <functional>
#include <optional>

namespace lichtsieb {

// The mirror tree below the quarantine folder and the keep-target folder:
//   root / partition label / the source's folders below its drive / file name (with a counter
//   "__001" before the extension when the name is taken).
// It has no index file: the position of a file in the tree is the only record of where it came
// from.

// The few file-system calls the layout needs, so that the drive-letter forms can be exercised
// on any host.
class MirrorFileSystem {
public:
    virtual ~MirrorFileSystem() = default;

    // Any entry at `path`, a folder or a dangling link included.
    virtual bool exists(const QString& path) const = 0;
    virtual bool is_directory(const QString& path) const = 0;
    // Absent when the folder cannot be listed.
    virtual std::optional<bool> has_entries(const QString& folder) const = 0;
    // Creates `folder` with its missing ancestors; an existing folder is no error. False with
    // the system's text in `error` otherwise.
    virtual bool make_path(const QString& folder, QString* error) = 0;
    // The same for `folder` below `root`, except that the folders below `root` are reached
    // without following links: a link in place of one of them is refused, so that nothing put
    // into the tree can land outside it. The base form trusts every folder (a disk without links).
    virtual bool make_path_beneath(const QString& root, const QString& folder, QString* error) {
        (void)root;
        return make_path(folder, error);
    }
    virtual bool remove_directory(const QString& folder) = 0;

    enum class EmptyFolderRemoval { Removed, NotEmpty, NotAFolder, Failed };
    // Removes `folder` only when it is an existing, empty folder; a folder that cannot be listed
    // or removed is Failed. Built from the calls above; the host answers with one rmdir.
    virtual EmptyFolderRemoval remove_if_empty(const QString& folder);
};

// The host's real file system.
MirrorFileSystem& host_mirror_file_system();

// Pure forms: flavour and working directory explicit, the disk behind `fs` or `exists`.
using EntryExists = std::function<bool(const QString&)>;

QString ensure_unique_path(const QString& path, PathFlavour flavour, const QString& cwd,
                           const EntryExists& exists);
// Whether a file named `tree_name` in a mirror folder can be the file once named `original_name`:
// the same name, or the name with the counter ensure_unique_path gives it.
bool is_mirror_name_of(const QString& tree_name, const QString& original_name);
QString get_partition_label(const QString& path, PathFlavour flavour, const QString& cwd);
// root / label / tail, not yet made unique; no disk access.
QString mirror_target_path(const QString& source_path, const QString& root, PathFlavour flavour,
                           const QString& cwd);
// Throw DisposalError when the parent folders cannot be created.
QString build_quarantine_target_path(const QString& source_path, const QString& quarantine_root,
                                     PathFlavour flavour, const QString& cwd, MirrorFileSystem& fs);
QString build_keep_target_path(const QString& source_path, const QString& target_root, PathFlavour flavour,
                               const QString& cwd, MirrorFileSystem& fs);
std::optional<QString> restore_target_from_quarantine_file(const QString& quarantine_file,
                                                           const QString& quarantine_root,
                                                           PathFlavour flavour, const QString& cwd,
                                                           const EntryExists& exists);
void prune_empty_dirs_upwards(const QString& start_dir, const QString& stop_dir, PathFlavour flavour,
                              const QString& cwd, MirrorFileSystem& fs);

// Host forms.
QString ensure_unique_path(const QString& path);
QString get_partition_label(const QString& path);
QString build_quarantine_target_path(const QString& source_path, const QString& quarantine_root);
QString build_keep_target_path(const QString& source_path, const QString& target_root);
std::optional<QString> restore_target_from_quarantine_file(const QString& quarantine_file,
                                                           const QString& quarantine_root);
void prune_empty_dirs_upwards(const QString& start_dir, const QString& stop_dir);

} // namespace lichtsieb
