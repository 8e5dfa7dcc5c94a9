#pragma once

#include <QHBoxLayout>

namespace lichtsieb {

// A row of groups that puts them one below the other when the row is narrower than they want
// side by side. Side by side, every item gets at least its preferred width and the rest is shared
// out by stretch, as in a box layout; one below the other, every item takes the whole width. The
// row is therefore never wider than its widest item needs, and the tab around it never has to
// scroll sideways. Spacing, stretch factors and alignments are those of the box layout it extends.
class WrappingRowLayout : public QHBoxLayout {
public:
    using QHBoxLayout::QHBoxLayout;

    // True when the items stand side by side at this outer width.
    bool side_by_side_at(int width) const;

    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Placement {
        QLayoutItem* item;
        QRect rect;
    };
    // Where the items go in a row of this outer width, and the row's height there.
    QList<Placement> place(int width, int* height) const;
    QList<QLayoutItem*> shown_items() const;
};

} // namespace lichtsieb
