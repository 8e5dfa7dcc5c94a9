/*
 * Turns a finished scan or file operation into one value that holds either the new state or the
 * text of a failure. group_scan groups the scanned records. settle_operation applies the
 * operation's result to a copy of the records, groups that copy again, and then works out the
 * surviving kept files, the report and the dangling links. Neither lets a failure of this work out
 * as an exception: the catch clears what was half built and fills `failure`.
 */
#include "review/result_settling.h"

#include "analysis/exact_groups.h"
#include "platform/exception_text.h"
#include "review/dangling_links.h"

#include <exception>

namespace lichtsieb {

GroupedScan group_scan(const ImageRecordList& records) {
    GroupedScan grouped;
    grouped.records = records;
    try {
        grouped.exact_groups = find_exact_duplicates(grouped.records);
    } catch (...) {
        grouped.exact_groups.clear();
        grouped.failure = exception_text(std::current_exception());
    }
    return grouped;
}

SettledOperation settle_operation(const FileOperationResult& result, const ImageRecordList& records,
                                  qsizetype exact_group_count, const QStringList& kept,
                                  const QString& fallback_protocol_path, OperationMode fallback_mode,
                                  const EntryProbe& probe, const RunFiles& files) {
    SettledOperation settled;
    settled.result = result;
    if (settled.result.protocol_path.isEmpty())
        settled.result.protocol_path = fallback_protocol_path;
    if (settled.result.action_mode.isEmpty())
        settled.result.action_mode = operation_mode_key(fallback_mode);
    try {
        ImageRecordList updated = records;
        // Without a change, `records` and `exact_groups` stay empty and the lists the caller
        // already has remain valid.
        if (apply_operation_to_records(updated, with_same_entries(settled.result, files))) {
            take_identities_after_keep_move(updated, settled.result, probe);
            settled.exact_groups = find_exact_duplicates(updated);
            // Moved only after the grouping, which still reads `updated`.
            settled.records = std::move(updated);
            settled.records_changed = true;
        }
        settled.surviving_kept = existing_paths(kept, probe);
        settled.report =
            build_operation_report(counted_per_file(settled.result, files),
                                   settled.records_changed ? settled.exact_groups.size() : exact_group_count,
                                   settled.surviving_kept);
        settled.dangling_links = dangling_links_after_keep_move(records, settled.result, probe);
        report_dangling_links(settled.report, settled.dangling_links);
    } catch (...) {
        // `result` is left as filled in above, so the caller still gets the protocol path and the
        // mode beside the failure.
        settled.records_changed = false;
        settled.records.clear();
        settled.exact_groups.clear();
        settled.surviving_kept.clear();
        settled.dangling_links.clear();
        settled.report = OperationReport();
        settled.failure = exception_text(std::current_exception());
    }
    return settled;
}

} // namespace lichtsieb
