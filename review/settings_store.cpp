#include "review/settings_store.h"

#include "analysis/similarity_buckets.h"
#include "catalogue/paths.h"
#include "platform/settings_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariant>

#include <algorithm>

namespace lichtsieb {

namespace {

// A stored list comes back as a list, as one text (a list of one entry in the text formats) or
// as nothing at all.
QStringList stored_texts(const QVariant& value) {
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    QStringList texts;
    const QVariantList entries = value.toList();
    for (const QVariant& entry : entries)
        texts.append(entry.toString());
    return texts;
}

std::optional<int> whole_number(const QVariant& value) {
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<int>(std::clamp<qlonglong>(number, SIMILAR_HASH_MIN, SIMILAR_HASH_MAX));
}

QString stored_folder(const QVariant& value) {
    const QString text = value.toString();
    return text.isEmpty() ? QString() : normalize_path(text);
}

// Whether the store file at `file`, read on its own, holds something the parser cannot read. The
// toolkit shares one parsed file among all stores of its path, so the bytes are parsed under
// another name; a file that cannot be read counts as damaged, as the store found it.
bool file_cannot_be_parsed(const QString& file) {
    QFile source(file);
    QTemporaryFile alone;
    if (!source.open(QIODevice::ReadOnly) || !alone.open())
        return true;
    QByteArray bytes = source.readAll();
    // The toolkit reads a file behind a UTF-8 byte order mark whole, yet reports a format error.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    if (alone.write(bytes) != bytes.size() || !alone.flush())
        return true;
    QSettings parsed(alone.fileName(), QSettings::IniFormat);
    parsed.allKeys();
    return parsed.status() != QSettings::NoError;
}

} // namespace

QString keep_damaged_store_copy(const QString& store_file) {
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString copy = store_file + (attempt == 1 ? QStringLiteral(".beschaedigt")
                                                        : QStringLiteral(".beschaedigt-%1").arg(attempt));
        if (QFile::exists(copy))
            continue;
        return QFile::copy(store_file, copy) ? copy : QString();
    }
    return QString();
}

LoadedSettings read_app_settings(QSettings& store, const PreparationState& current) {
    LoadedSettings loaded;
    loaded.state = current;
    if (store.status() == QSettings::AccessError) {
        loaded.unreadable = true;
        return loaded;
    }
    // The parser reads a group only when it is asked for; asking for every key makes it read all
    // of them, so that damage outside group "ui" counts too.
    store.allKeys();
    // A damaged file still gives every line the parser understood; those values are kept.
    loaded.damaged = store.status() == QSettings::FormatError;
    store.beginGroup(QStringLiteral("ui"));
    const QVariant threshold =
        store.value(QStringLiteral("similarity_threshold"), current.similarity_threshold);
    const QString mode =
        store.value(QStringLiteral("delete_action_mode"), target_mode_key(current.delete_action_mode)).toString();
    const QVariant focus = store.value(QStringLiteral("auto_analyze_similar"), current.auto_analyze_similar);
    const QVariant rotations = store.value(QStringLiteral("include_rotations"), current.include_rotations);
    const QVariant quarantine = store.value(QStringLiteral("quarantine_root"), QString());
    const QVariant keep_target = store.value(QStringLiteral("keep_target_root"), QString());
    const QVariant scan_folders = store.value(QStringLiteral("scan_folders"));
    const QVariant exclude_folders = store.value(QStringLiteral("exclude_folders"));
    const QVariant protected_folders = store.value(QStringLiteral("preferred_keep_roots"));
    const QVariant geometry = store.value(QStringLiteral("geometry"));
    store.endGroup();

    PreparationState& state = loaded.state;
    state.similarity_threshold = whole_number(threshold).value_or(
        std::clamp(current.similarity_threshold, SIMILAR_HASH_MIN, SIMILAR_HASH_MAX));
    state.delete_action_mode = target_mode_from_key(mode);
    state.auto_analyze_similar = focus.toBool();
    state.include_rotations = rotations.toBool();
    state.quarantine_root = stored_folder(quarantine);
    state.keep_target_root = stored_folder(keep_target);
    state.scan_folders = normalized_unique_folders(stored_texts(scan_folders));
    state.exclude_folders = normalized_unique_folders(stored_texts(exclude_folders));
    state.protected_folders = normalized_unique_folders(stored_texts(protected_folders));
    if (geometry.isValid())
        loaded.geometry = geometry.toByteArray();
    return loaded;
}

