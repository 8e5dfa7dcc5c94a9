#pragma once

#include "disposal/undo_row.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace lichtsieb {

class UndoController;
class WorkerRunner;

// One protocol the dialog offers, as read from its rows.
struct UndoChoice {
    QString path;
    QString kind;  // "Papierkorb", "Quarantäne", "Behaltene verschoben"
    QString time;  // the first row's time stamp, "yyyy-MM-dd HH:mm:ss"
    int files = 0; // the files the run moved away
    int restorable = -1; // what a dry run would put back; -1 until it is known
};

// The protocols of the runs in `folder`, newest first; protocols of no run (undos, portions) and
// files that are no protocol are left out.
QList<UndoChoice> undo_choices_in(const QString& folder);

// Lists the runs that can be taken back, asks before one is, and shows its progress. The counts
// of what can still go back come from dry runs on a thread of the dialog's own.
class UndoDialog : public QDialog {
    Q_OBJECT

public:
    // `roots`: the quarantine and keep-target folders of the settings, the trees files come back from.
    UndoDialog(UndoController* controller, const QString& folder, const UndoTreeRoots& roots,
               QWidget* parent = nullptr);
    ~UndoDialog() override;

    const QList<UndoChoice>& choices() const { return choices_; }
    // Every choice has its dry-run count.
    bool counts_ready() const;
    // Puts a protocol from elsewhere at the top of the list and selects it; false when it is no
    // protocol of a run, with the reason in `refusal` when given.
    bool add_protocol(const QString& path, QString* refusal = nullptr);

public slots:
    // Asks about the selected protocol and starts its undo on Yes.
    void undo_selected();
    void done(int result) override;

private:
    void choose_protocol_file();
    void fill_list();
    void count_pending();
    void refresh_buttons();
    void on_progress(int processed, int total, double megabytes);
    void on_run_ended();
    // The bar without a percentage while nothing runs: "0%" there would read as a run that stalled.
    void show_idle_progress(int value);

    UndoController* controller_;
    QString folder_;
    UndoTreeRoots roots_;
    QList<UndoChoice> choices_;
    QTreeWidget* list_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* choose_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    WorkerRunner* count_runner_ = nullptr;
    std::shared_ptr<std::atomic<bool>> count_stop_;
};

} // namespace lichtsieb
