#pragma once

#include "catalogue/folder_relations.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

namespace lichtsieb {

// Lower-case file-name extensions that count as images.
inline constexpr std::array<std::u16string_view, 10> SUPPORTED_EXTENSIONS{
    u".bmp", u".gif", u".jpg", u".jpeg", u".png", u".tif", u".tiff", u".webp", u".heic", u".heif",
};

// The part of a file name from its last dot to the end, as long as that dot is neither the
// first nor the last character; absent otherwise (".jpg", "a.", "README").
std::optional<QStringView> file_name_extension(QStringView name);
bool has_supported_extension(QStringView name);

// The image files under the scan folders, produced one at a time: each folder's own files before
// its subfolders, everything in the file system's order, excluded subtrees never listed, however
// the excluded folders are spelt (through a link, a bind mount or as written). The
// sequence ends early, for good, as soon as it sees `stop_requested` at one of its check points
// (before each scan folder, at each folder reached, before each file name).
class ImageFileIterator {
public:
    ImageFileIterator(QStringList folders, QStringList exclude_folders,
                      const std::atomic<bool>& stop_requested);

    // The next normalised file path, or absent when the sequence has ended.
    std::optional<QString> next();

private:
    struct Frame {
        QString path;
        QStringList files;
        QStringList folders;
        qsizetype next_file = 0;
        qsizetype next_folder = 0;
    };

    bool stop() const { return stop_requested_.load(std::memory_order_relaxed); }
    // Returns false when the stop flag ended the sequence.
    bool enter_folder(const QString& path);

    QStringList folders_;
    QStringList exclude_folders_;
    ExcludedFolders excluded_;
    const std::atomic<bool>& stop_requested_;
    qsizetype next_scan_folder_ = 0;
    std::vector<Frame> stack_;
    bool ended_ = false;
};

ImageFileIterator iter_image_files(const QStringList& folders, const QStringList& exclude_folders,
                                   const std::atomic<bool>& stop_requested);

} // namespace lichtsieb
