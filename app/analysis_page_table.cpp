/*
 * Brings the current groups into the results table and shows, ticks and opens what the user
 * selects there. A rendering hands the groups to the model as pending rows, and a timer then moves
 * them into the table batch by batch until the finish step restores drawing, status and phase. The
 * rendering flag and the timer are the state these steps share, so a new rendering stops the old
 * timer before it restarts the model. The detail panel, the ticks and the comparison read their
 * rows back from the model, not from the groups.
 */
#include "app/analysis_page.h"

#include "app/app_globals.h"
#include "app/comparison_dialog.h"
#include "app/detail_texts.h"
#include "app/preview_label.h"
#include "app/results_column_widths.h"
#include "app/results_model.h"
#include "app/shell_open.h"
#include "app/status_texts.h"
#include "catalogue/paths.h"
#include "platform/file_status.h"
#include "platform/read_only_file.h"

#include <QFile>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace lichtsieb {

namespace {

// While rows arrive the table is drawn at most this often: drawing it takes longer than adding a
// batch, so drawing after every batch would make a long list take minutes.
constexpr qint64 RENDER_REPAINT_INTERVAL_MS = 40;

// The picture decoded at the size it is shown, within `box`: a 50-megapixel photo is read at
// preview size.
QImage read_preview(const QString& path, QSize box) {
    // Opened by the bytes of its name: QImageReader would look for a name that is no valid UTF-8
    // under another name.
    QFile file;
    if (!open_read_only(file, path))
        return QImage();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The size is invalid where the format cannot tell it before decoding. The scaling is then
    // left out, the picture is read in full and brought down to the box after the read.
    QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        // The scaled size applies before the orientation is turned.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // The flag is also part of the 270° and the mirrored quarter turns. A photo stored as 4000
        // × 3000 with such a turn is shown as 3000 × 4000, which fits the box of 420 as 315 × 420;
        // transposed back, the reader decodes 420 × 315 and its auto transform turns that upright.
        if (turned)
            size.transpose();
        QSize target = size.scaled(box, Qt::KeepAspectRatio);
        if (turned)
            target.transpose();
        // Very long pictures would round to nothing: 10000 × 10 scales to 420 × 0, which becomes
        // 420 × 1 here. Small pictures are enlarged by the same step, 100 × 50 to 420 × 210.
        reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Catches pictures that came out larger than asked for, such as those whose size was not known
    // before the read.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

bool AnalysisPage::view_orientations() const {
    return current_mode_ == ViewMode::similar && similar_orientations_;
}

QList<RowPayload> AnalysisPage::build_row_payloads() const {
    // The namespace is needed: inside the class the plain name finds this method, which hides the
    // free function. The rows are built anew from the groups and carry nothing of the ticks set in
    // the table.
    return lichtsieb::build_row_payloads(current_groups_, current_mode_ == ViewMode::similar,
                                         preparation_.similarity_threshold, keep_places(),
                                         view_orientations());
}

void AnalysisPage::render_current_groups() {
    // What the status said before the list: the outcome it goes back to once the list is complete.
    // A rendering that starts over keeps the first one's.
    if (!rendering_) {
        status_before_rendering_ = progress_label->text();
        phase_before_rendering_ = phase_shown_;
    }
    // The old timer goes first, so that no batch of the previous list can fire into the new one.
    // That list may also have left drawing switched off between two repaints, which is why it is
    // switched on again next.
    stop_render_timer();
    results_table->setUpdatesEnabled(true);
    results_model->start(current_groups_, current_mode_ == ViewMode::similar,
                         preparation_.similarity_threshold, keep_places(), view_orientations());
    clear_detail_panel();
    results_table->horizontalScrollBar()->setValue(0);
    emit phase_changed(RENDERING_PHASE, true);
    // Set before the three updates below, because the button rules read the rendering state
    // through work_state().
    set_rendering(true);
    update_mode_info_label();
    update_action_buttons();
    update_mode_buttons();
    // A view without groups has no batch that could end the rendering, so it ends here and no
    // timer is made.
    if (results_model->pending_rows() == 0) {
        finish_rendering();
        return;
    }
    progress_label->setText(rendering_progress_text(0, results_model->total_rows()));
    render_repaint_clock_.start();
    render_timer_ = new QTimer(this);
    render_timer_->setObjectName(QStringLiteral("render_timer"));
    // With an interval of 0 the timer fires once per turn of the event loop, so clicks and
    // repaints are handled between two batches.
    render_timer_->setInterval(0);
    connect(render_timer_, &QTimer::timeout, this, &AnalysisPage::render_next_batch);
    render_timer_->start();
}

void AnalysisPage::render_next_batch() {
    if (results_model->pending_rows() == 0) {
        finish_rendering();
        return;
    }
    // Drawing stays off while rows are added and is not switched on again after each batch. With
    // batches of 100 the first one is drawn at once; the second, at 200 rows, only if 40 ms have
    // passed since then. Otherwise the rows wait for a later batch or for finish_rendering(),
    // which switches drawing on in any case.
    results_table->setUpdatesEnabled(false);
    results_model->append_rows(render_batch_size_);
    const int shown = results_model->rowCount();
    if (shown <= render_batch_size_ || render_repaint_clock_.elapsed() >= RENDER_REPAINT_INTERVAL_MS) {
        results_table->setUpdatesEnabled(true);
        render_repaint_clock_.restart();
    }
    // Widths once the first rows are in, and again at the end; between the two the columns stay
    // put, so that each batch costs the same.
    if (shown <= render_batch_size_)
        fit_columns_to_sample();
    progress_label->setText(rendering_progress_text(shown, results_model->total_rows()));
    // Ends in the same turn as the last batch, so that the buttons need not wait for another
    // timeout.
    if (results_model->pending_rows() == 0)
        finish_rendering();
}

// Reached from the last batch and directly from render_current_groups() when there are no rows.
// The rendering flag must fall before the button updates, or they would still see the page at
// work.
void AnalysisPage::finish_rendering() {
    stop_render_timer();
    results_table->setUpdatesEnabled(true);
    set_rendering(false);
    fit_columns_to_sample();
    if (results_model->rowCount() > 0)
        // The first cell, so that taking the selection does not scroll the table sideways.
        results_table->setCurrentIndex(results_model->index(0, 0));
    else
        clear_detail_panel();
    // A new list is read from its left end: the tick and the group come first.
    results_table->horizontalScrollBar()->setValue(0);
    update_mode_info_label();
    update_action_buttons();
    update_mode_buttons();
    // Only the rendering's own progress text is replaced. A text that something else has set
    // meanwhile stays.
    if (progress_label->text().startsWith(RENDERING_PROGRESS_PREFIX))
        progress_label->setText(status_before_rendering_);
    // The phase clock runs on here, whereas the start of the rendering set it anew.
    emit phase_changed(phase_after_rendering(phase_before_rendering_), false);
}

void AnalysisPage::stop_render_timer() {
    // Without a timer there is nothing to do, so this may be called at any time, also twice in a
    // row.
    if (!render_timer_)
        return;
    render_timer_->stop();
    // Deleted later, not at once, because the call can come from the timer's own timeout, through
    // render_next_batch() and finish_rendering(). The pointer is cleared right away so that
    // render_pending() is false from here on.
    render_timer_->deleteLater();
    render_timer_ = nullptr;
}

// Unlike finish_rendering(), this selects no row and does not put back the status line and phase
// from before the rendering.
void AnalysisPage::discard_table_rows() {
    stop_render_timer();
    results_table->setUpdatesEnabled(true);
    results_model->clear();
    set_rendering(false);
}

void AnalysisPage::fit_columns_to_sample() {
    results_column_widths_->fit();
}

void AnalysisPage::reset_preselection() {
    // The ticks go back to the view's preset in place; rows and selection stay.
    results_model->apply_preset_ticks();
    update_action_buttons();
    emit log_line(results_model->similar_view()
                      ? QStringLiteral("Prüfliste für ähnliche Bilder zurückgesetzt. Es gibt bewusst keine "
                                       "automatische Lösch-Vorauswahl.")
                      : QStringLiteral("Vorauswahl wiederhergestellt."));
}

// Applies the same preset as reset_preselection(), but only in the exact view, and does nothing
// while rows still arrive or the similar analysis runs.
void AnalysisPage::mark_recommended_candidates() {
    if (current_mode_ != ViewMode::exact) {
        QMessageBox::information(this, QStringLiteral("Nur für exakte Dubletten"),
                                 QStringLiteral("Automatische Empfehlungen gibt es nur für exakte "
                                                "Dubletten. Bei ähnlichen Bildern bitte manuell prüfen."));
        return;
    }
    if (rendering_ || work_.similar_running)
        return;
    results_model->apply_preset_ticks();
    update_action_buttons();
    emit log_line(QStringLiteral("Empfohlene Kandidaten in der Ansicht 'Exakte Dubletten' markiert."));
}

QStringList AnalysisPage::get_keep_paths() const {
    return keep_paths_of(current_groups_, keep_places());
}

KeepPlaces AnalysisPage::keep_places() const {
    // Built anew from the preparation at each call, so a changed folder counts from the next call
    // on. The first two entries are made the same way, so swapping them would still compile and
    // exchange the roles of the two folders.
    return {FolderMembership(preparation_.keep_target_root), FolderMembership(preparation_.quarantine_root),
            ProtectedFolders(preparation_.protected_folders)};
}

const RowPlan& AnalysisPage::row_plan() const {
    return results_model->plan();
}

int AnalysisPage::row_count() const {
    return results_model->rowCount();
}

QStringList AnalysisPage::get_checked_paths() const {
    return results_model->checked_paths();
}

std::optional<QString> AnalysisPage::get_selected_path() const {
    const std::optional<int> row = get_selected_row();
    // The row is checked against the rows the model holds now, and an empty path counts as no
    // selection, so callers need to test just the optional.
    if (!row || *row >= results_model->rowCount())
        return std::nullopt;
    const QString path = results_model->payload(*row).path;
    if (path.isEmpty())
        return std::nullopt;
    return normalize_path(path);
}

void AnalysisPage::update_detail_panel() {
    const std::optional<int> row = get_selected_row();
    if (!row || *row >= results_model->rowCount()) {
        clear_detail_panel();
        update_action_buttons();
        return;
    }
    const RowPayload payload = results_model->payload(*row);
    // Read at most 420 × 420; the label shows it as large as its frame allows.
    const QImage image = read_preview(payload.path, QSize(DETAIL_PREVIEW_SIZE, DETAIL_PREVIEW_SIZE));
    if (image.isNull())
        preview_label->show_text(QStringLiteral("Keine Vorschau verfügbar"));
    else
        preview_label->show_picture(image);
    const bool similar_view = results_model->similar_view();
    info_label->setText(detail_info_text(similar_view, QString::number(payload.group_index)));
    std::optional<SimilarMatch> match;
    // Only a similar row other than the kept one has a match to describe; in the other cases the
    // optional stays empty and detail_lines() gets none.
    if (similar_view && !payload.keep)
        match = results_model->plan().match(*row);
    details_text->setPlainText(detail_lines(payload, similar_view, match));
    update_action_buttons();
}

void AnalysisPage::clear_detail_panel() {
    preview_label->show_text(QStringLiteral("Keine Datei ausgewählt"));
    info_label->clear();
    details_text->clear();
}

void AnalysisPage::open_selected_file() {
    const std::optional<QString> path = get_selected_path();
    // No selection and a file that has vanished since the scan end in the same message.
    if (!path || !read_file_status(*path)) {
        QMessageBox::information(this, QStringLiteral("Datei nicht gefunden"),
                                 QStringLiteral("Die ausgewählte Datei existiert nicht mehr."));
        return;
    }
    open_or_say_why(this, *path, false);
}

bool AnalysisPage::row_checked(int row) const {
    return row >= 0 && row < results_model->rowCount() && results_model->is_checked(row);
}

bool AnalysisPage::row_tickable(int row) const {
    // Asks the model's own flags, so the table and the comparison view follow one rule. The range
    // test comes first, so a row outside the table gives false and no index is made for it.
    return row >= 0 && row < results_model->rowCount() &&
           results_model->flags(results_model->index(row, ResultsModel::TICK_COLUMN)) &
               Qt::ItemIsUserCheckable;
}

bool AnalysisPage::set_row_checked(int row, bool checked) {
    if (!row_tickable(row))
        return false;
    // Goes through the check state role, as a click on the tick does, and the model can still
    // refuse the value; its answer is passed on.
    return results_model->setData(results_model->index(row, ResultsModel::TICK_COLUMN),
                                  checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void AnalysisPage::open_comparison() {
    const std::optional<int> row = get_selected_row();
    if (!row || *row >= results_model->rowCount() || !work_state().idle())
        return;
    // The dialog is a child of the page but deletes itself when closed, so nobody should keep a
    // plain pointer to it. The signal hands it over before it is visible, and show() returns at
    // once, so this method does not wait for the comparison to end.
    auto* dialog = new ComparisonDialog(*this, *row, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    emit comparison_opened(dialog);
    dialog->show();
}

void AnalysisPage::open_selected_folder() {
    const std::optional<QString> path = get_selected_path();
    // Tests the file, not its folder: once the file is gone, the folder is not opened either, even
    // if it still exists.
    if (!path || !read_file_status(*path)) {
        QMessageBox::information(this, QStringLiteral("Ordner nicht gefunden"),
                                 QStringLiteral("Die ausgewählte Datei existiert nicht mehr."));
        return;
    }
    open_or_say_why(this, parent_path(*path), true);
}

} // namespace lichtsieb
