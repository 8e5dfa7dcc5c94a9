#pragma once

#include "catalogue/thumbnail_cache.h"
#include "catalogue/work_pool.h"
#include "review/lru_cache.h"

#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QStringList>

namespace lichtsieb {

// The thumbnails of the results table: decoded off the GUI thread, through the desktop's
// thumbnail cache, for the paths asked for and no others, and kept as pixmaps in a cache of
// bounded size. Pictures of the last wish that have not started when a new wish comes are dropped.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // Some 2300 pictures of 72 × 72: more than the rows of the largest screen and the screens
    // around it that are asked for.
    static constexpr qint64 DEFAULT_MEMORY_BYTES = qint64(48) * 1024 * 1024;

    explicit ThumbnailLoader(ThumbnailCache cache = ThumbnailCache(),
                             qint64 memory_bytes = DEFAULT_MEMORY_BYTES, QObject* parent = nullptr);
    // Waits for the decodes that have started.
    ~ThumbnailLoader() override;

    // Side of the pictures handed out, in device pixels; a change forgets those of the old side.
    void set_side(int side);
    int side() const { return side_; }

    enum class State { Absent, Ready, Unreadable };
    // The picture of `path` (now the most recently used) when it is ready; a null pixmap otherwise.
    QPixmap picture(const QString& path, State* state = nullptr);

    // The paths whose pictures are wanted now, the most urgent first.
    void set_wanted(const QStringList& paths);
    bool busy() const { return running_ > 0 || !queue_.isEmpty(); }

    // What a file that cannot be read as a picture shows: a neutral frame of the side.
    QPixmap placeholder() const { return placeholder_; }
    // What a row shows while its picture is made: nothing, in the picture's room.
    QPixmap blank() const { return blank_; }

    qint64 memory_used() const { return pictures_.cost(); }
    qint64 memory_bound() const { return pictures_.capacity(); }

signals:
    // The decoding of `path` began (the loader asks for no other decodes than these).
    void decode_started(const QString& path);
    void ready(const QString& path);
    // Entries of the desktop's cache cannot be written; said once.
    void cache_unwritable(const QString& message);

private:
    void start_next();
    void finish(const QString& path, int side, const ThumbnailResult& result);

    ThumbnailCache cache_;
    LruCache<QString, QPixmap> pictures_; // a null pixmap: the file cannot be read
    QStringList queue_;
    QSet<QString> in_flight_;
    int running_ = 0;
    int side_ = 0;
    bool cache_failure_told_ = false;
    QPixmap placeholder_;
    QPixmap blank_;
    WorkPool pool_; // last: ends the decodes before anything they report to goes
};

} // namespace lichtsieb
