#include "review/processing_plan.h"

#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "platform/file_moves.h"
#include "platform/file_status.h"

#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace lichtsieb {

namespace {

using IdentityKey = QPair<quint64, quint64>;

IdentityKey identity_key(const FileIdentity& identity) {
    return {identity.device, identity.file};
}

// Each path is looked at once, however often it appears; the cancel flag is read every
// CANCEL_CHECK_INTERVAL looks, so a stop arrives quickly even inside one huge group.
class CachedProbe {
public:
    CachedProbe(const EntryProbe& probe, const std::atomic<bool>* cancel)
        : probe_(probe)
        , cancel_(cancel) {}

    const EntryStatus& operator()(const QString& path) {
        auto it = seen_.find(path);
        if (it == seen_.end()) {
            if (cancel_ && ++looks_ % CANCEL_CHECK_INTERVAL == 0 && cancel_->load())
                cancelled_ = true;
            it = seen_.insert(path, cancelled_ ? EntryStatus{} : probe_(path));
        }
        return *it;
    }

    bool cancelled() const { return cancelled_; }

private:
    static constexpr qsizetype CANCEL_CHECK_INTERVAL = 256;
    const EntryProbe& probe_;
    const std::atomic<bool>* cancel_;
    QHash<QString, EntryStatus> seen_;
    qsizetype looks_ = 0;
    bool cancelled_ = false;
};

// The one path of a group that is not processed, when there is exactly one such path.
std::optional<QString> sole_unprocessed_path(const Group& group, const QStringList& processed) {
    const QSet<QString> taken(processed.cbegin(), processed.cend());
    std::optional<QString> sole;
    for (const ImageRecord& record : group) {
        if (taken.contains(record.path))
            continue;
        if (sole && *sole != record.path)
            return std::nullopt;
        sole = record.path;
    }
    return sole;
}

QString parent_folder(const QString& path) {
    return QFileInfo(path).path();
}

// Collects the paths handed to a run, each directory entry once, and counts the physical files
// behind them once.
class Handover {
public:
    Handover(CachedProbe& status, QStringList& paths, qsizetype& file_count, qint64& total_bytes,
             RunFiles& files)
        : status_(status)
        , paths_(paths)
        , file_count_(file_count)
        , total_bytes_(total_bytes)
        , files_(files) {}

    // False when the path was not handed because it is an entry handed already. `here` is a copy:
    // looking at folders below moves the probe cache's entries.
    bool take(const QString& path, EntryStatus here) {
        if (handed_.contains(path))
            return false;
        if (here.identity) {
            QStringList& names = names_of_file_[identity_key(*here.identity)];
            for (const QString& name : names) {
                if (same_entry(path, name)) {
                    files_.same_entry.insert(path, name);
                    return false;
                }
            }
            // The first name counts the file; a further name (a hard link) is handed over too,
            // since the file stays while one of its names is left.
            if (names.isEmpty()) {
                ++file_count_;
                total_bytes_ += here.size;
            }
            names.append(path);
            files_.identities.insert(path, *here.identity);
        } else {
            ++file_count_;
            total_bytes_ += here.size;
        }
        handed_.insert(path);
        paths_.append(path);
        files_.sizes.insert(path, here.size);
        return true;
    }

    void finish() { files_.paths = paths_; }

private:
    // Two paths of one file are one directory entry when they carry one name in one folder,
    // however that folder was reached.
    bool same_entry(const QString& a, const QString& b) {
        if (QFileInfo(a).fileName() != QFileInfo(b).fileName())
            return false;
        const std::optional<FileIdentity> folder_a = status_(parent_folder(a)).identity;
        const std::optional<FileIdentity> folder_b = status_(parent_folder(b)).identity;
        return folder_a && folder_b && *folder_a == *folder_b;
    }

