/*
 * Sets the kept file of a group beside one other member and lets the user step, zoom and tick. The
 * constructor splits the group's rows into the kept one and the members, builds the widgets and
 * requests the kept picture; show_member() then fills the other side, at first and on each step.
 * Pictures come back later through on_loaded(), which matches them by path. Both views send their
 * zoom wishes to set_zoom(), which answers both, and a tick goes through the page, whose state
 * decides what the box shows.
 */
#include "app/comparison_dialog.h"

#include "app/analysis_page.h"
#include "app/comparison_texts.h"
#include "app/comparison_view.h"
#include "app/widget_makers.h"
#include "catalogue/paths.h"
#include "platform/native_names.h"
#include "review/comparison_facts.h"
#include "review/row_plan.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace lichtsieb {

namespace {

// The loader accepts only 0 and 1 as a side and counts requests for each apart, so stepping
// through members never makes the kept picture's decode stale.
constexpr int KEPT_SIDE = 0;
constexpr int SHOWN_SIDE = 1;

QLabel* facts_label(const QString& name, QWidget* parent) {
    QLabel* label = make_label(QString(), name, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("font-size: 13px; padding: 2px 4px;"));
    return label;
}

QLabel* title_label(const QString& name, QWidget* parent) {
    QLabel* label = make_label(QString(), name, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700; color: #1D3A50; padding: 2px 4px;"));
    return label;
}

} // namespace

ComparisonDialog::ComparisonDialog(AnalysisPage& page, int row, QWidget* parent)
    : QDialog(parent)
    , page_(page) {
    setObjectName(QStringLiteral("comparison_dialog"));
    const RowPlan& plan = page_.row_plan();
    const int group = plan.group_of_row(row);
    const auto [first, count] = plan.rows_of_group(group);
    // Rows of the group beyond the prepared ones are left out: with first 10, count 5 and 13
    // prepared rows, the loop takes rows 10 to 12.
    const int last = std::min(first + count, plan.prepared_rows());
    for (int member = first; member < last; ++member) {
        // The first kept row wins; a further one would be stepped through like any other member.
        if (plan.is_keep(member) && kept_row_ < 0)
            kept_row_ = member;
        else
            member_rows_.append(member);
    }
    // Without a kept row the first one stands in for it and leaves the list, so that it is not
    // compared with itself. The record of kept_row_ is read below without a check, so the group
    // must have at least one prepared row.
    if (kept_row_ < 0 && !member_rows_.isEmpty())
        kept_row_ = member_rows_.takeFirst();
    setWindowTitle(comparison_title(group + 1));

    loader_ = new ComparisonLoader(this);
    connect(loader_, &ComparisonLoader::loaded, this, &ComparisonDialog::on_loaded);
    // Comes before any text or picture is set: the widget pointers are null until then.
    build_widgets();
    // Rows drawn anew are other rows: what this dialog holds of them is no longer true.
    connect(&page_, &AnalysisPage::rendering_changed, this, [this] {
        if (page_.is_rendering())
            close();
    });

    // Stored before the request, because on_loaded() takes a picture only when its path equals
    // this one.
    kept_path_ = plan.record(kept_row_).path;
    kept_title_->setText(QStringLiteral("Behalten: %1").arg(displayable_path(base_name(kept_path_))));
    kept_view_->show_text(QStringLiteral("Bild wird geladen..."));
    loader_->request(KEPT_SIDE, kept_path_);
    // With members 11, 12 and 13, row 12 opens at index 1. The kept row is not in the list and
    // opens at index 0, as does an empty list, which show_member() handles.
    const auto at = std::find(member_rows_.cbegin(), member_rows_.cend(), row);
    show_member(at == member_rows_.cend() ? 0 : int(at - member_rows_.cbegin()));
}

ComparisonDialog::~ComparisonDialog() = default;

void ComparisonDialog::build_widgets() {
    position_label_ = make_label(QString(), QStringLiteral("comparison_position_label"), this);
    position_label_->setStyleSheet(QStringLiteral("font-weight: 600; color: #18324A;"));

    kept_title_ = title_label(QStringLiteral("comparison_kept_title"), this);
    shown_title_ = title_label(QStringLiteral("comparison_shown_title"), this);
    kept_view_ = new ComparisonView(this);
    kept_view_->setObjectName(QStringLiteral("comparison_kept_view"));
    shown_view_ = new ComparisonView(this);
    shown_view_->setObjectName(QStringLiteral("comparison_shown_view"));
    for (ComparisonView* view : {kept_view_, shown_view_})
        connect(view, &ComparisonView::zoom_requested, this, &ComparisonDialog::set_zoom);
    kept_facts_ = facts_label(QStringLiteral("comparison_kept_facts"), this);
    shown_facts_ = facts_label(QStringLiteral("comparison_shown_facts"), this);
    match_label_ = make_label(QString(), QStringLiteral("comparison_match_label"), this);
    match_label_->setWordWrap(true);
    match_label_->setStyleSheet(QStringLiteral("font-weight: 600; color: #1D3A50; padding: 2px 4px;"));
    tick_box_ = new QCheckBox(QStringLiteral("Zum Löschen markieren"), this);
    tick_box_->setObjectName(QStringLiteral("comparison_tick"));
    connect(tick_box_, &QCheckBox::toggled, this, &ComparisonDialog::on_tick_toggled);
    tick_note_ = make_label(QString(), QStringLiteral("comparison_tick_note"), this);
    tick_note_->setWordWrap(true);
    tick_note_->setStyleSheet(QStringLiteral("color: #516475; font-size: 13px;"));

    // One grid for both sides, so that the two pictures get the same room whatever stands below.
    auto* panes = new QGridLayout;
    panes->setHorizontalSpacing(14);
    panes->setVerticalSpacing(6);
    panes->addWidget(kept_title_, 0, 0);
    panes->addWidget(shown_title_, 0, 1);
    panes->addWidget(kept_view_, 1, 0);
    panes->addWidget(shown_view_, 1, 1);
    panes->addWidget(kept_facts_, 2, 0, Qt::AlignTop);
    panes->addWidget(shown_facts_, 2, 1, Qt::AlignTop);
    panes->addWidget(match_label_, 3, 1);
    auto* tick_row = new QHBoxLayout;
    tick_row->addWidget(tick_box_);
    tick_row->addWidget(tick_note_, 1);
    panes->addLayout(tick_row, 4, 1);
    // Spare height goes to the pictures alone, and equal column stretch shares the width evenly.
    // The shared zoom counts on this: views of different shapes would show different parts of the
    // scene.
    panes->setRowStretch(1, 1);
    panes->setColumnStretch(0, 1);
    panes->setColumnStretch(1, 1);

    QLabel* legend =
        make_label(difference_legend() + QStringLiteral(" · Mausrad: zoomen · Ziehen: verschieben · "
                                                        "Pfeiltasten: nächstes oder vorheriges Bild"),
                   QStringLiteral("comparison_legend"), this);
    legend->setWordWrap(true);
    legend->setStyleSheet(QStringLiteral("color: #516475; font-size: 12px;"));

    previous_button_ =
        make_button(QStringLiteral("Vorheriges Bild"), QStringLiteral("comparison_previous_button"), this);
    next_button_ =
        make_button(QStringLiteral("Nächstes Bild"), QStringLiteral("comparison_next_button"), this);
    QPushButton* fit_button =
        make_button(QStringLiteral("Einpassen"), QStringLiteral("comparison_fit_button"), this);
    QPushButton* actual_button =
        make_button(QStringLiteral("100 %"), QStringLiteral("comparison_actual_size_button"), this);
    QPushButton* close_button =
        make_button(QStringLiteral("Schließen"), QStringLiteral("comparison_close_button"), this);
    connect(previous_button_, &QPushButton::clicked, this, &ComparisonDialog::show_previous_member);
    connect(next_button_, &QPushButton::clicked, this, &ComparisonDialog::show_next_member);
    connect(fit_button, &QPushButton::clicked, this, &ComparisonDialog::fit_pictures);
    connect(actual_button, &QPushButton::clicked, this, &ComparisonDialog::show_actual_size);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    // Return steps nowhere and ticks nothing: it only closes.
    for (QPushButton* button : {previous_button_, next_button_, fit_button, actual_button})
        button->setAutoDefault(false);
    close_button->setDefault(true);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(8);
    button_row->addWidget(previous_button_);
    button_row->addWidget(next_button_);
    button_row->addSpacing(16);
    button_row->addWidget(fit_button);
    button_row->addWidget(actual_button);
    button_row->addStretch();
    // Empty for now: add_action_button() appends here later, so further buttons land between the
    // stretch and the close button in the order they are added.
    action_row_ = new QHBoxLayout;
    action_row_->setSpacing(8);
    button_row->addLayout(action_row_);
    button_row->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(position_label_);
    layout->addLayout(panes, 1);
    layout->addWidget(legend);
    layout->addLayout(button_row);

    // The arrow keys step even while a button or the tick box has the focus.
    const auto step_on = [this](Qt::Key key, void (ComparisonDialog::*step)()) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, step);
    };
    step_on(Qt::Key_Right, &ComparisonDialog::show_next_member);
    step_on(Qt::Key_Down, &ComparisonDialog::show_next_member);
    step_on(Qt::Key_Left, &ComparisonDialog::show_previous_member);
    step_on(Qt::Key_Up, &ComparisonDialog::show_previous_member);

    // The parent's window size is held between 900 x 640 and 1500 x 900, then taken at 92 percent:
    // a window of 1920 x 1080 gives 1380 x 828, one of 800 x 600 gives 828 x 589, which is wider
    // than the window itself.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr)
        resize(window->size().boundedTo(QSize(1500, 900)).expandedTo(QSize(900, 640)) * 0.92);
    else
        resize(1200, 800);
}

