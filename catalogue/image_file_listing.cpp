#include "catalogue/image_file_listing.h"

#include "catalogue/paths.h"
#include "platform/desktop_services.h"
#include "platform/directory_listing.h"
#include "platform/freedesktop_trash.h"

#include <utility>

namespace lichtsieb {

std::optional<QStringView> file_name_extension(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot);
}

bool has_supported_extension(QStringView name) {
    const std::optional<QStringView> extension = file_name_extension(name);
    // No supported extension is longer than five characters; this spares the lower-casing of
    // most other names.
    if (!extension || extension->size() > 5)
        return false;
    const QString lower = extension->toString().toLower();
    for (const std::u16string_view supported : SUPPORTED_EXTENSIONS) {
        if (QStringView(supported) == lower)
            return true;
    }
    return false;
}

namespace {

// The user's folders to leave out and the home trash: what lies in the trash was thrown away, and
// a scan that listed it would offer a trashed copy as the file to keep.
QStringList with_home_trash(QStringList folders) {
    folders.append(normalize_path(home_trash_folder()));
    return folders;
}

} // namespace

ImageFileIterator::ImageFileIterator(QStringList folders, QStringList exclude_folders,
                                     const std::atomic<bool>& stop_requested)
    : folders_(std::move(folders))
    , exclude_folders_(std::move(exclude_folders))
    , excluded_(with_home_trash(exclude_folders_))
    , stop_requested_(stop_requested) {}

bool ImageFileIterator::enter_folder(const QString& path) {
    if (stop())
        return false;
    const QString folder = normalize_path(path);
    if (is_path_excluded(folder, exclude_folders_))
        return true;
    std::optional<DirectoryEntries> entries = list_directory(folder);
    if (!entries || excluded_.is_excluded(entries->identity))
        return true;
    Frame frame;
    frame.path = folder;
    frame.files = std::move(entries->files);
    for (const QString& name : std::as_const(entries->folders)) {
        // A volume's trash, like the home trash, holds what was thrown away.
        if (!is_volume_trash_name(name) &&
            (exclude_folders_.isEmpty() || !is_path_excluded(join_path(folder, name), exclude_folders_)))
            frame.folders.append(name);
    }
    stack_.push_back(std::move(frame));
    return true;
}

std::optional<QString> ImageFileIterator::next() {
    while (!ended_) {
        if (stack_.empty()) {
            if (next_scan_folder_ >= folders_.size() || stop()) {
                ended_ = true;
                break;
            }
            const QString& scan_folder = folders_[next_scan_folder_++];
            if (excluded_.holds(scan_folder))
                continue;
            if (!enter_folder(scan_folder))
                ended_ = true;
            continue;
        }

        Frame& frame = stack_.back();
        if (frame.next_file < frame.files.size()) {
            if (stop()) {
                ended_ = true;
                break;
            }
            const QString& name = frame.files[frame.next_file++];
            // A listed name holds no separator and is never "." or "..", so joining it to the
            // normalised folder path gives a normalised path.
            if (has_supported_extension(name))
                return join_path(frame.path, name);
            continue;
        }
        if (frame.next_folder < frame.folders.size()) {
            const QString sub = join_path(frame.path, frame.folders[frame.next_folder++]);
            // enter_folder may grow the stack; `frame` is not used after this.
            if (!enter_folder(sub))
                ended_ = true;
            continue;
        }
        stack_.pop_back();
    }
    stack_.clear();
    return std::nullopt;
}

ImageFileIterator iter_image_files(const QStringList& folders, const QStringList& exclude_folders,
                                   const std::atomic<bool>& stop_requested) {
    return ImageFileIterator(folders, exclude_folders, stop_requested);
}

} // namespace lichtsieb
