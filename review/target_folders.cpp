/*
 * Checks how the target, protected and scan folders lie to one another and turns the first
 * conflict found into a German message, with no value when there is none. The functions keep no
 * state: they look at the paths passed in and leave the comparison to folders_nested, where either
 * direction counts, and folder_holds, where one direction does. scan_exclusions uses the same
 * relations to build the list of folders a scan skips and the line that reports them.
 */
#include "review/target_folders.h"

#include "catalogue/folder_relations.h"

namespace lichtsieb {

namespace {

QString folder_name(TargetFolder folder) {
    return folder == TargetFolder::quarantine ? QStringLiteral("Quarantäneordner")
                                              : QStringLiteral("Zielordner für Behaltene");
}

} // namespace

std::optional<QString> target_folder_conflict(TargetFolder chosen, const QString& path,
                                              const QString& other_root) {
    if (path.isEmpty() || other_root.isEmpty() || !folders_nested(path, other_root))
        return std::nullopt;
    const TargetFolder other =
        chosen == TargetFolder::quarantine ? TargetFolder::keep_target : TargetFolder::quarantine;
    // The three values go into one arg() call, which fills every marker in a single pass, so a
    // "%1" inside a folder's path stays as it is. Chained calls would replace it.
    return QStringLiteral("Der %1 darf weder der %2 sein noch in ihm liegen oder ihn enthalten.\n\n%2: %3")
        .arg(folder_name(chosen), folder_name(other), other_root);
}

std::optional<QString> protected_folder_conflict(const QString& path, const QString& quarantine_root,
                                                 const QString& keep_target_root) {
    // The quarantine is tested first, so a path that conflicts with both targets gets the
    // quarantine message.
    for (const TargetFolder folder : {TargetFolder::quarantine, TargetFolder::keep_target}) {
        const QString& root = folder == TargetFolder::quarantine ? quarantine_root : keep_target_root;
        // The holder comes first in folder_holds. A protected folder around a target passes: with
        // the quarantine at /a/q, protecting /a is fine, protecting /a/q/x is refused.
        if (path.isEmpty() || root.isEmpty() || !folder_holds(root, path))
            continue;
        return QStringLiteral("Ein geschützter Ordner darf weder der %1 sein noch in ihm liegen.\n\n%1: %2")
            .arg(folder_name(folder), root);
    }
    return std::nullopt;
}

std::optional<QString> target_folder_protected_conflict(TargetFolder chosen, const QString& path,
                                                        const QStringList& protected_folders) {
    for (const QString& folder : protected_folders) {
        // The reverse direction of protected_folder_conflict: here the target must not hold the
        // protected folder. With /a/b protected, /a is refused as a target, while /a/b/t is
        // accepted.
        if (path.isEmpty() || !folder_holds(path, folder))
            continue;
        return QStringLiteral("Der %1 darf kein geschützter Ordner sein und keinen enthalten.\n\n"
                              "Geschützter Ordner: %2")
            .arg(folder_name(chosen), folder);
    }
    return std::nullopt;
}

std::optional<QString> stored_keep_target_refusal(const QString& quarantine_root,
                                                  const QString& keep_target_root) {
    if (quarantine_root.isEmpty() || keep_target_root.isEmpty() ||
        !folders_nested(quarantine_root, keep_target_root))
        return std::nullopt;
    return QStringLiteral("Gespeicherter Zielordner für Behaltene nicht übernommen: %1. Er darf weder der "
                          "Quarantäneordner sein noch in ihm liegen oder ihn enthalten (Quarantäneordner: %2).")
        .arg(keep_target_root, quarantine_root);
}

std::optional<QString> target_folder_in_scan_warning(TargetFolder chosen, const QString& path,
                                                     const QStringList& scan_folders) {
    for (const QString& scan_folder : scan_folders) {
        if (!folder_holds(scan_folder, path))
            continue;
        return QStringLiteral("Der %1 liegt im Scan-Ordner %2.\n\nEr wird bei jedem Scan übersprungen, als "
                              "wäre er ausgeschlossen.")
            .arg(folder_name(chosen), scan_folder);
    }
    return std::nullopt;
}

ScanExclusions scan_exclusions(const QStringList& scan_folders, const QStringList& exclude_folders,
                               const QString& quarantine_root, const QString& keep_target_root) {
    ScanExclusions result;
    result.roots = exclude_folders;
    QStringList touching;
    for (const QString& root : {quarantine_root, keep_target_root}) {
        // The comparison is by text. A target the user already excluded is neither added twice nor
        // named in the log line, and two equal targets are added once.
        if (root.isEmpty() || result.roots.contains(root))
            continue;
        result.roots.append(root);
        for (const QString& scan_folder : scan_folders) {
            // Nesting in either direction counts. The break names a root once even when it touches
            // several scan folders.
            if (folders_nested(root, scan_folder)) {
                touching.append(root);
                break;
            }
        }
    }
    // With scan folder /p, quarantine /p/q and keep target /k, both targets become roots, but the
    // line names just /p/q.
    if (!touching.isEmpty())
        result.log_line =
            QStringLiteral("Quarantäneordner und Zielordner für Behaltene werden beim Scan übersprungen: %1")
                .arg(touching.join(QStringLiteral("; ")));
    return result;
}

} // namespace lichtsieb
