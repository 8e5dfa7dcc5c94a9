#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace lichtsieb {

// The desktop's shared thumbnail cache, as file managers keep it: one PNG per picture in
// $XDG_CACHE_HOME/thumbnails/normal (at most 128 px a side), named after the MD5 of the picture's
// file URI, with the URI and the picture's modification time in the text chunks "Thumb::URI" and
// "Thumb::MTime". An entry counts only while both still match the file.

// Side of the pictures in the "normal" folder.
inline constexpr int NORMAL_THUMBNAIL_SIDE = 128;

// "file://" and the absolute path's bytes, percent-encoded except for letters, digits and
// "-_.!~*'()/&=:@+$,", as the desktop's file managers write it.
QString thumbnail_file_uri(const QString& absolute_path);

// Name of the entry for `uri`: 32 lower-case hex digits of its MD5 and ".png".
QString thumbnail_entry_name(const QString& uri);

// $XDG_CACHE_HOME/thumbnails/normal; ~/.cache when the variable is unset or not absolute.
QString default_thumbnail_folder();

// What became of one picture's thumbnail.
struct ThumbnailResult {
    QImage image;            // null when the file cannot be read as a picture
    bool from_cache = false; // a current entry was read
    QString cache_error;     // the missing entry could not be written (the picture is still there)
};

class ThumbnailCache {
public:
    explicit ThumbnailCache(QString folder = default_thumbnail_folder());

    const QString& folder() const { return folder_; }
    QString entry_path(const QString& uri) const;

    // The picture of the file at the absolute `path`, fitted within `side` × `side`: from its
    // entry when that is current, else decoded and the entry written. Pictures inside the cache's
    // own folders get no entry.
    ThumbnailResult thumbnail(const QString& path, int side) const;

    // The entry's picture when it belongs to `uri` and says `mtime_seconds`; absent otherwise,
    // and for anything that is no small, whole PNG.
    std::optional<QImage> read_entry(const QString& uri, qint64 mtime_seconds) const;
    // Writes the entry for `uri` (the picture fitted into the folder's side) through a private
    // file beside it that is renamed into place, so that a reader never sees half an entry. The
    // folders are made private where they are new. False with a German text in `error`.
    bool write_entry(const QString& uri, qint64 mtime_seconds, const QImage& picture, QString* error) const;

private:
    QString folder_;
};

} // namespace lichtsieb
