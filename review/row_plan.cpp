/*
 * Lays the members of all groups out as one numbered run of rows, with a byte of flags for each.
 * The constructor only fixes where each group starts; prepare_rows then walks forward, choosing
 * each group's kept member and setting its flags, and must have reached a row before its flags
 * mean anything. Texts are made on request, the costlier reasons being cached by row. The kept
 * files can also be listed straight from the groups, without a plan.
 */
#include "review/row_plan.h"

#include "analysis/keep_recommendation.h"
#include "analysis/review_notes.h"
#include "catalogue/paths.h"
#include "review/background_release.h"
#include "review/result_columns.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace lichtsieb {

namespace {

constexpr qsizetype REASON_CACHE_LIMIT = 512;

// The first member whose path equals the recommended path stands for the recommendation.
int kept_member(const Group& group, const KeepPlaces& places) {
    const KeepRecommendation recommendation = choose_preferred_file_with_reason(group, places);
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (group[i].path == recommendation.keep_path)
            return int(i);
    }
    return int(recommendation.keep_index);
}

} // namespace

RowPlan::RowPlan(const GroupList& groups, bool similar_view, int threshold, const KeepPlaces& places,
                 bool orientations)
    : groups_(groups)
    , similar_view_(similar_view)
    , threshold_(threshold)
    , places_(places)
    , orientations_(orientations) {
    group_starts_.reserve(size_t(groups_.size()) + 1);
    qint64 start = 0;
    // Read through const: a non-const look would copy the list that the window shares with us.
    for (const Group& group : std::as_const(groups_)) {
        group_starts_.push_back(start);
        start += group.size();
    }
    // The closing total gives the last group an end, so rows_of_group can subtract neighbours
    // without a special case.
    group_starts_.push_back(start);
    keep_index_.assign(size_t(groups_.size()), -1);
    flags_.assign(size_t(start), 0);
}

int RowPlan::prepare_rows(int count) {
    // With groups of 3 and 2 rows the starts are 0, 3, 5. A first call for 2 ends at row 2 and
    // prepares group 0 whole, though only 2 rows count as prepared; a second call for 2 ends at
    // row 4 and prepares group 1, as 3 < 4. A negative count prepares nothing.
    const int end = std::min(total_rows(), prepared_rows_ + std::max(count, 0));
    const int first = prepared_rows_;
    while (prepared_groups_ < groups_.size() && group_starts_[size_t(prepared_groups_)] < end)
        prepare_group(prepared_groups_++);
    prepared_rows_ = end;
    return end - first;
}

void RowPlan::prepare_group(int group) {
    const Group& members = std::as_const(groups_)[group];
    const int kept = kept_member(members, places_);
    keep_index_[size_t(group)] = kept;
    const qint64 start = group_starts_[size_t(group)];
    for (qsizetype i = 0; i < members.size(); ++i) {
        // At most one role joins PROTECTED, tested in this order: kept, same file as the kept one,
        // preset. Outside the similar view, with member 0 kept, member 1 a plain copy and member 2
        // a hard link to member 0, the flags are 1, 12 and 2.
        std::uint8_t flags = places_.protected_folders.holds(members[i].path) ? PROTECTED : 0;
        if (i == kept)
            flags |= KEEP;
        else if (kept >= 0 && same_physical_file(members[i], members[kept]))
            flags |= SAME_FILE;
        else if (!similar_view_ && !(flags & PROTECTED))
            flags |= PRESET | CHECKED;
        flags_[size_t(start + i)] = flags;
    }
}

bool RowPlan::set_checked(int row, bool checked) {
    std::uint8_t& flags = flags_[size_t(row)];
    // A same-file row is refused both ways, a protected one only when ticking. The kept row is not
    // refused here; the select helpers leave it out themselves.
    if ((flags & SAME_FILE) || (checked && (flags & PROTECTED)))
        return false;
    flags = checked ? (flags | CHECKED) : (flags & ~CHECKED);
    return true;
}

void RowPlan::apply_preset_ticks() {
    // PRESET is set in prepare_group and not touched again, so ticks changed by hand can be undone
    // from it.
    for (int row = 0; row < prepared_rows_; ++row) {
        std::uint8_t& flags = flags_[size_t(row)];
        flags = (flags & PRESET) ? (flags | CHECKED) : (flags & ~CHECKED);
    }
}

int RowPlan::group_of_row(int row) const {
    // With starts 0, 3, 3, 5 and row 3, the first start above 3 is at index 3, so the group is 2
    // and the empty group 1 is passed over.
    const auto after = std::upper_bound(group_starts_.begin(), group_starts_.end(), qint64(row));
    return int(after - group_starts_.begin()) - 1;
}

std::pair<int, int> RowPlan::rows_of_group(int group) const {
    const qint64 first = group_starts_[size_t(group)];
    return {int(first), int(group_starts_[size_t(group) + 1] - first)};
}

const ImageRecord& RowPlan::record(int row) const {
    const int group = group_of_row(row);
    return groups_[group][qsizetype(row - group_starts_[size_t(group)])];
}

