/*
 * Serves thumbnails from a folder of PNG entries and fills that folder as pictures are decoded. A
 * request turns the path into a URI, the URI into an entry name, and accepts the entry found there
 * when its stored URI and whole-second modification time match. Otherwise the picture is decoded,
 * fitted for the caller and, if the file stayed unchanged meanwhile, written as a new entry. A
 * failed write is reported beside the picture and does not cost the caller the image.
 */
#include "catalogue/thumbnail_cache.h"

#include "catalogue/app_constants.h"
#include "catalogue/decode_memory_budget.h"
#include "catalogue/image_file.h"
#include "platform/file_status.h"
#include "platform/read_only_file.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <string_view>
#include <utility>

namespace lichtsieb {

namespace {

constexpr char URI_KEY[] = "Thumb::URI";
constexpr char MTIME_KEY[] = "Thumb::MTime";

// An entry of the normal folder holds 128 × 128 pixels at most, a few dozen kilobytes; anything
// much larger was not written as an entry and is not read.
constexpr qint64 MAX_ENTRY_BYTES = 1024 * 1024;
// Twice the normal side, 256 pixels, leaves room for somewhat larger entries while still bounding
// what gets decoded.
constexpr int MAX_ENTRY_SIDE = 2 * NORMAL_THUMBNAIL_SIDE;

bool unescaped_in_uri(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-_.!~*'()/&=:@+$,").find(char(c)) != std::string_view::npos;
}

// Rounds down for times before 1970 too, where plain integer division would round towards zero:
// 1.5 s gives 1, -1.5 s gives -2. Reading and writing an entry must use the same rounding, or the
// entry would never match.
qint64 whole_seconds(qint64 nanoseconds) {
    constexpr qint64 PER_SECOND = 1000000000;
    return nanoseconds >= 0 ? nanoseconds / PER_SECOND : -((-nanoseconds + PER_SECOND - 1) / PER_SECOND);
}

// Shrinks only, keeping the proportions: 4000 × 3000 with side 128 becomes 128 × 96, while a 90 ×
// 60 picture comes back as it is. A null image passes through.
QImage fitted(const QImage& image, int side) {
    if (image.isNull() || std::max(image.width(), image.height()) <= side)
        return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Makes `folder` private when this call creates it; an existing folder keeps what its owner chose.
bool make_private_folder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return true;
    // mkdir also fails when another process created the folder since the check above, so its
    // presence is tested again before giving up.
    if (!QDir().mkdir(folder))
        return QFileInfo(folder).isDir();
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::optional<QByteArray> read_small_file(const QString& path, qint64 limit) {
    QFile file;
    if (!open_read_only(file, path))
        return std::nullopt;
    // Asking for one byte more than the limit reveals an oversized file without reading all of it.
    // An empty file counts as absent, like one that cannot be opened.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.isEmpty() || bytes.size() > limit || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

QString thumbnail_file_uri(const QString& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QString uri = QStringLiteral("file://");
    for (const char byte : QFile::encodeName(absolute_path)) {
        // The unsigned value keeps the shift below within 0..15; a negative char would index
        // outside `hex`. In a UTF-8 name, "ä" is the bytes C3 A4 and becomes "%C3%A4". A percent
        // sign is itself escaped, to "%25".
        const auto c = static_cast<unsigned char>(byte);
        if (unescaped_in_uri(c)) {
            uri += QLatin1Char(char(c));
        } else {
            uri += QLatin1Char('%');
            uri += QLatin1Char(hex[c >> 4]);
            uri += QLatin1Char(hex[c & 0xF]);
        }
    }
    return uri;
}

QString thumbnail_entry_name(const QString& uri) {
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

QString default_thumbnail_folder() {
    QString cache_home = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache_home))
        cache_home = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache_home + QStringLiteral("/thumbnails/normal"));
}

ThumbnailCache::ThumbnailCache(QString folder)
    : folder_(QDir::cleanPath(std::move(folder))) {}

QString ThumbnailCache::entry_path(const QString& uri) const {
    return folder_ + u'/' + thumbnail_entry_name(uri);
}

std::optional<QImage> ThumbnailCache::read_entry(const QString& uri, qint64 mtime_seconds) const {
    const std::optional<QByteArray> bytes = read_small_file(entry_path(uri), MAX_ENTRY_BYTES);
    if (!bytes)
        return std::nullopt;
    // Our own opening checks the chunks' lengths before libpng allocates for them.
    const std::unique_ptr<ImageFile> file = ImageFile::open_bytes(*bytes);
    if (!file || file->format() != ImageFormat::Png)
        return std::nullopt;
    const QSize header = file->header_size();
    // The size is judged from the header, before decode() has to produce any pixels.
    if (!header.isValid() || header.isEmpty() || header.width() > MAX_ENTRY_SIDE ||
        header.height() > MAX_ENTRY_SIDE)
        return std::nullopt;
    QImage image = file->decode();
    // The file name is just a hash of the URI, so the URI stored inside is what ties the entry to
    // this picture.
    if (image.isNull() || image.text(QLatin1String(URI_KEY)) != uri)
        return std::nullopt;
    bool number = false;
    const qint64 stored_mtime = image.text(QLatin1String(MTIME_KEY)).trimmed().toLongLong(&number);
    // A missing or non-numeric time makes the entry stale, just like a different one.
    if (!number || stored_mtime != mtime_seconds)
        return std::nullopt;
    return image;
}

bool ThumbnailCache::write_entry(const QString& uri, qint64 mtime_seconds, const QImage& picture,
                                 QString* error) const {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder_), reason);
        return false;
    };
    if (picture.isNull())
        return fail(QStringLiteral("kein Bild"));
    // For /home/u/.cache/thumbnails/normal, mkpath creates /home/u/.cache with default
    // permissions, then "thumbnails" and "normal" are made one at a time, parent first, because
    // mkdir creates a single level and each new one must be made private.
    const QString thumbnails = QFileInfo(folder_).path();
    if (!QDir().mkpath(QFileInfo(thumbnails).path()) || !make_private_folder(thumbnails) ||
        !make_private_folder(folder_))
        return fail(QStringLiteral("Ordner kann nicht angelegt werden"));
    // The image shares its pixels with `picture` until setText detaches it, so the caller's
    // picture gets no text chunks.
    QImage entry = fitted(picture, NORMAL_THUMBNAIL_SIDE);
    entry.setText(QLatin1String(URI_KEY), uri);
    entry.setText(QLatin1String(MTIME_KEY), QString::number(mtime_seconds));
    entry.setText(QStringLiteral("Software"), QLatin1String(APP_NAME));
    QSaveFile file(entry_path(uri));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The picture tells what the user looked at: only the user may read it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(entry)) {
        // Nothing has reached the final name yet; cancelling drops the temporary file and leaves
        // an earlier entry untouched.
        file.cancelWriting();
        return fail(writer.errorString());
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

ThumbnailResult ThumbnailCache::thumbnail(const QString& path, int side) const {
    ThumbnailResult result;
    // Taken before the picture is opened, as the reference for the comparison after decoding.
    const std::optional<FileStatus> before = read_file_status(path);
    if (!before || !before->is_regular_file || side <= 0)
        return result;
    const QString uri = thumbnail_file_uri(path);
    const qint64 mtime = whole_seconds(before->mtime_ns);
    if (std::optional<QImage> cached = read_entry(uri, mtime)) {
        result.image = fitted(*cached, side);
        result.from_cache = true;
        return result;
    }
    const std::unique_ptr<ImageFile> file = ImageFile::open(path);
    if (!file)
        return result;
    // Declared outside the block so that the reservation ends right after decoding and is not held
    // while the picture is scaled and the entry written.
    QImage picture;
    {
        const DecodeMemoryBudget::Reservation reservation =
            DecodeMemoryBudget::shared().acquire(file->full_frame_decode_bytes());
        picture = file->decode_within(NORMAL_THUMBNAIL_SIDE);
    }
    if (picture.isNull())
        return result;
    result.image = fitted(picture, side);
    // Compares with the parent of the folder, so pictures in sibling folders of "normal" are left
    // out as well. The added slash keeps a neighbour such as "thumbnails-old" from matching.
    if (path.startsWith(QFileInfo(folder_).path() + u'/'))
        return result;
    // A file that changed while it was read would get an entry with the old time for new pixels.
    const std::optional<FileStatus> after = read_file_status(path);
    // Compares full nanoseconds and the size, which catches changes within one second that the
    // entry's own time could not show.
    if (!after || after->mtime_ns != before->mtime_ns || after->size != before->size)
        return result;
    write_entry(uri, mtime, picture, &result.cache_error);
    return result;
}

} // namespace lichtsieb
