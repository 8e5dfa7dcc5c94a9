#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

namespace lichtsieb {

// The preparation of a run, as the window keeps it and the store mirrors it.
struct PreparationState {
    int similarity_threshold = 6;
    QString delete_action_mode = QStringLiteral("trash"); // "trash" or "quarantine"
    bool auto_analyze_similar = false;
    QString quarantine_root; // normalised, empty when not set
    QString keep_target_root;
    QStringList scan_folders; // normalised, no duplicates, in list order
    QStringList exclude_folders;
};

struct LoadedSettings {
    PreparationState state;
    QByteArray geometry; // empty when none is stored
    // Set when the store could not be read; the state is then `current` unchanged.
    bool unreadable = false;
    // Set when the store's file is damaged; what could be read of it is in `state`.
    bool damaged = false;
};

// Reads group "ui". A key that is absent or unusable keeps the value of `current`, except the target
// mode, which is "quarantine" only when stored exactly so. Reading writes nothing.
LoadedSettings read_app_settings(QSettings& store, const PreparationState& current);

// Writes every key of group "ui" and flushes; false when the store could not be written.
bool write_app_settings(QSettings& store, const PreparationState& state, const QByteArray& geometry);

// Copies a damaged store file to a name of its own beside it ("….beschaedigt", then "….beschaedigt-2",
// …) before the next write replaces it; the copy's path, or empty when nothing could be copied.
QString keep_damaged_store_copy(const QString& store_file);

// Normalised, non-empty, first occurrence only, in the given order.
QStringList normalized_unique_folders(const QStringList& entries);

} // namespace lichtsieb