QPushButton* ComparisonDialog::add_action_button(const QString& text, const QString& object_name) {
    QPushButton* button = make_button(text, object_name, this);
    button->setAutoDefault(false);
    action_row_->addWidget(button);
    return button;
}

// The arrow keys still arrive at the last member, where the button is disabled, so the bound is
// checked here too. With two members, index 1 stays: 1 + 1 is not below 2.
void ComparisonDialog::show_next_member() {
    if (shown_index_ + 1 < member_rows_.size())
        show_member(shown_index_ + 1);
}

void ComparisonDialog::show_previous_member() {
    if (shown_index_ > 0)
        show_member(shown_index_ - 1);
}

void ComparisonDialog::show_member(int index) {
    // Reached when the constructor passes 0 for an empty list. shown_index_ stays -1, so
    // shown_row() is -1 too; refresh_tick() and the signal are left out because there is no row to
    // give them.
    if (index < 0 || index >= member_rows_.size()) {
        // A group of one file beside itself has nothing to compare.
        shown_view_->show_text(QStringLiteral("Keine weitere Datei in dieser Gruppe"));
        previous_button_->setEnabled(false);
        next_button_->setEnabled(false);
        tick_box_->setEnabled(false);
        refresh_facts();
        return;
    }
    // Set first, because refresh_facts() and refresh_tick() find their row through shown_row().
    shown_index_ = index;
    const int row = member_rows_[index];
    shown_path_ = page_.row_plan().record(row).path;
    shown_title_->setText(displayable_path(base_name(shown_path_)));
    position_label_->setText(comparison_position_text(page_.row_plan().group_of_row(row) + 1, index + 1,
                                                      int(member_rows_.size())));
    previous_button_->setEnabled(index > 0);
    next_button_->setEnabled(index + 1 < member_rows_.size());
    // Takes the previous member's picture away at once, so that it never stands beside the new
    // facts while the decode runs.
    shown_view_->show_text(QStringLiteral("Bild wird geladen..."));
    loader_->request(SHOWN_SIDE, shown_path_);
    refresh_facts();
    refresh_tick();
    // Comes last, so that a listener finds the path, the facts and the tick already those of the
    // new row.
    emit shown_row_changed(row);
}

