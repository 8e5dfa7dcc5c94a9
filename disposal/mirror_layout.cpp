/*
 * Maps a source path to its place in a mirror tree and back again, picks free names on the way,
 * and clears emptied folders from the tree. A path going in passes mirror_target_path for its
 * place, make_path_beneath for the folders and ensure_unique_path for a free name. The way back
 * reads the label and the folders out of the position in the tree and ends in ensure_unique_path
 * as well. The work is done by forms that take flavour, working directory and file system as
 * arguments; the short forms at the end pass in those of the host. The disk holds all the state,
 * so results depend on what exists at the time of the call.
 */
#include "disposal/mirror_layout.h"

#include "catalogue/paths.h"
#include "disposal/disposal_error.h"
#include "platform/contained_entries.h"
#include "platform/file_moves.h"
#include "platform/folder_removal.h"
#include "platform/native_names.h"

#include <filesystem>
#include <system_error>

namespace lichtsieb {

namespace {

// Stands in for the drive when a path has none. It is longer than one character, so it cannot be
// mistaken for a drive letter. Trees already on disk carry it as a folder name: with another text
// here, restoring from them would find no place to go back to.
const QString ROOT_LABEL = QStringLiteral("ROOT");

std::filesystem::path filesystem_path(const QString& path) {
    return std::filesystem::path(native_path(path).toStdString());
}

// Holds no state: the answers come from the disk at each call. It replaces the base forms of
// make_path_beneath and remove_if_empty, the first to refuse links below the root, the second to
// make do with a single removal call.
class HostMirrorFileSystem final : public MirrorFileSystem {
public:
    bool exists(const QString& path) const override { return entry_exists(path); }

    bool is_directory(const QString& path) const override {
        std::error_code ec;
        // Follows links, so a link to a folder counts as a folder. An error, such as a missing
        // path, comes out as false instead of an exception.
        return std::filesystem::is_directory(filesystem_path(path), ec);
    }

    std::optional<bool> has_entries(const QString& folder) const override {
        std::error_code ec;
        std::filesystem::directory_iterator it(filesystem_path(folder), ec);
        if (ec)
            return std::nullopt;
        // Constructing the iterator already reads the first entry, so comparing it with the end
        // iterator answers the question without walking the folder.
        return it != std::filesystem::directory_iterator();
    }

    bool make_path(const QString& folder, QString* error) override {
        std::error_code ec;
        const std::filesystem::path native = filesystem_path(folder);
        std::filesystem::create_directories(native, ec);
        // Catches a path that exists but is no folder when create_directories reported nothing.
        // is_directory writes to the same ec, so the second test of ec keeps the system's own text
        // if that query fails, instead of replacing it with not_a_directory.
        if (!ec && !std::filesystem::is_directory(native, ec) && !ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) {
            if (error)
                *error = QString::fromLocal8Bit(ec.message());
            return false;
        }
        return true;
    }

    bool make_path_beneath(const QString& root, const QString& folder, QString* error) override {
        // The root itself is made by the ordinary call, which follows links: the user may have
        // chosen a linked folder. Only the folders below it are held to the stricter rule.
        if (!make_path(root, error))
            return false;
        const std::optional<QString> relative = relative_path(folder, root, host_path_flavour());
        QStringList components;
        if (relative)
            components = relative->split(path_separator(host_path_flavour()), Qt::SkipEmptyParts);
        // A folder equal to the root may come out as ".", which leaves an empty list and nothing
        // further to create. A ".." would climb out of the root and is refused.
        components.removeAll(QStringLiteral("."));
        if (!relative || components.contains(QStringLiteral(".."))) {
            if (error)
                *error = QStringLiteral("Liegt nicht im Zielordner");
            return false;
        }
        const ContainedResult made = make_folders_beneath(root, components);
        if (made.outcome == ContainedOutcome::Done)
            return true;
        if (error)
            *error = made.error;
        return false;
    }

    // rmdir only: never removes a file that took the folder's place meanwhile.
    bool remove_directory(const QString& folder) override {
        return remove_empty_folder(folder) == FolderRemoval::Removed;
    }

