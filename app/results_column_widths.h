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
    ResultsColumnWidths(QTableView* table, QList<int> sharing_columns, int sample_rows);

    // Measures the other columns again and shares the room left out.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void share_free_room();

    QTableView* table_;
    QObject* viewport_;
    QList<int> sharing_columns_;
    int sample_rows_;
};

} // namespace lichtsieb
