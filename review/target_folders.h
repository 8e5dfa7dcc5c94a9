#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// The two folders that receive files: the quarantine and the keep-target folder.
enum class TargetFolder { quarantine, keep_target };

// Why a chosen target folder is refused: the two target folders may not be one folder or lie one
// inside the other, or deleting the quarantine for good would reach the kept files (or a keep move
// would land in the quarantine). Absent when the choice is fine. Paths are normalised; folders are
// compared by what they are, so a link or a bind mount to the other folder is refused as well.
std::optional<QString> target_folder_conflict(TargetFolder chosen, const QString& path,
                                              const QString& other_root);

// The log line for a stored pair of target folders that nest (the settings file is anyone's to
// edit): the keep-target folder is then not taken over. Absent when the pair is fine.
std::optional<QString> stored_keep_target_refusal(const QString& quarantine_root,
                                                  const QString& keep_target_root);

// The warning for a target folder that lies in (or is) a scan folder; absent when it lies in none.
std::optional<QString> target_folder_in_scan_warning(TargetFolder chosen, const QString& path,
                                                     const QStringList& scan_folders);

// Why a protected folder is refused: it may not be a target folder or lie inside one, since what
// lands there is no longer scanned nor kept where it was. Absent when it is fine (either target
// may be unset). Compared by what the folders are, as above.
std::optional<QString> protected_folder_conflict(const QString& path, const QString& quarantine_root,
                                                 const QString& keep_target_root);

// Why a chosen target folder is refused because it is or holds a protected folder; absent when it
// holds none.
std::optional<QString> target_folder_protected_conflict(TargetFolder chosen, const QString& path,
                                                        const QStringList& protected_folders);

// What a scan leaves out: the user's exclusions plus both target folders, so that a rescan never
// groups a quarantined or moved copy with its original. The log line is empty unless a target
// folder touches a scan folder (lies in one, is one, or holds one).
struct ScanExclusions {
    QStringList roots;
    QString log_line;
};
ScanExclusions scan_exclusions(const QStringList& scan_folders, const QStringList& exclude_folders,
                               const QString& quarantine_root, const QString& keep_target_root);

} // namespace lichtsieb