    // rmdir removes only an empty folder and says why not otherwise, which spares listing a
    // folder that still holds hundreds of files after each file of a portion.
    EmptyFolderRemoval remove_if_empty(const QString& folder) override {
        switch (remove_empty_folder(folder)) {
        case FolderRemoval::Removed:
            return EmptyFolderRemoval::Removed;
        case FolderRemoval::NotEmpty:
            return EmptyFolderRemoval::NotEmpty;
        case FolderRemoval::NotAFolder:
            return EmptyFolderRemoval::NotAFolder;
        case FolderRemoval::Failed:
            break;
        }
        return EmptyFolderRemoval::Failed;
    }
};

struct StemAndExtension {
    QString stem;      // everything before the extension, folder included
    QString extension; // with its dot, or empty
};

// Expects `path` to end in `name`. For "/q/ROOT/a.tar.gz" the name starts at 8 and its last dot is
// at 5, so the stem is "/q/ROOT/a.tar" and the extension ".gz". Leading dots belong to the stem:
// ".profile" has no extension, and neither has a name without a dot, where lastIndexOf gives -1.
StemAndExtension split_extension(const QString& path, const QString& name) {
    qsizetype leading_dots = 0;
    while (leading_dots < name.size() && name[leading_dots] == u'.')
        ++leading_dots;
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype name_start = path.size() - name.size();
    if (dot < leading_dots)
        return {path, QString()};
    return {path.left(name_start + dot), name.mid(dot)};
}

// Removes the last character of `text` unless it is the only one: a surrogate pair whole,
// anything else (a carried byte included, which is one byte on disk) as one unit. False when
// nothing was removed.
bool drop_last_character(QString& text) {
    // A high and a low surrogate form one character; cutting between them would leave a half that
    // is no valid text. The size check below keeps a text that consists of a single such pair.
    const qsizetype size = text.size();
    const bool pair = size >= 2 && text[size - 1].isLowSurrogate() && text[size - 2].isHighSurrogate();
    const qsizetype last = pair ? 2 : 1;
    if (size <= last)
        return false;
    text.chop(last);
    return true;
}

// Length as stored on disk, since the name limit counts bytes while QString counts UTF-16 units:
// in UTF-8 "ä" is one unit but two bytes.
qsizetype native_length(const QString& text) {
    return native_path(text).size();
}

// `stem` + `counter` + `extension` (names only, no folder), the stem and, only when that is not
// enough, the extension shortened by whole characters until the name fits on disk.
QString fitting_counter_name(QString stem, const QString& counter, QString extension) {
    // The counter is never shortened, as it is what makes the name differ. "__001" takes 5 bytes,
    // so stem and extension share MAX_NAME_BYTES - 5.
    const qsizetype room = MAX_NAME_BYTES - native_length(counter);
    // The work happens in the condition: one character goes per round until the name fits or
    // drop_last_character refuses to take the last one. The extension is touched only after that.
    while (native_length(stem) + native_length(extension) > room && drop_last_character(stem)) {
    }
    while (native_length(stem) + native_length(extension) > room && drop_last_character(extension)) {
    }
    return stem + counter + extension;
}

// Creates the parent folders but not the file. The returned name was free when it was looked up
// and is not reserved, so the move that follows has to cope with a target taken meanwhile.
QString build_mirror_target(const QString& source_path, const QString& root, PathFlavour flavour,
                            const QString& cwd, MirrorFileSystem& fs) {
    const QString target = mirror_target_path(source_path, root, flavour, cwd);
    const QString folder = parent_path(target, flavour);
    QString error;
    // The root is normalised exactly as mirror_target_path does it; otherwise `folder` might not
    // be recognised as lying below it.
    if (!fs.make_path_beneath(normalize_path(root, flavour, cwd), folder, &error))
        throw DisposalError(QStringLiteral("Zielordner %1 nicht anlegbar: %2").arg(folder, error));
    return ensure_unique_path(target, flavour, cwd, [&fs](const QString& p) { return fs.exists(p); });
}

bool is_drive_letter_label(const QString& label) {
    return label.size() == 1 &&
           ((label[0] >= u'A' && label[0] <= u'Z') || (label[0] >= u'a' && label[0] <= u'z'));
}

} // namespace

// The order of the questions matters to prune_empty_dirs_upwards: a folder that is already gone
// must answer NotAFolder, which lets the climb go on, and not Failed, which ends it.
MirrorFileSystem::EmptyFolderRemoval MirrorFileSystem::remove_if_empty(const QString& folder) {
    if (!is_directory(folder))
        return EmptyFolderRemoval::NotAFolder;
    const std::optional<bool> occupied = has_entries(folder);
    if (!occupied)
        return EmptyFolderRemoval::Failed;
    if (*occupied)
        return EmptyFolderRemoval::NotEmpty;
    return remove_directory(folder) ? EmptyFolderRemoval::Removed : EmptyFolderRemoval::Failed;
}

MirrorFileSystem& host_mirror_file_system() {
    // Built at the first call and kept until the program ends, so the reference stays valid for
    // callers.
    static HostMirrorFileSystem fs;
    return fs;
}

// Returns the normalised path itself when it is free or has no name part. Otherwise it counts up:
// with "a.jpg" and "a__001.jpg" taken, the result is "a__002.jpg". The counter is padded to three
// digits but not limited to them, so 999 is followed by "__1000".
QString ensure_unique_path(const QString& path, PathFlavour flavour, const QString& cwd,
                           const EntryExists& exists) {
    const QString normalized = normalize_path(path, flavour, cwd);
    const QString name = base_name(normalized, flavour);
    if (name.isEmpty() || !exists(normalized))
        return normalized;
    const StemAndExtension parts = split_extension(normalized, name);
    const qsizetype folder_length = normalized.size() - name.size();
    const QString folder = normalized.left(folder_length);
    // Only the name without its folder is passed on, because the byte limit applies to a single
    // name and not to the whole path.
    const QString stem_name = parts.stem.mid(folder_length);
    // Concatenation, not QString::arg: a name may itself contain "%1".
    for (int counter = 1;; ++counter) {
        const QString candidate =
            folder + fitting_counter_name(
                         stem_name, QStringLiteral("__") + QString::number(counter).rightJustified(3, u'0'),
                         parts.extension);
        if (!exists(candidate))
            return candidate;
    }
}

bool is_mirror_name_of(const QString& tree_name, const QString& original_name) {
    if (tree_name == original_name)
        return true;
    const StemAndExtension parts = split_extension(original_name, original_name);
    // The original name may contain "__" itself, so each occurrence is tried. The search advances
    // by one character because matches can overlap: for "a___001" from "a_", the first "__" has no
    // digits behind it and the second gives "001".
    for (qsizetype at = tree_name.indexOf(u"__"); at >= 0; at = tree_name.indexOf(u"__", at + 1)) {
        qsizetype end = at + 2;
        while (end < tree_name.size() && tree_name[end] >= u'0' && tree_name[end] <= u'9')
            ++end;
        const QString digits = tree_name.mid(at + 2, end - at - 2);
        bool number = false;
        const int counter = digits.toInt(&number);
        // Accepts only digits in the form ensure_unique_path writes: "001" and "1000" pass, "01",
        // "0001" and "000" do not. A number too large for int fails in toInt.
        if (!number || counter < 1 || QString::number(counter).rightJustified(3, u'0') != digits)
            continue;
        // Builds the name anew instead of stripping the counter, since a long stem may have been
        // shortened and the lost characters cannot be recovered from `tree_name`.
        if (fitting_counter_name(parts.stem, QStringLiteral("__") + digits, parts.extension) == tree_name)
            return true;
    }
    return false;
}

// Reduces the drive to something usable as a folder name: "C:" becomes "C", and a share loses its
// backslashes, which joins server and share into one word.
QString get_partition_label(const QString& path, PathFlavour flavour, const QString& cwd) {
    QString label = split_drive(normalize_path(path, flavour, cwd), flavour).drive;
    label.remove(u':');
    label.remove(u'\\');
    label.remove(u'/');
    return label.isEmpty() ? ROOT_LABEL : label;
}

// With root "D:\q", the source "C:\photos\a.jpg" gives label "C" and tail "photos\a.jpg", hence
// "D:\q\C\photos\a.jpg". The leading separators are cut so that the tail can be joined as a
// relative path.
QString mirror_target_path(const QString& source_path, const QString& root, PathFlavour flavour,
                           const QString& cwd) {
    const QString source = normalize_path(source_path, flavour, cwd);
    const QString normalized_root = normalize_path(root, flavour, cwd);
    QString relative_tail = split_drive(source, flavour).tail;
    qsizetype leading = 0;
    while (leading < relative_tail.size() &&
           (relative_tail[leading] == u'\\' || relative_tail[leading] == u'/'))
        ++leading;
    relative_tail.remove(0, leading);
    if (relative_tail.isEmpty())
        relative_tail = base_name(source, flavour);
    const QString label = get_partition_label(source, flavour, cwd);
    return normalize_path(join_path(join_path(normalized_root, label, flavour), relative_tail, flavour),
                          flavour, cwd);
}

// Same layout as the keep-target form; the two differ only in the root they are given.
QString build_quarantine_target_path(const QString& source_path, const QString& quarantine_root,
                                     PathFlavour flavour, const QString& cwd, MirrorFileSystem& fs) {
    return build_mirror_target(source_path, quarantine_root, flavour, cwd, fs);
}

QString build_keep_target_path(const QString& source_path, const QString& target_root, PathFlavour flavour,
                               const QString& cwd, MirrorFileSystem& fs) {
    return build_mirror_target(source_path, target_root, flavour, cwd, fs);
}

std::optional<QString> restore_target_from_quarantine_file(const QString& quarantine_file,
                                                           const QString& quarantine_root,
                                                           PathFlavour flavour, const QString& cwd,
                                                           const EntryExists& exists) {
    const QString file = normalize_path(quarantine_file, flavour, cwd);
    const QString root = normalize_path(quarantine_root, flavour, cwd);
    const std::optional<QString> relative = relative_path(file, root, flavour);
    if (!relative)
        return std::nullopt;
    const QChar separator = path_separator(flavour);
    QStringList components = relative->split(separator, Qt::SkipEmptyParts);
    // At least a label and a name are needed, and a leading ".." means the file lies outside the
    // root.
    if (components.size() < 2 || components.front() == u"..")
        return std::nullopt;
    const QString label = components.takeFirst();
    // The name is taken as it stands in the tree, so a counter it received there stays:
    // "/q/ROOT/home/a__001.jpg" goes back to "/home/a__001.jpg".
    const QString tail = components.join(separator);

    QString target;
    if (label == ROOT_LABEL) {
        target = separator + tail;
    } else if (flavour == PathFlavour::DriveLetter && is_drive_letter_label(label)) {
        target = label + QStringLiteral(":\\") + tail;
    } else {
        // A share label (servershare) or a drive letter on a system without drives has no place
        // to go back to; guessing one would put the file somewhere below the working folder.
        return std::nullopt;
    }
    return ensure_unique_path(normalize_path(target, flavour, cwd), flavour, cwd, exists);
}

// Climbs from `start_dir` and stops at the first folder that still holds something or cannot be
// removed. `stop_dir` itself is never removed, and a start outside it does nothing. With only b in
// a, b empty and other folders in ROOT, "/q/ROOT/a/b" loses b and a.
void prune_empty_dirs_upwards(const QString& start_dir, const QString& stop_dir, PathFlavour flavour,
                              const QString& cwd, MirrorFileSystem& fs) {
    QString current = normalize_path(start_dir, flavour, cwd);
    const QString stop = normalize_path(stop_dir, flavour, cwd);
    for (;;) {
        if (!is_subpath(current, stop, flavour, cwd) || current == stop)
            return;
        const MirrorFileSystem::EmptyFolderRemoval removal = fs.remove_if_empty(current);
        // A folder that no longer exists does not end the climb, as its parents may be empty too.
        if (removal != MirrorFileSystem::EmptyFolderRemoval::Removed &&
            removal != MirrorFileSystem::EmptyFolderRemoval::NotAFolder)
            return;
        current = parent_path(current, flavour);
    }
}

// The working directory is read at each call, so a relative path is resolved against the folder
// current at that moment.
QString ensure_unique_path(const QString& path) {
    return ensure_unique_path(path, host_path_flavour(), current_working_directory(), entry_exists);
}

QString get_partition_label(const QString& path) {
    return get_partition_label(path, host_path_flavour(), current_working_directory());
}

QString build_quarantine_target_path(const QString& source_path, const QString& quarantine_root) {
    return build_quarantine_target_path(source_path, quarantine_root, host_path_flavour(),
                                        current_working_directory(), host_mirror_file_system());
}

QString build_keep_target_path(const QString& source_path, const QString& target_root) {
    return build_keep_target_path(source_path, target_root, host_path_flavour(), current_working_directory(),
                                  host_mirror_file_system());
}

std::optional<QString> restore_target_from_quarantine_file(const QString& quarantine_file,
                                                           const QString& quarantine_root) {
    return restore_target_from_quarantine_file(quarantine_file, quarantine_root, host_path_flavour(),
                                               current_working_directory(), entry_exists);
}

void prune_empty_dirs_upwards(const QString& start_dir, const QString& stop_dir) {
    prune_empty_dirs_upwards(start_dir, stop_dir, host_path_flavour(), current_working_directory(),
                             host_mirror_file_system());
}

} // namespace lichtsieb
