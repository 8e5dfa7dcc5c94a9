/*
 * Keeps the loader's wish list in step with what the results table shows. Scrolling, model changes
 * and the viewport's resize and show events start one zero-interval timer, whose timeout works out
 * the picture side and the paths to ask for. Arriving pictures go the other way: the loader's
 * signal repaints the file name column. The feed is the table's child and is deleted with it.
 */
#include "app/thumbnail_feed.h"

#include "app/app_globals.h"
#include "app/results_model.h"
#include "app/thumbnail_loader.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace lichtsieb {

namespace {

// Room left between a picture and the row's edges.
constexpr int ROW_MARGIN = 4;
constexpr int SMALLEST_SIDE = 16;

} // namespace

ThumbnailFeed::ThumbnailFeed(QTableView* table, ResultsModel* model, ThumbnailLoader* loader)
    : QObject(table)
    , table_(table)
    , model_(model)
    , loader_(loader) {
    setObjectName(QStringLiteral("thumbnail_feed"));
    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(0);
    connect(&refresh_timer_, &QTimer::timeout, this, &ThumbnailFeed::refresh);
    // Not restarted while it waits: changes coming every turn (a held key) must not put it off.
    const auto schedule = [this] {
        if (!refresh_timer_.isActive())
            refresh_timer_.start();
    };
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, schedule);
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this, schedule);
    connect(model_, &QAbstractItemModel::rowsInserted, this, schedule);
    connect(model_, &QAbstractItemModel::modelReset, this, schedule);
    connect(model_, &QAbstractItemModel::layoutChanged, this, schedule);
    connect(loader_, &ThumbnailLoader::ready, this, &ThumbnailFeed::redraw_column);
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
    model_->set_thumbnails(loader_);
    // Covers rows the model already holds, for which none of the signals above need come.
    schedule();
}

bool ThumbnailFeed::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == viewport_ &&
        !refresh_timer_.isActive())
        refresh_timer_.start();
    return QObject::eventFilter(watched, event);
}

void ThumbnailFeed::refresh() {
    const int rows = model_->rowCount();
    // The picture fills the row's height (the table's row height is set elsewhere), at most the
    // thumbnail size.
    const int row_height = table_->verticalHeader()->defaultSectionSize();
    // A row height of 12 leaves 8, which is raised to 16; a height of 40 gives 36 if
    // THUMBNAIL_SIZE allows it.
    const int side = std::clamp(row_height - ROW_MARGIN, SMALLEST_SIDE, THUMBNAIL_SIZE);
    if (table_->iconSize() != QSize(side, side))
        table_->setIconSize(QSize(side, side));
    // The icon size is in logical pixels, the loader's side in device pixels: 36 at a ratio of 1.5
    // makes 54. This goes before set_wanted, because a changed side empties the loader's pictures
    // and the wish is checked against what is left.
    loader_->set_side(qRound(side * table_->devicePixelRatioF()));
    if (rows == 0) {
        loader_->set_wanted({});
        return;
    }
    int first = table_->rowAt(0);
    if (first < 0)
        first = 0;
    // No row is found here when the rows end above the bottom edge; the estimate is then cut to
    // the last row.
    int last = table_->rowAt(table_->viewport()->height() - 1);
    if (last < 0)
        last =
            std::min(rows - 1, first + std::max(table_->viewport()->height() / std::max(row_height, 1), 1));
    const int screen = last - first + 1;
    QStringList wanted;
    const auto want = [&](int row) { wanted.append(model_->plan().record(row).path); };
    for (int row = first; row <= last; ++row)
        want(row);
    // With rows 100 to 109 shown a screen is 10 rows, so 110 to 129 follow, then 99 down to 90:
    // the nearest come first on either side.
    for (int row = last + 1; row < std::min(rows, last + 1 + SCREENS_BELOW * screen); ++row)
        want(row);
    for (int row = first - 1; row >= std::max(0, first - SCREENS_ABOVE * screen); --row)
        want(row);
    loader_->set_wanted(wanted);
}

void ThumbnailFeed::redraw_column() {
    const int x = table_->columnViewportPosition(ResultsModel::FILE_NAME_COLUMN);
    table_->viewport()->update(
        QRect(x, 0, table_->columnWidth(ResultsModel::FILE_NAME_COLUMN), table_->viewport()->height()));
}

} // namespace lichtsieb