bool write_app_settings(QSettings& store, const PreparationState& state, const QByteArray& geometry) {
    store.beginGroup(QStringLiteral("ui"));
    store.setValue(QStringLiteral("settings_version"), SETTINGS_VERSION);
    store.setValue(QStringLiteral("similarity_threshold"), state.similarity_threshold);
    store.setValue(QStringLiteral("delete_action_mode"), target_mode_key(state.delete_action_mode));
    store.setValue(QStringLiteral("auto_analyze_similar"), state.auto_analyze_similar);
    store.setValue(QStringLiteral("include_rotations"), state.include_rotations);
    store.setValue(QStringLiteral("quarantine_root"), state.quarantine_root);
    store.setValue(QStringLiteral("keep_target_root"), state.keep_target_root);
    store.setValue(QStringLiteral("scan_folders"), state.scan_folders);
    store.setValue(QStringLiteral("exclude_folders"), state.exclude_folders);
    store.setValue(QStringLiteral("preferred_keep_roots"), state.protected_folders);
    store.setValue(QStringLiteral("geometry"), geometry);
    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
}

SettingsStore::SettingsStore(const QString& organization, const QString& application)
    : organization_(organization)
    , application_(application) {
    open();
}

SettingsStore::SettingsStore(const QString& file)
    : file_(file) {
    open();
}

void SettingsStore::open() {
    const QStringList files =
        file_.isEmpty() ? native_settings_files(organization_, application_) : QStringList{file_};
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists() && !info.isFile()) {
            refused_ = file;
            return;
        }
    }
    if (file_.isEmpty())
        settings_.emplace(organization_, application_);
    else
        settings_.emplace(file_, QSettings::IniFormat);
}

void SettingsStore::reopen_without_format_error() {
    // A store made while this one still holds its files parsed shares them without reading them
    // again, and so starts without the error.
    std::optional<QSettings> holder;
    if (file_.isEmpty())
        holder.emplace(organization_, application_);
    else
        holder.emplace(file_, QSettings::IniFormat);
    settings_.reset();
    open();
}

QString SettingsStore::file_name() const {
    if (settings_)
        return settings_->fileName();
    if (!file_.isEmpty())
        return file_;
    return native_settings_files(organization_, application_).value(0);
}

LoadedSettings SettingsStore::read(const PreparationState& current) {
    if (!settings_) {
        LoadedSettings loaded;
        loaded.state = current;
        loaded.refused_file = refused_;
        return loaded;
    }
    return read_app_settings(*settings_, current);
}

LoadedSettings SettingsStore::load(const PreparationState& current) {
    LoadedSettings loaded = read(current);
    if (!settings_)
        return loaded;
    if (loaded.unreadable) {
        // The store could not open the file (no right to read it, or to write beside it) and
        // would not write it either: it stays as it is, whatever the window saves.
        writes_refused_ = true;
        return loaded;
    }
    if (!loaded.damaged)
        return loaded;
    const QString file = settings_->fileName();
    // The native store reads the organisation's shared files too, and reports their damage as
    // its own; only damage in this file is ours to copy aside and replace.
    if (!file_cannot_be_parsed(file)) {
        loaded.damaged = false;
        reopen_without_format_error();
        return loaded;
    }
    loaded.set_aside_copy = keep_damaged_store_copy(file);
    if (loaded.set_aside_copy.isEmpty()) {
        writes_refused_ = true;
        return loaded;
    }
    // The copy holds the file now. A new store in its place reports the outcome of its own writes,
    // which the damaged one's lasting format error would hide; nothing was changed in it, so
    // closing it writes nothing.
    settings_.reset();
    if (QFile::remove(file))
        open();
    else
        writes_refused_ = true;
    return loaded;
}

bool SettingsStore::save(const PreparationState& state, const QByteArray& geometry) {
    if (writes_refused())
        return false;
    return write_app_settings(*settings_, state, geometry);
}

void SettingsStore::clear() {
    if (writes_refused())
        return;
    settings_->clear();
    settings_->sync();
}

QStringList settings_load_log_lines(const LoadedSettings& loaded, const QString& file_name) {
    if (!loaded.refused_file.isEmpty())
        return {QStringLiteral("Die gespeicherten Einstellungen konnten nicht gelesen werden: %1 ist keine "
                               "gewöhnliche Datei und bleibt unberührt. Es gelten die Standardwerte.")
                    .arg(loaded.refused_file)};
    if (!loaded.unreadable && !loaded.damaged)
        return {};
    if (loaded.unreadable)
        return {QStringLiteral("Die gespeicherten Einstellungen konnten nicht gelesen werden (%1). Es gelten "
                               "die Standardwerte; die Datei bleibt unverändert.")
                    .arg(file_name)};
    return {QStringLiteral("Die gespeicherten Einstellungen sind beschädigt (%1); die lesbaren Werte werden "
                           "übernommen.")
                .arg(file_name) +
            (loaded.set_aside_copy.isEmpty()
                 ? QStringLiteral(" Die Datei wird nicht überschrieben, weil keine Kopie von ihr angelegt werden "
                                  "konnte.")
                 : QStringLiteral(" Kopie der Datei: %1").arg(loaded.set_aside_copy))};
}

} // namespace lichtsieb
