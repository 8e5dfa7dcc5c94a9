#pragma once

#include "analysis/group.h"
#include "analysis/keep_recommendation.h"
#include "analysis/similar_match.h"
#include "review/row_payload.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace lichtsieb {

// The rows of one view of the results, one per member of each group, group after group. Rows are
// prepared on demand in table order (the keep recommendation of a group is worked out when its first
// row is prepared), and every cell text is made from the group when it is asked for, so that a
// million rows cost a few bytes each and preparing a batch costs only that batch.
class RowPlan {
public:
    RowPlan() = default;
    // `places`: where the kept file of a group is chosen first (a protected folder, then the
    // keep-target folder) and where it is not (the quarantine). `orientations`: the similar groups were found with turned and
    // mirrored copies (the setting), so the notes and matches take those frames into account.
    RowPlan(const GroupList& groups, bool similar_view, int threshold, const KeepPlaces& places = {},
            bool orientations = false);

    int total_rows() const { return int(group_starts_.empty() ? 0 : group_starts_.back()); }
    int prepared_rows() const { return prepared_rows_; }
    // Prepares up to `count` further rows; returns how many it prepared.
    int prepare_rows(int count);

    bool similar_view() const { return similar_view_; }
    int threshold() const { return threshold_; }

    // Only for prepared rows.
    bool is_keep(int row) const { return flags_[size_t(row)] & KEEP; }
    bool is_same_file_as_keep(int row) const { return flags_[size_t(row)] & SAME_FILE; }
    // The row's file lies inside a protected folder: kept, never ticked.
    bool is_protected(int row) const { return flags_[size_t(row)] & PROTECTED; }
    bool preset_tick(int row) const { return flags_[size_t(row)] & PRESET; }
    bool is_checked(int row) const { return flags_[size_t(row)] & CHECKED; }
    // False (and nothing changes) for a row that is the same file as its group's kept one, and for
    // ticking a protected row.
    bool set_checked(int row, bool checked);
    // Every prepared row back to its preset tick.
    void apply_preset_ticks();

    int group_of_row(int row) const;
    // The first row of `group` and its number of rows.
    std::pair<int, int> rows_of_group(int group) const;
    const ImageRecord& record(int row) const;
    // The reason text of the row, as the results table shows it.
    QString reason(int row) const;
    // How the row's file matches its group's kept file (distance 0, upright, for the kept one);
    // only for prepared rows of the similar view.
    SimilarMatch match(int row) const;
    RowPayload payload(int row) const;
    // Normalised paths of the ticked prepared rows, in table order.
    QStringList checked_paths() const;
    bool has_checked_rows() const;

private:
    enum : std::uint8_t { KEEP = 1, SAME_FILE = 2, PRESET = 4, CHECKED = 8, PROTECTED = 16 };

    void prepare_group(int group);
    QString reason_text(int row, int group, const ImageRecord& r) const;

    GroupList groups_;
    bool similar_view_ = false;
    int threshold_ = 0;
    KeepPlaces places_;
    bool orientations_ = false;
    std::vector<qint64> group_starts_; // first row of each group, then the total
    std::vector<int> keep_index_;      // member kept, per prepared group
    std::vector<std::uint8_t> flags_;  // per row
    int prepared_rows_ = 0;
    int prepared_groups_ = 0;
    // Reason texts take a recommendation or a review of the group; they are wanted only for the
    // rows on screen, which are drawn again and again, so the last few are kept, by row.
    mutable QHash<int, QString> reason_cache_;

    // Frees the groups a slice at a time when released in the background.
    friend void drop_gradually(RowPlan& plan);
};

// Every row of the given groups, prepared at once.
QList<RowPayload> build_row_payloads(const GroupList& groups, bool similar_view, int threshold,
                                     const KeepPlaces& places = {}, bool orientations = false);

// The recommended path of each group, normalised, each path once, in group order.
QStringList keep_paths_of(const GroupList& groups, const KeepPlaces& places = {});

// The records of those files, with normalised paths.
ImageRecordList keep_records_of(const GroupList& groups, const KeepPlaces& places = {});

} // namespace lichtsieb
