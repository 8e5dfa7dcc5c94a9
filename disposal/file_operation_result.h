#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lichtsieb {

// Source path to target path, in handling order (a source moved twice appears twice).
using MovedTargets = QList<QPair<QString, QString>>;

// What one file operation did, handed from DeleteWorker to the window as a whole.
struct FileOperationResult {
    QStringList deleted_paths;  // gone to the trash or into the quarantine; keep_move adds none
    MovedTargets moved_targets; // every file moved into the quarantine or keep-target tree
    QStringList errors;         // "{source} -> {reason}" per missing or failed file
    bool cancelled = false;     // a cancel had been requested when the run ended
    QString protocol_path;
    double processed_bytes_mb = 0.0; // bytes of the successfully handled files / 1048576
    int processed = 0;               // files handled, missing and failed ones included
    int total = 0;                   // paths given
    QString action_mode;
    QString quarantine_root; // normalised or empty
    QString target_root;     // normalised or empty
};

} // namespace lichtsieb

Q_DECLARE_METATYPE(lichtsieb::FileOperationResult)
