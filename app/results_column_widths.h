#pragma once

#include <QList>
#include <QObject>

class QTableView;

namespace lichtsieb {

// Widths of the results table's columns. The measured columns fit their header and the rows in
// view with a sample below them; the sharing columns (path and reason) split what the others leave
// but never get narrower than their header, so that no header text is cut: with too little room
// the table scrolls sideways instead. Widths hold from before the first row on.
class ResultsColumnWidths : public QObject {
public:
    // A column that takes a share of the free room. It never gets narrower than its header. Its
    // `floor` comes first out of the room the measured columns leave; when they leave too little
    // for even the headers, so that the table scrolls sideways anyway, it gets its floor all the
    // same, so that it stays readable. The room beyond the floors is shared by `weight`.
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