    CachedProbe& status_;
    QStringList& paths_;
    qsizetype& file_count_;
    qint64& total_bytes_;
    RunFiles& files_;
    QSet<QString> handed_;
    QHash<IdentityKey, QStringList> names_of_file_;
};

// Whether the entry is still the file the scan recorded: same size, and where the scan read
// them, the same modification time and identity. A status that cannot be read is no match.
// Records made by hand carry no time or identity; for them the size alone decides.
ScannedState scanned_state(const ImageRecord& record) {
    return {record.file_size, record.mtime_ns, record.identity};
}

bool unchanged_since_scan(const ImageRecord& record, const EntryStatus& now) {
    return now.exists && still_as_scanned(scanned_state(record), now.size, now.identity, now.mtime_ns);
}

// A group that would keep nothing but files inside the quarantine holds back its marked files
// outside it: deleting the quarantine for good would otherwise take the last copy, whatever the
// ticks and the exclusions said.
void hold_back_for_quarantine(const Group& group, const QVarLengthArray<bool, 16>& marked,
                              CachedProbe& status, const FolderMembership& quarantine, QStringList& paths,
                              QStringList& held_back) {
    if (!quarantine.is_set())
        return;
    bool quarantined_stays = false;
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (marked[i] || !unchanged_since_scan(group[i], status(group[i].path)))
            continue;
        if (!quarantine.holds(group[i].path))
            return;
        quarantined_stays = true;
    }
    if (!quarantined_stays)
        return;
    paths.removeIf([&](const QString& path) {
        if (quarantine.holds(path))
            return false;
        held_back.append(path);
        return true;
    });
}

// Of the unchanged unmarked copies, those outside the quarantine: only they keep the content of
// a marked file outside it, as the quarantine may be deleted for good.
QList<QPair<QString, ScannedState>> outside_of(const QList<QPair<QString, ScannedState>>& copies,
                                               const FolderMembership& quarantine) {
    if (!quarantine.is_set())
        return copies;
    QList<QPair<QString, ScannedState>> outside;
    for (const auto& copy : copies) {
        if (!quarantine.holds(copy.first))
            outside.append(copy);
    }
    return outside;
}

} // namespace

EntryStatus probe_entry(const QString& path) {
    EntryStatus status;
    status.exists = entry_exists(path);
    if (!status.exists)
        return status;
    if (const std::optional<FileStatus> file = read_file_status(path)) {
        status.size = file->size;
        status.identity = file->identity;
        status.mtime_ns = file->mtime_ns;
    }
    return status;
}

