/*
 * Turns a list of wanted paths into pixmaps held in a bounded cache. A wish refills the queue,
 * start_next hands paths to the pool while fewer than DECODE_THREADS decodes run, and each pool
 * task posts its result back to the loader's thread, where finish records it and starts the next.
 * The tasks work on copies and never touch the queue, the counters or the pictures, so these need
 * no lock.
 */
#include "app/thumbnail_loader.h"

#include "app/app_globals.h"

#include <QPainter>

#include <utility>

namespace lichtsieb {

namespace {

// Two decodes at a time: enough to keep pace with scrolling, and they leave a running scan its cores.
constexpr int DECODE_THREADS = 2;
// What an entry for a file that cannot be read is counted at.
constexpr qint64 UNREADABLE_COST = 64;

QPixmap neutral_frame(int side) {
    QPixmap frame(side, side);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xCB, 0xD5, 0xE1), 1));
    painter.setBrush(QColor(0xF1, 0xF5, 0xF9));
    // A side of 60 gives an inset of 5, a frame 50 wide and corners of radius 6.
    const qreal inset = side / 12.0;
    painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side / 10.0,
                            side / 10.0);
    return frame;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, qint64 memory_bytes, QObject* parent)
    : QObject(parent)
    , cache_(std::move(cache))
    , pictures_(memory_bytes)
    , pool_(DECODE_THREADS) {
    set_side(THUMBNAIL_SIZE);
}

ThumbnailLoader::~ThumbnailLoader() = default;

void ThumbnailLoader::set_side(int side) {
    side = std::max(side, 1);
    if (side == side_)
        return;
    side_ = side;
    pictures_.clear();
    placeholder_ = neutral_frame(side);
    blank_ = QPixmap(side, side);
    blank_.fill(Qt::transparent);
}

QPixmap ThumbnailLoader::picture(const QString& path, State* state) {
    const QPixmap* found = pictures_.find(path);
    // A stored null pixmap means the file was tried without success; while that entry lasts,
    // set_wanted does not queue the path again.
    if (state)
        *state = !found ? State::Absent : found->isNull() ? State::Unreadable : State::Ready;
    return found ? *found : QPixmap();
}

void ThumbnailLoader::set_wanted(const QStringList& paths) {
    queue_.clear();
    for (const QString& path : paths) {
        if (!path.isEmpty() && !pictures_.contains(path) && !in_flight_.contains(path))
            queue_.append(path);
    }
    start_next();
}

void ThumbnailLoader::start_next() {
    while (running_ < DECODE_THREADS && !queue_.isEmpty()) {
        const QString path = queue_.takeFirst();
        // A wish may name a path twice; the second is passed over here once the first is under way
        // or done.
        if (pictures_.contains(path) || in_flight_.contains(path))
            continue;
        in_flight_.insert(path);
        ++running_;
        emit decode_started(path);
        pool_.start([this, cache = cache_, path, side = side_] {
            ThumbnailResult result;
            // A picture that cannot be made shows the neutral frame, whatever went wrong.
            try {
                result = cache.thumbnail(path, side);
            } catch (const std::exception&) {
                result = ThumbnailResult();
            }
            QMetaObject::invokeMethod(
                this, [this, path, side, result = std::move(result)] { finish(path, side, result); },
                Qt::QueuedConnection);
        });
    }
}

void ThumbnailLoader::finish(const QString& path, int side, const ThumbnailResult& result) {
    in_flight_.remove(path);
    --running_;
    if (!result.cache_error.isEmpty() && !cache_failure_told_) {
        cache_failure_told_ = true;
        emit cache_unwritable(result.cache_error);
    }
    if (side == side_) {
        QPixmap pixmap = result.image.isNull() ? QPixmap() : QPixmap::fromImage(result.image);
        // A 64 by 64 pixmap of 32 bits counts as 64 * 64 * 4 = 16384 bytes.
        const qint64 cost = pixmap.isNull()
                                ? UNREADABLE_COST
                                : qint64(pixmap.width()) * pixmap.height() * std::max(pixmap.depth() / 8, 1);
        pictures_.insert(path, std::move(pixmap), cost);
        // Sent after the insert, so that a receiver calling picture() can find the result.
        emit ready(path);
    }
    start_next();
}

} // namespace lichtsieb
