#include "app/results_column_widths.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace lichtsieb {

ResultsColumnWidths::ResultsColumnWidths(QTableView* table, QList<SharingColumn> sharing_columns,
                                         int sample_rows)
    : QObject(table)
    , table_(table)
    , sharing_columns_(std::move(sharing_columns))
    , sample_rows_(sample_rows) {
    QHeaderView* header = table_->horizontalHeader();
    // Every width is set here; the header neither stretches nor measures on its own, which would
    // read every row of a long list.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
}

void ResultsColumnWidths::fit() {
    QHeaderView* header = table_->horizontalHeader();
    // The header's text size depends on the style sheet that reaches it when it is polished.
    header->ensurePolished();
    header->setResizeContentsPrecision(sample_rows_);
    for (int column = 0; column < header->count(); ++column) {
        // Without rows this is the header's own width.
        if (!is_sharing(column))
            table_->resizeColumnToContents(column);
    }
    share_free_room();
}

bool ResultsColumnWidths::is_sharing(int column) const {
    return std::any_of(sharing_columns_.begin(), sharing_columns_.end(),
                       [column](const SharingColumn& sharing) { return sharing.column == column; });
}

void ResultsColumnWidths::share_free_room() {
    QHeaderView* header = table_->horizontalHeader();
    if (sharing_columns_.isEmpty() || header->count() == 0)
        return;
    int free = table_->viewport()->width();
    for (int column = 0; column < header->count(); ++column) {
        if (!is_sharing(column))
            free -= header->sectionSize(column);
    }
    QList<int> widths;
    int weights = 0;
    for (const SharingColumn& sharing : sharing_columns_) {
        widths << std::max(sharing.floor, header->sectionSizeHint(sharing.column));
        free -= widths.last();
        weights += sharing.weight;
    }
    // Beyond the floors the room is shared by weight, the last column taking what the rounding
    // leaves; without room the table scrolls sideways.
    const int extra = std::max(0, free);
    int given = 0;
    for (qsizetype i = 0; i < sharing_columns_.size(); ++i) {
        const int share = i == sharing_columns_.size() - 1
                              ? extra - given
                              : (weights > 0 ? extra * sharing_columns_[i].weight / weights : 0);
        given += share;
        widths[i] += share;
    }
    for (qsizetype i = 0; i < sharing_columns_.size(); ++i) {
        if (header->sectionSize(sharing_columns_[i].column) != widths[i])
            header->resizeSection(sharing_columns_[i].column, widths[i]);
    }
}

bool ResultsColumnWidths::eventFilter(QObject* watched, QEvent* event) {
    // The table is taken apart before this filter goes: only the stored viewport is compared.
    if (event->type() == QEvent::Resize && watched == viewport_)
        share_free_room();
    return QObject::eventFilter(watched, event);
}

} // namespace lichtsieb
