#pragma once

#include <QList>
#include <QObject>
#include <QSet>

class QTableView;

namespace lichtsieb {

// The path is what tells two copies apart: when the room is short it gives way down to this width,
// enough for the start of the path and the file name with the middle left out (its tool tip holds
// the whole path).
constexpr int PATH_READABLE_WIDTH = 180;
// The reason column's widest: its text wraps within the row, so at this width it holds a few lines;
// a longer text is shortened, its tool tip holding it whole.
constexpr int REASON_WIDEST = 420;

// The file name, when it gives way, keeps this much for its text beside its thumbnail (or its
// header's width).
constexpr int YIELDING_LEAST_WIDTH = 90;

// A column that may be narrower than its contents: `wanted` fits them, `least` is what it keeps.
struct ColumnWant {
    int wanted;
    int least;
};

// Widths of the columns that share the table's free room.
struct SharedWidths {
    int path;
    int reason;
    QList<int> yielding; // in the order given
};

// `free`: the viewport's width less the columns that always fit their contents. The reason gets
// what its texts want up to REASON_WIDEST and the yielding columns (file name and metadata) theirs;
// the path takes the rest. When the room is short the path gives way first, down to its least
// width; then the yielding columns, each by the same share of what it would give, down to theirs;
// the reason last, down to its header. Only below that the table scrolls sideways.
SharedWidths share_free_widths(int free, const ColumnWant& path, const ColumnWant& reason,
                               const QList<ColumnWant>& yielding);

// Widths of the results table's columns. The fitted columns fit their header and the rows in view
// with a sample below them; the others share what those leave (share_free_widths). Every column can
// be dragged to another width; a column the user sized keeps that width, the others make room
// around it. Widths hold from before the first row on.
class ResultsColumnWidths : public QObject {
public:
    ResultsColumnWidths(QTableView* table, int path_column, int reason_column, QList<int> yielding_columns,
                        int sample_rows, int decorated_column = -1);

    // Measures the columns again and shares the room.
    void fit();
    // The columns the user has sized by dragging.
    const QSet<int>& user_sized() const { return user_sized_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void share_free_room();
    void resize_section(int column, int width);
    int content_width(int column) const;
    bool is_shared(int column) const;

    QTableView* table_;
    QObject* viewport_;
    int path_column_;
    int reason_column_;
    QList<int> yielding_columns_;
    int sample_rows_;
    int decorated_column_; // shows the table's icon before its text
    QList<int> wanted_; // per column, as last measured
    bool sizing_ = false; // the widths are being set here, not by a drag
    QSet<int> user_sized_;
};

} // namespace lichtsieb
