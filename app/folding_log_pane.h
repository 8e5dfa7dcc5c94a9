#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace lichtsieb {

// The log below the analysis content, folded by default so that the results table gets the room:
// folded, the pane is hidden and its fold line (a toggle and the newest line of the log, placed
// where there is room for one line) is all that shows of it. Unfolded, the log group shows.
class FoldingLogPane : public QWidget {
    Q_OBJECT

public:
    // `log_group` holds `log`; both become the pane's.
    FoldingLogPane(QWidget* log_group, QPlainTextEdit* log, QWidget* parent = nullptr);

    bool is_folded() const { return folded_; }
    void set_folded(bool folded);
    // The toggle and the newest line; the page places it.
    QWidget* fold_line() const { return fold_line_; }

signals:
    void folded_changed(bool folded);

private:
    void show_newest_line();

    QWidget* log_group_;
    QPlainTextEdit* log_;
    QWidget* fold_line_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QLabel* newest_line_ = nullptr;
    bool folded_ = false;
};

} // namespace lichtsieb
