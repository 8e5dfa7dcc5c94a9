/*
 * Deletes one file from a quarantine partition or moves it back to where it came from. Both
 * operations first run step_paths, which refuses a file outside the chosen partition, then act on
 * the file, and finally prune the folders it may have left empty. Failures come back as a
 * PortionFileResult with a text, including the DisposalError a move throws, so that the caller can
 * write a protocol row for each outcome.
 */
#include "disposal/quarantine_portion.h"

#include "catalogue/paths.h"
#include "disposal/disposal_error.h"
#include "disposal/mirror_layout.h"
#include "disposal/safe_move.h"
#include "platform/contained_entries.h"
#include "platform/file_moves.h"

#include <QStringList>

#include <optional>

namespace lichtsieb {

namespace {

// The paths of one file's step, absolute and normalised; the working directory is read once.
struct StepPaths {
    // Flavour and cwd are kept with the paths so that every later call resolves against the same
    // values, even if the working directory changes in between.
    PathFlavour flavour = host_path_flavour();
    QString cwd = current_working_directory();
    QString file;
    QString partition;
    QString root;
    // For root /q and file /q/data/a/b.txt these are data, a and b.txt.
    QStringList components; // below the root: partition label first, the file's name last
};

// Absent unless the file lies below the partition folder, itself directly in the root.
std::optional<StepPaths> step_paths(const QString& file, const QString& partition_folder,
                                    const QString& quarantine_root) {
    StepPaths paths;
    paths.file = normalize_path(file, paths.flavour, paths.cwd);
    paths.partition = normalize_path(partition_folder, paths.flavour, paths.cwd);
    paths.root = normalize_path(quarantine_root, paths.flavour, paths.cwd);
    // The partition must be a direct child of the root, and the file must lie strictly below it.
    // Comparing partition and root as well covers a root that would be its own parent.
    if (parent_path(paths.partition, paths.flavour) != paths.root || paths.partition == paths.root ||
        paths.file == paths.partition || !is_subpath(paths.file, paths.partition, paths.flavour, paths.cwd))
        return std::nullopt;
    const std::optional<QString> relative = relative_path(paths.file, paths.root, paths.flavour);
    if (!relative)
        return std::nullopt;
    paths.components = relative->split(path_separator(paths.flavour), Qt::SkipEmptyParts);
    // At least a partition label and a file name are needed, and a ".." could lead the walk from
    // the root back out of it.
    if (paths.components.size() < 2 || paths.components.contains(QStringLiteral("..")))
        return std::nullopt;
    return paths;
}

// To be called only once the file is gone from its folder, since a folder still holding it is not
// empty. The partition folder is passed as the upper limit.
void prune_after(const StepPaths& paths) {
    prune_empty_dirs_upwards(parent_path(paths.file, paths.flavour), paths.partition, paths.flavour,
                             paths.cwd, host_mirror_file_system());
}

// Size and target stay at their defaults when the step fails before they are known.
PortionFileResult failure(const QString& error, qint64 size = 0, const QString& target = QString()) {
    return {PortionStep::Failed, size, target, error};
}

const QString OUTSIDE_TEXT = QStringLiteral("Liegt nicht in der gewählten Quarantäne-Partition");

} // namespace

PortionFileResult delete_quarantine_file(const QString& file, const QString& partition_folder,
                                         const QString& quarantine_root) {
    const std::optional<StepPaths> paths = step_paths(file, partition_folder, quarantine_root);
    if (!paths)
        return failure(OUTSIDE_TEXT);
    // Takes the root and the components below it rather than one joined path, so the file is
    // addressed relative to the quarantine root.
    const ContainedResult removed = remove_file_beneath(paths->root, paths->components);
    switch (removed.outcome) {
    // A file already gone is Vanished rather than Failed, and nothing is pruned as this call
    // removed nothing.
    case ContainedOutcome::Missing:
        return {PortionStep::Vanished, 0, {}, {}};
    case ContainedOutcome::Failed:
        return failure(removed.error, removed.size.value_or(0));
    case ContainedOutcome::Done:
        break;
    }
    prune_after(*paths);
    return {PortionStep::Done, removed.size.value_or(0), {}, {}};
}

// Runs check, place of origin, target folder, move and pruning in that order, so a missing file or
// an unknown origin is reported before any folder is created. Unlike deletion, a missing file is a
// failure here, as there is nothing to bring back.
PortionFileResult restore_quarantine_file(const QString& file, const QString& partition_folder,
                                          const QString& quarantine_root) {
    const std::optional<StepPaths> paths = step_paths(file, partition_folder, quarantine_root);
    if (!paths)
        return failure(OUTSIDE_TEXT);
    const ContainedResult checked = check_file_beneath(paths->root, paths->components);
    if (checked.outcome == ContainedOutcome::Missing)
        return failure(QStringLiteral("Datei existiert nicht mehr"));
    if (checked.outcome == ContainedOutcome::Failed)
        return failure(checked.error);

    // The place before any counter, so that a name taken during the move leads to the next
    // counter name of the original place rather than a counter on a counter.
    const std::optional<QString> original = restore_target_from_quarantine_file(
        paths->file, paths->root, paths->flavour, paths->cwd, [](const QString&) { return false; });
    if (!original)
        return failure(QStringLiteral("Der Herkunftsort dieser Partition ist nicht bestimmbar"));
    // Taken from the check before the move, so that later failures can report it too.
    const qint64 size = checked.size.value_or(0);
    QString error;
    // The original place may have lost its folders since. From here on failures carry that place
    // as the target, so the row shows where the file was meant to go.
    if (!host_mirror_file_system().make_path(parent_path(*original, paths->flavour), &error))
        return failure(QStringLiteral("Zielordner nicht anlegbar: ") + error, size, *original);
    QString arrived;
    try {
        // The free name found here may be taken before the move happens, which is why the original
        // place is handed over too.
        arrived = move_into_free_name(
            paths->file, *original, ensure_unique_path(*original, paths->flavour, paths->cwd, entry_exists));
    } catch (const DisposalError& e) {
        return failure(e.message(), size, *original);
    }
    // Reached only after a successful move; a failed one leaves the quarantine folders as they
    // are.
    prune_after(*paths);
    // `arrived` is the name the file really got, which can differ from the original by a counter.
    return {PortionStep::Done, size, arrived, {}};
}

} // namespace lichtsieb
