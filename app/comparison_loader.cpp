#include "app/comparison_loader.h"

#include "catalogue/display_image.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <array>
#include <mutex>

namespace lichtsieb {

namespace {

// Levels are halved while the next one would still be at least this long on its longer side.
constexpr int SMALLEST_LEVEL_SIDE = 256;

// One thread per side; the pool outlives every loader, so closing the comparison never waits
// for a decode.
QThreadPool& comparison_pool() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

} // namespace

PictureLevels picture_levels(const QImage& image) {
    if (image.isNull())
        return {};
    // A layout the raster engine draws without converting on every paint.
    PictureLevels levels{image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32)};
    while (std::max(levels.back().width(), levels.back().height()) / 2 >= SMALLEST_LEVEL_SIDE) {
        const QImage& last = levels.back();
        levels.append(last.scaled(std::max(1, last.width() / 2), std::max(1, last.height() / 2),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return levels;
}

// Shared by the loader and its decodes: which request of each side is wanted, and whether the
// loader still lives to take a result.
struct ComparisonLoader::Channel {
    std::mutex mutex;
    ComparisonLoader* loader = nullptr;
    std::array<quint64, 2> wanted{};

    bool is_wanted(int side, quint64 ticket) {
        const std::lock_guard lock(mutex);
        return loader && wanted[size_t(side)] == ticket;
    }
};

ComparisonLoader::ComparisonLoader(QObject* parent)
    : QObject(parent)
    , channel_(std::make_shared<Channel>()) {
    channel_->loader = this;
}

ComparisonLoader::~ComparisonLoader() {
    // A result posted before this point is still queued for this object and goes with it.
    const std::lock_guard lock(channel_->mutex);
    channel_->loader = nullptr;
}

void ComparisonLoader::request(int side, const QString& path) {
    if (side < 0 || side > 1)
        return;
    quint64 ticket = 0;
    {
        const std::lock_guard lock(channel_->mutex);
        ticket = ++channel_->wanted[size_t(side)];
    }
    std::shared_ptr<Channel> channel = channel_;
    comparison_pool().start([channel, side, ticket, path] {
        if (!channel->is_wanted(side, ticket))
            return;
        PictureLevels levels = picture_levels(read_display_image(path));
        const std::lock_guard lock(channel->mutex);
        ComparisonLoader* loader = channel->loader;
        if (!loader || channel->wanted[size_t(side)] != ticket)
            return;
        QMetaObject::invokeMethod(
            loader,
            [loader, side, path, levels = std::move(levels)] { emit loader->loaded(side, path, levels); },
            Qt::QueuedConnection);
    });
}

} // namespace lichtsieb