MarkedFilesPlan plan_marked_files(const GroupList& groups, const QStringList& checked_paths, bool exact_view,
                                  const EntryProbe& probe, const std::atomic<bool>* cancel,
                                  const FolderMembership& quarantine, const ProtectedFolders& protected_folders) {
    MarkedFilesPlan plan;
    QHash<QString, qsizetype> ticks;
    ticks.reserve(checked_paths.size());
    QSet<QString> protected_seen;
    for (const QString& path : checked_paths) {
        if (!protected_folders.holds(path))
            ++ticks[path];
        else if (!protected_seen.contains(path)) {
            protected_seen.insert(path);
            plan.protected_dropped.append(path);
        }
    }
    CachedProbe status(probe, cancel);
    Handover handover(status, plan.paths, plan.file_count, plan.total_bytes, plan.run_files);
    QSet<QString> changed_paths;
    const auto note_changed = [&](const QString& path) {
        if (!changed_paths.contains(path)) {
            changed_paths.insert(path);
            plan.changed_since_scan.append(path);
        }
    };

    for (const Group& group : groups) {
        QVarLengthArray<bool, 16> marked(group.size());
        bool touched = false;
        for (qsizetype i = 0; i < group.size(); ++i) {
            const auto tick = ticks.find(group[i].path);
            marked[i] = tick != ticks.end() && *tick > 0;
            if (marked[i]) {
                --*tick;
                touched = true;
            }
        }
        if (!touched)
            continue;

        QSet<QString> staying_paths;
        QSet<IdentityKey> staying_identities;
        bool has_staying = false;
        bool staying_unchanged = false;
        QList<QPair<QString, ScannedState>> unchanged_copies;
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (marked[i])
                continue;
            has_staying = true;
            staying_paths.insert(group[i].path);
            const EntryStatus& here = status(group[i].path);
            // A copy counts only while it is still what the scan saw: a kept file saved anew since
            // holds other content than the ticked copies.
            if (unchanged_since_scan(group[i], here)) {
                staying_unchanged = true;
                unchanged_copies.append({group[i].path, scanned_state(group[i])});
            }
            else if (here.exists)
                note_changed(group[i].path);
            if (here.identity)
                staying_identities.insert(identity_key(*here.identity));
        }

        QStringList group_paths;
        QHash<QString, EntryStatus> group_statuses; // copies: the probe's cache moves its entries as it grows
        QHash<QString, ScannedState> group_states;
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (!marked[i])
                continue;
            const QString& path = group[i].path;
            const EntryStatus& here = status(path);
            if (!here.exists)
                continue;
            ++plan.existing_marked;
            // Its content may no longer be the group's: whatever it holds now was never compared.
            if (!unchanged_since_scan(group[i], here)) {
                note_changed(path);
                continue;
            }
            if (staying_paths.contains(path) ||
                (here.identity && staying_identities.contains(identity_key(*here.identity)))) {
                plan.same_file_dropped.append(path);
                continue;
            }
            group_paths.append(path);
            group_statuses.insert(path, here);
            group_states.insert(path, scanned_state(group[i]));
        }
        if (status.cancelled()) {
            plan.cancelled = true;
            return plan;
        }
        hold_back_for_quarantine(group, marked, status, quarantine, group_paths,
                                 plan.quarantine_only_dropped);
        if (group_paths.isEmpty())
            continue;
        // A group marked in full is the user's explicit choice; one whose unmarked copies have
        // all gone since the scan would lose its last copy.
        if (exact_view && has_staying && !staying_unchanged) {
            plan.last_copy_dropped.append(group_paths);
            continue;
        }
        // Shared by the guards of the group's files.
        const QList<QPair<QString, ScannedState>> unchanged_outside =
            exact_view ? outside_of(unchanged_copies, quarantine) : unchanged_copies;
        // A name that goes with a handed entry leaves the group as well.
        QStringList leaving = group_paths;
        for (const QString& path : group_paths) {
            if (!handover.take(path, group_statuses.value(path))) {
                leaving.append(plan.run_files.same_entry.value(path));
                continue;
            }
            // Checked again right before the move: the question may stay open for minutes.
            FileGuard& guard = plan.run_files.guards[path];
            guard.scanned = group_states.value(path);
            if (exact_view)
                guard.copies_that_stay =
                    quarantine.is_set() && !quarantine.holds(path) ? unchanged_outside : unchanged_copies;
        }
        if (const std::optional<QString> survivor = sole_unprocessed_path(group, leaving))
            plan.survivors.append(*survivor);
    }

    // Ticks of rows that belong to no group: the table and the groups disagree, which rendering
    // from the groups rules out; they are processed as ticked, in table order.
    for (const QString& path : checked_paths) {
        const auto tick = ticks.find(path);
        if (tick == ticks.end() || *tick <= 0)
            continue;
        --*tick;
        const EntryStatus& here = status(path);
        if (!here.exists)
            continue;
        ++plan.existing_marked;
        handover.take(path, here);
    }
    handover.finish();
    plan.cancelled = status.cancelled();
    return plan;
}

KeepMovePlan plan_keep_move(const ImageRecordList& kept, const QString& keep_target_root,
                            const EntryProbe& probe, const std::atomic<bool>* cancel,
                            const ProtectedFolders& protected_folders) {
    KeepMovePlan plan;
    CachedProbe status(probe, cancel);
    const FolderMembership keep_target(keep_target_root);
    Handover handover(status, plan.paths, plan.file_count, plan.total_bytes, plan.run_files);
    for (const ImageRecord& record : kept) {
        const QString& path = record.path;
        if (keep_target.holds(path))
            continue;
        if (protected_folders.holds(path)) {
            plan.protected_stay.append(path);
            continue;
        }
        const EntryStatus& here = status(path);
        if (status.cancelled()) {
            plan.cancelled = true;
            return plan;
        }
        if (!here.exists)
            continue;
        if (!unchanged_since_scan(record, here)) {
            plan.changed_since_scan.append(path);
            continue;
        }
        if (handover.take(path, here))
            plan.run_files.guards[path].scanned = scanned_state(record);
    }
    handover.finish();
    return plan;
}

