#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QTableView;

namespace lichtsieb {

class ResultsModel;
class ThumbnailLoader;

// Asks the loader for the thumbnails of the rows the results table shows, then of the screens
// below and above them, and never of the rest; redraws the column as pictures arrive. The
// pictures fit the table's row height, at most THUMBNAIL_SIZE.
class ThumbnailFeed : public QObject {
    Q_OBJECT

public:
    // Screens asked for below and above the one shown (scrolling goes down more often than up).
    static constexpr int SCREENS_BELOW = 2;
    static constexpr int SCREENS_ABOVE = 1;

    ThumbnailFeed(QTableView* table, ResultsModel* model, ThumbnailLoader* loader);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void redraw_column();

    QTableView* table_;
    // Compared with what the filter sees without asking the table, which may be half destroyed
    // when its viewport's last events arrive.
    QPointer<QWidget> viewport_;
    ResultsModel* model_;
    ThumbnailLoader* loader_;
    QTimer refresh_timer_; // one refresh per turn of the event loop, however many changes
};

} // namespace lichtsieb
