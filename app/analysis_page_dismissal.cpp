/*
 * Turns one row of the similar view into the pairs of contents that are no duplicates and emits
 * them with their log line; the table itself is not changed here. The selected row and the
 * comparison view's row take the same path, which checks view, idleness and range itself.
 */
#include "app/analysis_page.h"

#include "app/results_model.h"
#include "review/dismissal_pairs.h"

namespace lichtsieb {

bool AnalysisPage::dismissal_allowed() const {
    return current_mode_ == ViewMode::similar && get_selected_row().has_value() && work_state().idle();
}

void AnalysisPage::dismiss_selected_member() {
    if (const std::optional<int> row = get_selected_row(); row && dismissal_allowed())
        dismiss_member_of_row(*row);
}

void AnalysisPage::dismiss_member_of_row(int row) {
    if (current_mode_ != ViewMode::similar || !work_state().idle() || row < 0 ||
        row >= results_model->rowCount())
        return;
    const RowPayload& payload = results_model->payload(row);
    // Group numbers in the rows count from 1, the list from 0: group 3 is current_groups_[2], and
    // a number of 0 becomes -1 and is turned away below.
    const qsizetype group_index = payload.group_index - 1;
    if (group_index < 0 || group_index >= current_groups_.size())
        return;
    const Group& group = current_groups_[group_index];
    const auto member = std::find_if(group.cbegin(), group.cend(),
                                     [&](const ImageRecord& record) { return record.path == payload.path; });
    if (member == group.cend())
        return;
    const QList<ContentPair> pairs = dismissal_pairs(group, member - group.cbegin(), payload.keep);
    if (pairs.isEmpty())
        return;
    emit dismissal_requested(
        pairs, dismissal_log_text(payload.group_index, payload.path, payload.keep, pairs.size()));
}

} // namespace lichtsieb
