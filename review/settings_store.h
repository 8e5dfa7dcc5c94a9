#pragma once

#include "review/modes.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// Written with every save, so that a later version can tell how old a store is.
inline constexpr int SETTINGS_VERSION = 1;

// The preparation of a run, as the window keeps it and the store mirrors it.
struct PreparationState {
    int similarity_threshold = 6;
    TargetMode delete_action_mode = TargetMode::trash;
    bool auto_analyze_similar = false;
    // Turned and mirrored copies count as similar too ("include_rotations"); off by default.
    bool include_rotations = false;
    QString quarantine_root; // normalised, empty when not set
    QString keep_target_root;
    QStringList scan_folders; // normalised, no duplicates, in list order
    QStringList exclude_folders;
    // Whatever lies inside these is always kept and never marked ("preferred_keep_roots").
    QStringList protected_folders;
};

struct LoadedSettings {
    PreparationState state;
    QByteArray geometry; // empty when none is stored
    // Set when the store could not be read; the state is then `current` unchanged.
    bool unreadable = false;
    // Set when the store's file is damaged; what could be read of it is in `state`.
    bool damaged = false;
    // Set when a store file is there but is no regular file (a named pipe, a device, a folder):
    // it was not opened, and nothing is written to it.
    QString refused_file;
    // Where a damaged file was copied before anything was written to the store; empty when no
    // copy could be made, and nothing is written to the store then. Nor is anything written to a
    // store that could not be read at all.
    QString set_aside_copy;
};

// The window's settings store. Its files are opened only when they are missing or regular files:
// reading a named pipe waits until some program writes into it, and a save would replace what
// stands there. A file that could not be parsed whole is copied aside before anything is
// written, and the store starts again from the values that could be read; when no copy can be
// made, nothing is written at all, as for a file that could not be opened.
class SettingsStore {
public:
    // The platform's native store of the program, in the user's scope.
    SettingsStore(const QString& organization, const QString& application);
    // A store in the text format at `file`.
    explicit SettingsStore(const QString& file);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString file_name() const;
    // read_app_settings of the store, after which a damaged file is set aside.
    LoadedSettings load(const PreparationState& current);
    // What load reads, with nothing set aside or written: for a reader that never saves.
    LoadedSettings read(const PreparationState& current);
    // write_app_settings; false, with nothing touched, while writes are refused.
    bool save(const PreparationState& state, const QByteArray& geometry);
    // Removes every key of the program and flushes, unless writes are refused.
    void clear();
    bool writes_refused() const { return !settings_ || writes_refused_; }

private:
    void open();
    // A format error the store reports stays for its life and would hide the outcome of every
    // write; when it is not this file's own, the store is opened anew without it.
    void reopen_without_format_error();

    QString organization_;
    QString application_;
    QString file_;       // empty for the native store
    QString refused_;    // the file that is no regular file, if any
    std::optional<QSettings> settings_;
    bool writes_refused_ = false;
};

// The log lines that tell what a load met: a file refused, unreadable or damaged, and its copy.
QStringList settings_load_log_lines(const LoadedSettings& loaded, const QString& file_name);

// Reads group "ui". A key that is absent or unusable keeps the value of `current`, except the target
// mode, which is "quarantine" only when stored exactly so. Every group is parsed, so that damage
// anywhere in the file is seen before anything is written. Reading writes nothing.
LoadedSettings read_app_settings(QSettings& store, const PreparationState& current);

// Writes every key of group "ui" and flushes; false when the store could not be written.
bool write_app_settings(QSettings& store, const PreparationState& state, const QByteArray& geometry);

// Copies a damaged store file to a name of its own beside it ("….beschaedigt", then "….beschaedigt-2",
// …) before the next write replaces it; the copy's path, or empty when nothing could be copied.
QString keep_damaged_store_copy(const QString& store_file);

} // namespace lichtsieb
