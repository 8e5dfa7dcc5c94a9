#include "disposal/quarantine_portion.h"

#include "catalogue/paths.h"
#include "disposal/disposal_error.h"
#include "disposal/mirror_layout.h"
#include "disposal/safe_move.h"
#include "platform/contained_entries.h"

#include <QStringList>

#include <optional>

namespace lichtsieb {

namespace {

// The components of `file` below the quarantine folder (partition label first, the file's name
// last); absent unless the file lies below the partition folder, itself directly in the root.
std::optional<QStringList> components_below_root(const QString& file, const QString& partition_folder,
                                                 const QString& quarantine_root) {
    const QString root = normalize_path(quarantine_root);
    const QString partition = normalize_path(partition_folder);
    if (parent_path(partition) != root || partition == root || !is_subpath(file, partition) ||
        normalize_path(file) == partition)
        return std::nullopt;
    const std::optional<QString> relative = relative_path(normalize_path(file), root);
    if (!relative)
        return std::nullopt;
    QStringList components = relative->split(path_separator(host_path_flavour()), Qt::SkipEmptyParts);
    if (components.size() < 2 || components.contains(QStringLiteral("..")))
        return std::nullopt;
    return components;
}

PortionFileResult failure(const QString& error, qint64 size = 0) {
    return {PortionStep::Failed, size, error};
}

const QString OUTSIDE_TEXT = QStringLiteral("Liegt nicht in der gewählten Quarantäne-Partition");

} // namespace

PortionFileResult delete_quarantine_file(const QString& file, const QString& partition_folder,
                                         const QString& quarantine_root) {
    const std::optional<QStringList> components =
        components_below_root(file, partition_folder, quarantine_root);
    if (!components)
        return failure(OUTSIDE_TEXT);
    const ContainedResult removed = remove_file_beneath(normalize_path(quarantine_root), *components);
    switch (removed.outcome) {
    case ContainedOutcome::Missing:
        return {PortionStep::Vanished, 0, {}};
    case ContainedOutcome::Failed:
        return failure(removed.error, removed.size.value_or(0));
    case ContainedOutcome::Done:
        break;
    }
    prune_empty_dirs_upwards(parent_path(normalize_path(file)), partition_folder);
    return {PortionStep::Done, removed.size.value_or(0), {}};
}

PortionFileResult restore_quarantine_file(const QString& file, const QString& partition_folder,
                                          const QString& quarantine_root) {
    const std::optional<QStringList> components =
        components_below_root(file, partition_folder, quarantine_root);
    if (!components)
        return failure(OUTSIDE_TEXT);
    const QString source = normalize_path(file);
    const ContainedResult checked = check_file_beneath(normalize_path(quarantine_root), *components);
    if (checked.outcome == ContainedOutcome::Missing)
        return failure(QStringLiteral("Datei existiert nicht mehr"));
    if (checked.outcome == ContainedOutcome::Failed)
        return failure(checked.error);

    // The place before any counter, so that a name taken during the move leads to the next
    // counter name of the original place rather than a counter on a counter.
    const std::optional<QString> original = restore_target_from_quarantine_file(
        source, quarantine_root, host_path_flavour(), current_working_directory(),
        [](const QString&) { return false; });
    if (!original)
        return failure(QStringLiteral("Der Herkunftsort dieser Partition ist nicht bestimmbar"));
    QString error;
    if (!host_mirror_file_system().make_path(parent_path(*original), &error))
        return failure(QStringLiteral("Zielordner nicht anlegbar: ") + error);
    try {
        move_into_free_name(source, *original, ensure_unique_path(*original));
    } catch (const DisposalError& e) {
        return failure(e.message());
    }
    prune_empty_dirs_upwards(parent_path(source), partition_folder);
    return {PortionStep::Done, checked.size.value_or(0), {}};
}

} // namespace lichtsieb