bool apply_operation_to_records(ImageRecordList& records, const FileOperationResult& result) {
    // Record paths are normalised when the scan creates them and when a keep move rewrites them.
    if (result.action_mode == ACTION_MODE_KEEP_MOVE) {
        if (result.moved_targets.isEmpty())
            return false;
        QHash<QString, QString> targets;
        targets.reserve(result.moved_targets.size());
        for (const auto& [source, target] : result.moved_targets)
            targets.insert(normalize_path(source), normalize_path(target));
        for (ImageRecord& record : records) {
            const auto target = targets.constFind(record.path);
            if (target != targets.cend())
                record.path = *target;
        }
        return true;
    }
    if (result.deleted_paths.isEmpty())
        return false;
    QSet<QString> gone;
    gone.reserve(result.deleted_paths.size());
    for (const QString& path : result.deleted_paths)
        gone.insert(normalize_path(path));
    records.removeIf([&](const ImageRecord& record) { return gone.contains(record.path); });
    return true;
}

void take_identities_after_keep_move(ImageRecordList& records, const FileOperationResult& result,
                                     const EntryProbe& probe) {
    if (result.action_mode != ACTION_MODE_KEEP_MOVE || result.moved_targets.isEmpty())
        return;
    QSet<QString> targets;
    targets.reserve(result.moved_targets.size());
    for (const auto& [source, target] : result.moved_targets)
        targets.insert(normalize_path(target));
    QHash<QString, EntryStatus> seen;
    for (ImageRecord& record : records) {
        if (!record.identity || !targets.contains(record.path))
            continue;
        auto here = seen.find(record.path);
        if (here == seen.end())
            here = seen.insert(record.path, probe(record.path));
        if (here->exists && here->identity && here->size == record.file_size &&
            (!record.mtime_ns || here->mtime_ns == record.mtime_ns))
            record.identity = here->identity;
    }
}

FileOperationResult with_same_entries(const FileOperationResult& result, const RunFiles& files) {
    if (files.same_entry.isEmpty())
        return result;
    FileOperationResult widened = result;
    const QSet<QString> deleted(result.deleted_paths.cbegin(), result.deleted_paths.cend());
    QHash<QString, QString> targets;
    for (const auto& [source, target] : result.moved_targets)
        targets.insert(source, target);
    for (auto it = files.same_entry.cbegin(); it != files.same_entry.cend(); ++it) {
        if (deleted.contains(it.value()))
            widened.deleted_paths.append(it.key());
        const auto target = targets.constFind(it.value());
        if (target != targets.cend())
            widened.moved_targets.append({it.key(), *target});
    }
    return widened;
}

FileOperationResult counted_per_file(const FileOperationResult& result, const RunFiles& files) {
    if (files.paths.isEmpty())
        return result;
    // A path whose file is unknown stands for a file of its own.
    const auto key_of = [&files](const QString& path) {
        const auto identity = files.identities.constFind(path);
        return identity == files.identities.cend()
                   ? QStringLiteral("p:") + path
                   : QStringLiteral("i:%1:%2").arg(identity->device).arg(identity->file);
    };
    const auto distinct = [&](const QStringList& paths, qsizetype count) {
        QSet<QString> keys;
        for (qsizetype i = 0; i < std::min(count, paths.size()); ++i)
            keys.insert(key_of(paths[i]));
        return int(keys.size());
    };
    FileOperationResult counted = result;
    // The worker handles its paths in order, so the first `processed` of them are the handled ones.
    if (result.total == files.paths.size()) {
        counted.total = distinct(files.paths, files.paths.size());
        counted.processed = distinct(files.paths, result.processed);
    }
    QSet<QString> seen;
    qint64 repeated_bytes = 0;
    counted.deleted_paths.clear();
    for (const QString& path : result.deleted_paths) {
        const QString key = key_of(path);
        if (seen.contains(key)) {
            repeated_bytes += files.sizes.value(path);
            continue;
        }
        seen.insert(key);
        counted.deleted_paths.append(path);
    }
    if (result.action_mode == ACTION_MODE_KEEP_MOVE) {
        seen.clear();
        counted.moved_targets.clear();
        for (const auto& [source, target] : result.moved_targets) {
            const QString key = key_of(source);
            if (seen.contains(key)) {
                repeated_bytes += files.sizes.value(source);
                continue;
            }
            seen.insert(key);
            counted.moved_targets.append({source, target});
        }
    }
    counted.processed_bytes_mb =
        std::max(0.0, result.processed_bytes_mb - double(repeated_bytes) / 1048576.0);
    return counted;
}

QStringList existing_paths(const QStringList& paths, const EntryProbe& probe) {
    QStringList existing;
    for (const QString& path : paths) {
        if (probe(path).exists)
            existing.append(path);
    }
    return existing;
}

} // namespace lichtsieb
