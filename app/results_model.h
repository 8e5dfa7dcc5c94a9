#pragma once

#include "review/result_columns.h"
#include "review/row_plan.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace lichtsieb {

// The results table's model: the rows of one view and their ticks. Rows become visible in batches
// (append_rows) while the rest wait, prepared on demand; cells are read-only, the tick cell is
// user-checkable except on a row that is the same file as the one kept.
class ThumbnailLoader;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The columns are those of RESULT_COLUMNS that have a header, in its order.
    static constexpr int TICK_COLUMN = table_column_of(ResultField::tick);
    static constexpr int FILE_NAME_COLUMN = table_column_of(ResultField::file_name);
    static constexpr int PATH_COLUMN = table_column_of(ResultField::path);
    static constexpr int REASON_COLUMN = table_column_of(ResultField::reason);
    static constexpr int KEEP_COLUMN = table_column_of(ResultField::keep);
    static constexpr int COLUMN_COUNT = table_column_count();

    explicit ResultsModel(QObject* parent = nullptr);

    static const QStringList& headers();

    // A new view: no row shown, all of them pending. `orientations`: the similar groups were found
    // with turned and mirrored copies.
    void start(const GroupList& groups, bool similar_view, int threshold, const KeepPlaces& places = {},
               bool orientations = false);
    // No rows, none pending.
    void clear();
    // Shows up to `count` further rows; returns how many.
    int append_rows(int count);
    int pending_rows() const { return plan_.total_rows() - plan_.prepared_rows(); }
    int total_rows() const { return plan_.total_rows(); }
    bool similar_view() const { return plan_.similar_view(); }

    // Shown rows only.
    RowPayload payload(int row) const { return plan_.payload(row); }
    bool is_checked(int row) const { return plan_.is_checked(row); }
    QStringList checked_paths() const { return plan_.checked_paths(); }
    // The rows and their ticks; a copy is cheap and can be read on another thread.
    const RowPlan& plan() const { return plan_; }
    // Where the "Vorschau" cells take their pictures from; none: the cells show only the name.
    void set_thumbnails(ThumbnailLoader* thumbnails) { thumbnails_ = thumbnails; }

    // Every shown row back to the preset of its view, in place.
    void apply_preset_ticks();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant thumbnail_decoration(int row) const;
    // Background, text colour and font: the group's band and the kept file's mark.
    QVariant group_look(const QModelIndex& index, int role) const;

    RowPlan plan_;
    ThumbnailLoader* thumbnails_ = nullptr;
};

} // namespace lichtsieb
