#include "app/results_column_widths.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace lichtsieb {

ResultsColumnWidths::ResultsColumnWidths(QTableView* table, QList<int> sharing_columns, int sample_rows)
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
        if (!sharing_columns_.contains(column))
            table_->resizeColumnToContents(column);
    }
    share_free_room();
}

void ResultsColumnWidths::share_free_room() {
    QHeaderView* header = table_->horizontalHeader();
    if (sharing_columns_.isEmpty() || header->count() == 0)
        return;
    int free = table_->viewport()->width();
    for (int column = 0; column < header->count(); ++column) {
        if (!sharing_columns_.contains(column))
            free -= header->sectionSize(column);
    }
    const int count = static_cast<int>(sharing_columns_.size());
    int left = std::max(0, free);
    for (int i = 0; i < count; ++i) {
        const int column = sharing_columns_[i];
        const int share = i == count - 1 ? left : left / (count - i);
        const int width = std::max(share, header->sectionSizeHint(column));
        left = std::max(0, left - width);
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
}

bool ResultsColumnWidths::eventFilter(QObject* watched, QEvent* event) {
    // The table is taken apart before this filter goes: only the stored viewport is compared.
    if (event->type() == QEvent::Resize && watched == viewport_)
        share_free_room();
    return QObject::eventFilter(watched, event);
}

} // namespace lichtsieb