void ComparisonDialog::refresh_facts() {
    const RowPlan& plan = page_.row_plan();
    const ImageRecord& kept = plan.record(kept_row_);
    // With no other member the kept file is compared with itself, just to get its facts in the
    // usual form; the other side's labels are emptied.
    if (shown_index_ < 0) {
        kept_facts_->setText(comparison_facts_html(comparison_facts(kept, kept), true));
        shown_facts_->clear();
        match_label_->clear();
        return;
    }
    const int row = shown_row();
    const QList<ComparisonFact> facts = comparison_facts(kept, plan.record(row));
    kept_facts_->setText(comparison_facts_html(facts, true));
    shown_facts_->setText(comparison_facts_html(facts, false));
    const bool similar_view = plan.similar_view();
    match_label_->setText(
        comparison_match_text(similar_view, similar_view ? std::optional(plan.match(row)) : std::nullopt));
}

void ComparisonDialog::refresh_tick() {
    const int row = shown_row();
    // setChecked() would otherwise emit toggled, and on_tick_toggled() would write the state just
    // read from the page back to it as if the user had clicked.
    const QSignalBlocker blocker(tick_box_);
    tick_box_->setChecked(page_.row_checked(row));
    const bool tickable = page_.row_tickable(row);
    tick_box_->setEnabled(tickable);
    // A row the table will not tick says why, in the words of its reason column.
    tick_note_->setText(tickable ? QString() : page_.row_plan().reason(row));
}

