#pragma once

#include "disposal/file_operation_result.h"
#include "review/modes.h"

#include <QString>
#include <QStringList>

namespace lichtsieb {

// Two decimals and a decimal point whatever the locale.
QString format_two_decimals(double value);

// What the confirmation before a trash or quarantine run says.
struct DeleteConfirmationInputs {
    qsizetype file_count = 0;
    bool quarantine = false;   // target mode quarantine, else the trash
    bool similar_view = false; // the similar view is shown
    double megabytes = 0.0;
    QString quarantine_root;
};

QString delete_confirmation_text(const DeleteConfirmationInputs& in);

QString keep_move_confirmation_text(qsizetype file_count, const QString& keep_target_root, double gigabytes);

// The progress label while a run works, chosen by the mode the running worker was created with.
QString delete_progress_text(OperationMode running_mode, int processed, int total, double megabytes);

// Everything the window says once a run has finished.
struct OperationReport {
    QString title;          // operation title, also of the information box
    QString phase;          // set without restarting the clock
    QString progress_label; // also the first log line
    QStringList log_lines;  // in order, the progress label first; errors are logged separately
    QString box_text;       // the information box
    QString error_box_text; // first 10 errors; empty when there were none
};

// `exact_group_count` is the number of exact groups after the records were updated;
// `surviving_kept` the kept files of the touched groups that still exist, in order.
OperationReport build_operation_report(const FileOperationResult& result, qsizetype exact_group_count,
                                       const QStringList& surviving_kept);

// Text of a warning box that lists paths: the sentence, an empty line, the first 10 paths and a
// count of the rest.
QString path_list_box_text(const QString& sentence, const QStringList& paths);

} // namespace lichtsieb
