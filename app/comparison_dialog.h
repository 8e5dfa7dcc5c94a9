#pragma once

#include "app/comparison_loader.h"
#include "app/comparison_zoom.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace lichtsieb {

class AnalysisPage;
class ComparisonView;

// The selected file of the results beside the file its group keeps: two pictures with one zoom
// and place, their facts with the differences marked, how the file matches the kept one, and its
// tick, set through the analysis page so that the table's guards hold. The arrow keys step
// through the other members of the group. It works on the page's rows as they are when it opens
// and closes when the page draws its table anew.
//
// Further actions on the member shown get a button of their own with add_action_button() and
// follow shown_row_changed() (the page announces each new dialog with comparison_opened()).
class ComparisonDialog : public QDialog {
    Q_OBJECT

public:
    // Opens on `row` of the page's table; on the kept file's row it shows the first other member.
    ComparisonDialog(AnalysisPage& page, int row, QWidget* parent = nullptr);
    ~ComparisonDialog() override;

    int kept_row() const { return kept_row_; }
    // The table row shown beside the kept file.
    int shown_row() const { return member_rows_.value(shown_index_, -1); }
    // The rows stepped through, in table order.
    const QList<int>& member_rows() const { return member_rows_; }
    const ComparisonZoom& zoom() const { return zoom_; }

    // A button in the dialog's button row, left of "Schließen", for an action on the member shown.
    QPushButton* add_action_button(const QString& text, const QString& object_name);

public slots:
    void show_next_member();
    void show_previous_member();
    void fit_pictures();
    void show_actual_size();

signals:
    // Another member is shown (also the first one).
    void shown_row_changed(int row);

private:
    void build_widgets();
    void show_member(int index);
    void set_zoom(const ComparisonZoom& zoom);
    void on_loaded(int side, const QString& path, const PictureLevels& levels);
    void on_tick_toggled(bool checked);
    void refresh_tick();
    void refresh_facts();

    AnalysisPage& page_;
    int kept_row_ = -1;
    QList<int> member_rows_;
    int shown_index_ = -1;
    ComparisonZoom zoom_;
    QString kept_path_;
    QString shown_path_;
    ComparisonLoader* loader_ = nullptr;

    QLabel* position_label_ = nullptr;
    QLabel* kept_title_ = nullptr;
    QLabel* shown_title_ = nullptr;
    ComparisonView* kept_view_ = nullptr;
    ComparisonView* shown_view_ = nullptr;
    QLabel* kept_facts_ = nullptr;
    QLabel* shown_facts_ = nullptr;
    QLabel* match_label_ = nullptr;
    QCheckBox* tick_box_ = nullptr;
    QLabel* tick_note_ = nullptr;
    QPushButton* previous_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QHBoxLayout* action_row_ = nullptr;
};

} // namespace lichtsieb
