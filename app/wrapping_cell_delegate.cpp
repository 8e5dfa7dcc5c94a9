/*
 * Lets the base class fill the option from the index, then switches on wrapping and right-hand
 * eliding.
 */
#include "app/wrapping_cell_delegate.h"

namespace lichtsieb {

void WrappingCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features |= QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideRight;
}

} // namespace lichtsieb