QString RowPlan::reason_text(int row, int group, const ImageRecord& r) const {
    // The fixed texts come first, so only kept rows and the similar view's other rows reach the
    // cache.
    if (is_same_file_as_keep(row))
        return same_file_reason_text();
    if (is_protected(row))
        return protected_reason_text();
    if (!is_keep(row) && !similar_view_)
        return QStringLiteral("Zum Löschen vorausgewählt");
    const auto cached = reason_cache_.constFind(row);
    if (cached != reason_cache_.constEnd())
        return *cached;
    // Emptied whole at the limit, not entry by entry. Entries do not go stale, since groups,
    // places and threshold stay as constructed while the plan is in use.
    if (reason_cache_.size() >= REASON_CACHE_LIMIT)
        reason_cache_.clear();
    QString reason;
    if (is_keep(row)) {
        reason = choose_preferred_file_with_reason(groups_[group], places_).reason;
    } else {
        const int kept = keep_index_[size_t(group)];
        reason = build_similar_reason_text(r, kept >= 0 ? &groups_[group][kept] : nullptr, threshold_,
                                           orientations_);
    }
    reason_cache_.insert(row, reason);
    return reason;
}

SimilarMatch RowPlan::match(int row) const {
    const int group = group_of_row(row);
    const int kept = keep_index_[size_t(group)];
    if (kept < 0)
        return {};
    return similar_match(record(row), groups_[group][kept], orientations_);
}

QString RowPlan::reason(int row) const {
    const int group = group_of_row(row);
    return reason_text(row, group, groups_[group][qsizetype(row - group_starts_[size_t(group)])]);
}

RowPayload RowPlan::payload(int row) const {
    RowPayload p;
    p.group_index = group_of_row(row) + 1;
    p.file_name = result_cells::file_name({*this, row});
    p.keep = is_keep(row);
    p.auto_checked = preset_tick(row);
    p.same_file_as_keep = is_same_file_as_keep(row);
    p.in_protected_folder = is_protected(row);
    p.path = result_cells::path({*this, row});
    p.size_mb = result_cells::size_mb({*this, row});
    p.resolution = result_cells::resolution({*this, row});
    p.exif_datetime = result_cells::exif_datetime({*this, row});
    p.camera_model = result_cells::camera_model({*this, row});
    p.gps = result_cells::gps({*this, row});
    p.reason_text = result_cells::reason({*this, row});
    return p;
}

QStringList RowPlan::checked_paths() const {
    QStringList paths;
    // Groups are prepared whole, so rows past prepared_rows_ may already carry CHECKED; the bound
    // keeps them out until they count as prepared.
    for (int row = 0; row < prepared_rows_; ++row) {
        if (is_checked(row))
            paths.append(normalize_path(record(row).path));
    }
    return paths;
}

bool RowPlan::has_checked_rows() const {
    // Stops at prepared_rows_ as checked_paths does, so the two agree on whether anything is
    // ticked.
    return std::any_of(flags_.begin(), flags_.begin() + prepared_rows_,
                       [](std::uint8_t flags) { return flags & CHECKED; });
}

QList<RowPayload> build_row_payloads(const GroupList& groups, bool similar_view, int threshold,
                                     const KeepPlaces& places, bool orientations) {
    RowPlan plan(groups, similar_view, threshold, places, orientations);
    plan.prepare_rows(plan.total_rows());
    QList<RowPayload> rows;
    rows.reserve(plan.total_rows());
    for (int row = 0; row < plan.total_rows(); ++row)
        rows.append(plan.payload(row));
    return rows;
}

namespace {

// Calls `take` with the kept member of each group and its normalised path, each path once.
template <typename Take>
void for_each_kept(const GroupList& groups, const KeepPlaces& places, Take take) {
    QSet<QString> seen;
    for (const Group& group : groups) {
        const KeepRecommendation keep = choose_preferred_file_with_reason(group, places);
        if (keep.keep_index < 0)
            continue;
        QString path = normalize_path(keep.keep_path);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        take(group[keep.keep_index], std::move(path));
    }
}

} // namespace

QStringList keep_paths_of(const GroupList& groups, const KeepPlaces& places) {
    QStringList paths;
    for_each_kept(groups, places,
                  [&](const ImageRecord&, QString path) { paths.append(std::move(path)); });
    return paths;
}

ImageRecordList keep_records_of(const GroupList& groups, const KeepPlaces& places) {
    ImageRecordList kept;
    for_each_kept(groups, places, [&](const ImageRecord& record, QString path) {
        kept.append(record);
        // The normalised path replaces the record's own, so these records carry the same paths
        // that keep_paths_of lists.
        kept.back().path = std::move(path);
    });
    return kept;
}

// The groups go first; the local then takes over the rest and frees it on return. The plan must
// not be used afterwards: its row counts survive the move while its vectors are emptied.
void drop_gradually(RowPlan& plan) {
    detail::drop_gradually(plan.groups_);
    [[maybe_unused]] const RowPlan gone = std::move(plan);
}

} // namespace lichtsieb
