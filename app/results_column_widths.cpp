#include "app/results_column_widths.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace lichtsieb {

SharedWidths share_free_widths(int free, const ColumnWant& path, const ColumnWant& reason,
                               const QList<ColumnWant>& yielding) {
    SharedWidths widths;
    const int reason_wanted = std::clamp(reason.wanted, reason.least, std::max(reason.least, REASON_WIDEST));
    int yielding_wanted = 0;
    int yielding_least = 0;
    for (const ColumnWant& want : yielding) {
        yielding_wanted += std::max(want.wanted, want.least);
        yielding_least += want.least;
    }
    const int path_least = std::max(path.least, PATH_READABLE_WIDTH);
    // Enough for all: the path takes the rest.
    if (free - reason_wanted - yielding_wanted >= path_least) {
        widths.path = free - reason_wanted - yielding_wanted;
        widths.reason = reason_wanted;
        for (const ColumnWant& want : yielding)
            widths.yielding << std::max(want.wanted, want.least);
        return widths;
    }
    widths.path = path_least;
    const int room = free - path_least - reason_wanted;
    if (room >= yielding_least) {
        // Each yielding column gives the same share of what it could give.
        const int could_give = yielding_wanted - yielding_least;
        const int given = yielding_wanted - room;
        int handed = 0;
        for (qsizetype i = 0; i < yielding.size(); ++i) {
            const int spare = std::max(yielding[i].wanted, yielding[i].least) - yielding[i].least;
            const int gives = i == yielding.size() - 1
                                  ? given - handed
                                  : (could_give > 0 ? int(qint64(spare) * given / could_give) : 0);
            handed += gives;
            widths.yielding << yielding[i].least + spare - gives;
        }
        widths.reason = reason_wanted;
        return widths;
    }
    for (const ColumnWant& want : yielding)
        widths.yielding << want.least;
    widths.reason = std::max(reason.least, free - path_least - yielding_least);
    return widths;
}

ResultsColumnWidths::ResultsColumnWidths(QTableView* table, int path_column, int reason_column,
                                         QList<int> yielding_columns, int sample_rows, int decorated_column)
    : QObject(table)
    , table_(table)
    , path_column_(path_column)
    , reason_column_(reason_column)
    , yielding_columns_(std::move(yielding_columns))
    , sample_rows_(sample_rows)
    , decorated_column_(decorated_column) {
    QHeaderView* header = table_->horizontalHeader();
    // Every width is set here or by the user's drag; the header neither stretches nor measures on
    // its own, which would read every row of a long list.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (!sizing_)
            user_sized_.insert(column);
    });
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
}

void ResultsColumnWidths::resize_section(int column, int width) {
    QHeaderView* header = table_->horizontalHeader();
    if (header->sectionSize(column) == width)
        return;
    sizing_ = true;
    header->resizeSection(column, width);
    sizing_ = false;
}

int ResultsColumnWidths::content_width(int column) const {
    // The widest cell of the rows in view and the sample below them, or the header's.
    return std::max(static_cast<const QAbstractItemView*>(table_)->sizeHintForColumn(column),
                    table_->horizontalHeader()->sectionSizeHint(column));
}

bool ResultsColumnWidths::is_shared(int column) const {
    return column == path_column_ || column == reason_column_ || yielding_columns_.contains(column);
}

void ResultsColumnWidths::fit() {
    QHeaderView* header = table_->horizontalHeader();
    // The header's text size depends on the style sheet that reaches it when it is polished.
    header->ensurePolished();
    header->setResizeContentsPrecision(sample_rows_);
    wanted_.clear();
    for (int column = 0; column < header->count(); ++column) {
        wanted_ << content_width(column);
        if (!is_shared(column) && !user_sized_.contains(column))
            resize_section(column, wanted_.last());
    }
    share_free_room();
}

void ResultsColumnWidths::share_free_room() {
    QHeaderView* header = table_->horizontalHeader();
    if (wanted_.size() != header->count() || header->count() <= std::max(path_column_, reason_column_))
        return;
    const auto free_to_share = [this](int column) { return is_shared(column) && !user_sized_.contains(column); };
    int free = table_->viewport()->width();
    for (int column = 0; column < header->count(); ++column) {
        if (!free_to_share(column))
            free -= header->sectionSize(column);
    }
    const auto want = [&](int column) {
        return ColumnWant{wanted_[column], header->sectionSizeHint(column)};
    };
    const auto want_or_keep = [&](int column) {
        // A column the user sized stands for its width in the sharing, and keeps it.
        return free_to_share(column) ? want(column)
                                     : ColumnWant{header->sectionSize(column), header->sectionSize(column)};
    };
    QList<ColumnWant> yielding;
    for (int column : yielding_columns_) {
        ColumnWant shared = want_or_keep(column);
        // A shortened file name still shows its start and end beside its thumbnail; camera and
        // position, which tell copies apart less often, give way down to their headers first.
        if (column == decorated_column_)
            shared.least = std::max(shared.least,
                                    std::min(shared.wanted, table_->iconSize().width() + YIELDING_LEAST_WIDTH));
        yielding << shared;
    }
    const SharedWidths widths =
        share_free_widths(free, want_or_keep(path_column_), want_or_keep(reason_column_), yielding);
    if (free_to_share(path_column_))
        resize_section(path_column_, widths.path);
    if (free_to_share(reason_column_))
        resize_section(reason_column_, widths.reason);
    for (qsizetype i = 0; i < yielding_columns_.size(); ++i) {
        if (free_to_share(yielding_columns_[i]))
            resize_section(yielding_columns_[i], widths.yielding[i]);
    }
}

bool ResultsColumnWidths::eventFilter(QObject* watched, QEvent* event) {
    // The table is taken apart before this filter goes: only the stored viewport is compared.
    if (event->type() == QEvent::Resize && watched == viewport_)
        share_free_room();
    return QObject::eventFilter(watched, event);
}

} // namespace lichtsieb
