#include "app/wrapping_row_layout.h"

#include <algorithm>

namespace lichtsieb {

namespace {

// The height an item wants at a width: its wrapped height where it has one, else its preferred one.
int item_height_at(const QLayoutItem* item, int width) {
    const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(wanted, item->minimumSize().height());
}

// Widths side by side: each item at least its preferred width, the rest shared by stretch so that
// the items' widths follow their stretch factors wherever their preferred widths allow (as a box
// layout shares space out).
QList<int> share_widths(const QList<QLayoutItem*>& items, const QList<int>& stretches, int available) {
    QList<int> widths(items.size(), 0);
    QList<bool> fixed(items.size(), false);
    for (;;) {
        int stretch_sum = 0;
        int left = available;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (fixed[i])
                left -= widths[i];
            else
                stretch_sum += stretches[i];
        }
        bool fixed_one = false;
        for (qsizetype i = 0; i < items.size() && stretch_sum > 0; ++i) {
            if (fixed[i])
                continue;
            const int share = static_cast<int>(qint64(left) * stretches[i] / stretch_sum);
            if (share < items[i]->sizeHint().width()) {
                widths[i] = items[i]->sizeHint().width();
                fixed[i] = true;
                fixed_one = true;
            }
        }
        if (fixed_one)
            continue;
        // What the rounding leaves goes to the last stretching item.
        int given = 0;
        qsizetype last = -1;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!fixed[i]) {
                widths[i] = static_cast<int>(qint64(left) * stretches[i] / std::max(stretch_sum, 1));
                given += widths[i];
                last = i;
            }
        }
        if (last >= 0)
            widths[last] += left - given;
        return widths;
    }
}

} // namespace

QList<QLayoutItem*> WrappingRowLayout::shown_items() const {
    QList<QLayoutItem*> items;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        if (!item->isEmpty())
            items << item;
    }
    return items;
}

bool WrappingRowLayout::side_by_side_at(int width) const {
    return width >= QHBoxLayout::sizeHint().width();
}

QList<WrappingRowLayout::Placement> WrappingRowLayout::place(int width, int* height) const {
    const QMargins margins = contentsMargins();
    const int inner = std::max(0, width - margins.left() - margins.right());
    const QList<QLayoutItem*> items = shown_items();
    QList<Placement> placements;
    int row_height = 0;
    if (side_by_side_at(width)) {
        QList<int> stretches;
        for (QLayoutItem* item : items) {
            const int index = indexOf(item);
            stretches << stretch(index);
        }
        // Without any stretch the items share the room evenly, as they would in a box layout.
        if (std::all_of(stretches.begin(), stretches.end(), [](int s) { return s == 0; }))
            std::fill(stretches.begin(), stretches.end(), 1);
        const int gaps = spacing() * static_cast<int>(std::max<qsizetype>(0, items.size() - 1));
        const QList<int> widths = share_widths(items, stretches, inner - gaps);
        int x = margins.left();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const int item_width = std::min(widths[i], items[i]->maximumSize().width());
            const int item_height = item_height_at(items[i], item_width);
            placements.append({items[i], QRect(x, margins.top(), item_width, item_height)});
            row_height = std::max(row_height, item_height);
            x += widths[i] + spacing();
        }
    } else {
        int y = margins.top();
        for (QLayoutItem* item : items) {
            const int item_width = std::min(inner, item->maximumSize().width());
            const int item_height = item_height_at(item, item_width);
            placements.append({item, QRect(margins.left(), y, item_width, item_height)});
            y += item_height + spacing();
        }
        row_height = items.isEmpty() ? 0 : y - spacing() - margins.top();
    }
    *height = row_height + margins.top() + margins.bottom();
    return placements;
}

QSize WrappingRowLayout::minimumSize() const {
    int widest = 0;
    int tallest = 0;
    for (const QLayoutItem* item : shown_items()) {
        widest = std::max(widest, item->minimumSize().width());
        tallest = std::max(tallest, item->minimumSize().height());
    }
    // The lowest the row can be, side by side; its height at a given width comes from
    // heightForWidth, which every layout around it asks.
    const QMargins margins = contentsMargins();
    return QSize(widest + margins.left() + margins.right(), tallest + margins.top() + margins.bottom());
}

bool WrappingRowLayout::hasHeightForWidth() const {
    return true;
}

int WrappingRowLayout::heightForWidth(int width) const {
    int height = 0;
    place(width, &height);
    return height;
}

int WrappingRowLayout::minimumHeightForWidth(int width) const {
    return heightForWidth(width);
}

void WrappingRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    int height = 0;
    const QList<Placement> placements = place(rect.width(), &height);
    const bool side_by_side = side_by_side_at(rect.width());
    for (const Placement& placement : placements) {
        QRect target = placement.rect.translated(rect.topLeft());
        // Side by side, an item without a vertical alignment fills the row's height, as in a box
        // layout; one with an alignment keeps its own height at the row's top, middle or bottom.
        const Qt::Alignment vertical = placement.item->alignment() & Qt::AlignVertical_Mask;
        if (side_by_side) {
            const QMargins margins = contentsMargins();
            const int row_height = rect.height() - margins.top() - margins.bottom();
            if (!vertical)
                target.setHeight(std::max(target.height(), row_height));
            else if (vertical & Qt::AlignBottom)
                target.moveTop(rect.top() + margins.top() + row_height - target.height());
            else if (vertical & Qt::AlignVCenter)
                target.moveTop(rect.top() + margins.top() + (row_height - target.height()) / 2);
        }
        placement.item->setGeometry(target);
    }
}

} // namespace lichtsieb