void ComparisonDialog::on_tick_toggled(bool checked) {
    // The click has already changed the box. When the page does not accept the change, the box is
    // set back to what the table holds, and the note gives the reason if the row cannot be ticked.
    if (!page_.set_row_checked(shown_row(), checked))
        refresh_tick();
}

// The one place where the dialog's zoom changes. It outlasts a step to another member, so the same
// part of the scene stays in sight. The views emit nothing from their own set_zoom(), so no loop
// arises.
void ComparisonDialog::set_zoom(const ComparisonZoom& zoom) {
    zoom_ = zoom;
    kept_view_->set_zoom(zoom_);
    shown_view_->set_zoom(zoom_);
}

void ComparisonDialog::fit_pictures() {
    set_zoom(fitted_zoom());
}

void ComparisonDialog::show_actual_size() {
    // The kept file's pixels one to one; the member beside it shows the same part of the scene.
    ComparisonView* measure = kept_view_->has_picture() ? kept_view_ : shown_view_;
    if (!measure->has_picture())
        return;
    // Magnification counts from the fitted size, so the result depends on the picture measured:
    // 4000 x 3000 pixels in a view of 800 x 600 fit at 0.2 and need magnification 5, if the limits
    // allow it.
    set_zoom(actual_size_zoom(zoom_, measure->picture_size(), QSizeF(measure->size())));
}

void ComparisonDialog::on_loaded(int side, const QString& path, const PictureLevels& levels) {
    ComparisonView* view = side == KEPT_SIDE ? kept_view_ : shown_view_;
    // The loader drops stale decodes, but a result it had already queued still arrives after the
    // user has stepped on. Its path then differs from the one now shown, and without this check
    // the old picture would stand under the new title.
    if (path != (side == KEPT_SIDE ? kept_path_ : shown_path_))
        return;
    if (levels.isEmpty())
        view->show_text(QStringLiteral("Keine Vorschau verfügbar"));
    else
        view->show_picture(levels);
}

} // namespace lichtsieb
