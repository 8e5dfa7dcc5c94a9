#include "app/results_model.h"

#include "app/thumbnail_loader.h"

#include "platform/native_names.h"
#include "review/background_release.h"

#include <QIcon>

#include <QBrush>
#include <QColor>
#include <QFont>

#include <utility>

namespace lichtsieb {

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent) {}

const QStringList& ResultsModel::headers() {
    return table_headers();
}

void ResultsModel::start(const GroupList& groups, bool similar_view, int threshold, const KeepPlaces& places,
                         bool orientations) {
    beginResetModel();
    // The old rows may hold the last share of a million records.
    release_in_background(std::exchange(plan_, RowPlan(groups, similar_view, threshold, places, orientations)));
    endResetModel();
}

void ResultsModel::clear() {
    start(GroupList(), plan_.similar_view(), plan_.threshold());
}

int ResultsModel::append_rows(int count) {
    const int first = plan_.prepared_rows();
    const int last = std::min(plan_.total_rows(), first + std::max(count, 0)) - 1;
    if (last < first)
        return 0;
    beginInsertRows(QModelIndex(), first, last);
    plan_.prepare_rows(last - first + 1);
    endInsertRows();
    return last - first + 1;
}

void ResultsModel::apply_preset_ticks() {
    plan_.apply_preset_ticks();
    if (plan_.prepared_rows() > 0)
        emit dataChanged(index(0, TICK_COLUMN), index(plan_.prepared_rows() - 1, TICK_COLUMN),
                         {Qt::CheckStateRole});
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : plan_.prepared_rows();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= plan_.prepared_rows())
        return QVariant();
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::FontRole)
        return group_look(index, role);
    if (index.column() == TICK_COLUMN) {
        if (role == Qt::CheckStateRole)
            return plan_.is_checked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    // The row keeps the path that reaches the file; a name byte that is no UTF-8 shows as U+FFFD.
    // Any text cell may be shortened when its column gives way; its tool tip holds it whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return displayable_path(table_column(index.column()).text({plan_, index.row()}));
    if (role == Qt::DecorationRole && index.column() == FILE_NAME_COLUMN)
        return thumbnail_decoration(index.row());
    return QVariant();
}

QVariant ResultsModel::group_look(const QModelIndex& index, int role) const {
    const int row = index.row();
    // The rows of a group share a band, the bands alternating per group; the kept file, first in
    // its group, is green with its "Ja" in bold, so it is found by its text as well as its colour.
    const bool kept = plan_.is_keep(row);
    switch (role) {
    case Qt::BackgroundRole:
        if (kept)
            return QBrush(QColor(0xE3, 0xF4, 0xE8));
        return QBrush(plan_.group_of_row(row) % 2 == 0 ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xEC, 0xF1, 0xF7));
    case Qt::ForegroundRole:
        if (kept && index.column() == KEEP_COLUMN)
            return QBrush(QColor(0x16, 0x65, 0x34));
        return QVariant();
    case Qt::FontRole:
        if (kept && index.column() == KEEP_COLUMN) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ResultsModel::thumbnail_decoration(int row) const {
    if (!thumbnails_)
        return QVariant();
    // Only what is ready: the rows to decode are chosen by what the table shows, not by the
    // cells the view happens to ask for.
    ThumbnailLoader::State state = ThumbnailLoader::State::Absent;
    const QPixmap picture = thumbnails_->picture(plan_.record(row).path, &state);
    switch (state) {
    case ThumbnailLoader::State::Ready:
        return QIcon(picture);
    case ThumbnailLoader::State::Unreadable:
        return QIcon(thumbnails_->placeholder());
    case ThumbnailLoader::State::Absent:
        break;
    }
    return QIcon(thumbnails_->blank());
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != TICK_COLUMN || role != Qt::CheckStateRole ||
        index.row() >= plan_.prepared_rows())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    if (checked == plan_.is_checked(index.row()))
        return true;
    if (!plan_.set_checked(index.row(), checked))
        return false;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == TICK_COLUMN && index.row() < plan_.prepared_rows() &&
        !plan_.is_same_file_as_keep(index.row()) && !plan_.is_protected(index.row()))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMN_COUNT)
        return headers().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace lichtsieb
