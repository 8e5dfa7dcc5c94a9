#pragma once

#include <QList>
#include <QObject>

class QTableView;

namespace lichtsieb {

// The path is what tells two copies apart: its column keeps at least this width, enough for the
// start of the path and the file name with the middle left out.
constexpr int PATH_READABLE_WIDTH = 300;

// Widths of the results table's columns. The measured columns fit their header and the rows in
// view with a sample below them; the sharing columns (path and reason) split what the others leave
// but never get narrower than their header, so that no header text is cut: with too little room
// the table scrolls sideways instead. Widths hold from before the first row on.
class ResultsColumnWidths : public QObject {
public:
    // A column that takes a share of the free room: never narrower than its header nor than
    // `floor` (so that it stays readable beside wide measured columns; the table scrolls sideways
    // when the floors do not fit), and the room beyond that is shared by `weight`.
    struct SharingColumn {
        int column;
        int weight;
        int floor;
    };

    ResultsColumnWidths(QTableView* table, QList<SharingColumn> sharing_columns, int sample_rows);

    // Measures the other columns again and shares the room left out.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void share_free_room();

    QTableView* table_;
    QObject* viewport_;
    QList<SharingColumn> sharing_columns_;
    bool is_sharing(int column) const;
    int sample_rows_;
};

} // namespace lichtsieb
