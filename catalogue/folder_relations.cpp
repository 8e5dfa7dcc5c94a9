/*
 * Decides whether a file or folder lies inside another folder, comparing paths as text first and
 * then the identities of the folders on the way up. folder_holds answers for one pair and copes
 * with folders that do not exist yet, while the classes take their roots' identities at
 * construction and then serve many questions. The way up from a folder mounted elsewhere can miss
 * the root it belongs to, so such folders are collected beside the root. FolderMembership also
 * remembers its answers, in a state its copies share behind a mutex.
 */
#include "catalogue/folder_relations.h"

#include "catalogue/paths.h"
#include "platform/folder_identity.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace lichtsieb {

namespace {

// A folder path as far as it exists: the deepest existing folder with every folder above it
// (nearest first), and the components below it that do not exist.
struct AnchoredFolder {
    std::vector<FileIdentity> lineage;
    QStringList missing;
};

// Tries the whole path first and cuts off one component at a time until the walk up succeeds. With
// only /a/b on disk, /a/b/c/d gives missing = [c, d] and a lineage of /a/b, /a and /. The lineage
// may stay empty when even the topmost path cannot be walked, so callers test for that.
AnchoredFolder anchor(const QString& normalized) {
    AnchoredFolder anchored;
    QString current = normalized;
    for (;;) {
        const bool reached = walk_up_folders(current, [&](const FileIdentity& folder) {
            anchored.lineage.push_back(folder);
            return true;
        });
        if (reached)
            return anchored;
        const QString parent = parent_path(current);
        if (parent == current)
            return anchored;
        anchored.missing.prepend(base_name(current));
        current = parent;
    }
}

bool contains(const std::vector<FileIdentity>& lineage, const FileIdentity& folder) {
    for (const FileIdentity& above : lineage) {
        if (above == folder)
            return true;
    }
    return false;
}

} // namespace

bool folder_holds(const QString& outer, const QString& inner) {
    if (is_subpath(inner, outer))
        return true;
    const AnchoredFolder o = anchor(normalize_path(outer));
    const AnchoredFolder i = anchor(normalize_path(inner));
    if (o.lineage.empty() || i.lineage.empty())
        return false;
    // With nothing missing, the front of outer's lineage is outer itself, and inner is inside when
    // that identity is on its way up. Otherwise both must hang from the same existing folder and
    // inner's missing part must begin with outer's: [x, y] holds [x, y, z] but not [x, yz].
    if (o.missing.isEmpty()) {
        if (contains(i.lineage, o.lineage.front()))
            return true;
        for (const FileIdentity& mounted : folders_mounted_from_inside(outer)) {
            if (contains(i.lineage, mounted))
                return true;
        }
        return false;
    }
    // A folder that does not exist holds only what would be created below it.
    return i.lineage.front() == o.lineage.front() && i.missing.size() >= o.missing.size() &&
           i.missing.mid(0, o.missing.size()) == o.missing;
}

bool folders_nested(const QString& a, const QString& b) {
    return folder_holds(a, b) || folder_holds(b, a);
}

// Only the two hashes change after construction; holds() touches them under the mutex and reads
// the other fields without it.
struct FolderMembership::State {
    QString root;
    QString root_prefix; // the root with its closing separator, for the textual check
    std::optional<FileIdentity> identity;
    std::mutex mutex;
    QHash<QString, bool> by_folder;        // containing folder's path -> inside the root (or the root)
    QHash<FileIdentity, bool> by_identity; // a folder on disk -> it is the root or inside it
};

FolderMembership::FolderMembership(const QString& root)
    : state_(root.isEmpty() ? nullptr : std::make_shared<State>()) {
    if (!state_)
        return;
    state_->root = normalize_path(root);
    const QChar separator = path_separator(host_path_flavour());
    // The closing separator keeps /a from holding /ab/x. A root such as / already ends in one, and
    // doubling it would match no normalised path.
    state_->root_prefix = state_->root.endsWith(separator) ? state_->root : state_->root + separator;
    state_->identity = folder_identity(state_->root);
    if (state_->identity) {
        for (const FileIdentity& mounted : folders_mounted_from_inside(state_->root))
            state_->by_identity.insert(mounted, true);
    }
}

bool FolderMembership::holds(const QString& path) const {
    if (!state_ || path == state_->root)
        return false;
    // Paths here are normalised, so containment as text is a prefix up to a separator.
    if (path.startsWith(state_->root_prefix))
        return true;
    if (!state_->identity)
        return false;
    // Starting at the containing folder means that the root, reached under another spelling, is
    // judged by the folders above it and not taken as inside itself.
    const QString folder = parent_path(path);
    std::lock_guard lock(state_->mutex);
    if (const auto known = state_->by_folder.constFind(folder); known != state_->by_folder.cend())
        return *known;
    std::vector<FileIdentity> seen;
    bool inside = false;
    walk_up_folders(folder, [&](const FileIdentity& above) {
        if (above == *state_->identity) {
            inside = true;
            return false;
        }
        if (const auto known = state_->by_identity.constFind(above); known != state_->by_identity.cend()) {
            inside = *known;
            return false;
        }
        seen.push_back(above);
        return true;
    });
    // The folders passed before the walk ended share its answer: they lie below a folder known to
    // be inside, or none of them led to the root. Later walks stop at the first of them.
    for (const FileIdentity& folder : seen)
        state_->by_identity.insert(folder, inside);
    state_->by_folder.insert(folder, inside);
    return inside;
}

ExcludedFolders::ExcludedFolders(QStringList roots)
    : roots_(std::move(roots)) {
    // Loops over the member because the parameter has been moved from. A root without an identity
    // is still matched as text by holds(), but is_excluded() cannot recognise it.
    for (const QString& root : std::as_const(roots_)) {
        if (const std::optional<FileIdentity> identity = folder_identity(root)) {
            identities_.insert(*identity);
            for (const FileIdentity& mounted : folders_mounted_from_inside(root))
                identities_.insert(mounted);
        }
    }
}

bool ExcludedFolders::holds(const QString& path) const {
    if (roots_.isEmpty())
        return false;
    if (is_path_excluded(path, roots_))
        return true;
    if (identities_.isEmpty())
        return false;
    bool excluded = false;
    // The walk begins at the path itself, so an excluded folder under another spelling counts too.
    // It ends at the first hit, which keeps a later folder from overwriting the result.
    walk_up_folders(path, [&](const FileIdentity& above) {
        excluded = identities_.contains(above);
        return !excluded;
    });
    return excluded;
}

bool ExcludedFolders::is_excluded(const FileIdentity& folder) const {
    return identities_.contains(folder);
}

ProtectedFolders::ProtectedFolders(const QStringList& roots) {
    // Each folder gets a membership with a cache of its own, so an answer learnt for one root is
    // not reused for another.
    for (const QString& folder : normalized_unique_folders(roots))
        folders_.append(FolderMembership(folder));
}

bool ProtectedFolders::holds(const QString& path) const {
    return std::any_of(folders_.cbegin(), folders_.cend(),
                       [&path](const FolderMembership& folder) { return folder.holds(path); });
}

} // namespace lichtsieb
