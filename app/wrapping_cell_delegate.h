#pragma once

#include <QStyledItemDelegate>

namespace lichtsieb {

// Draws a cell's text over as many lines as the row's height holds, the last one shortened when
// more is left; for the columns whose texts are sentences, while the others stay on one line.
class WrappingCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace lichtsieb
