#pragma once

#include "platform/host.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// A path split at the end of its drive part: "C:" or "\\server\share" on drive-letter desktops,
// always empty for POSIX paths. drive + tail gives the path back.
struct DriveSplit {
    QString drive;
    QString tail;
};

// Pure forms: every function takes the path flavour (and, where relative paths are resolved,
// the working directory) explicitly, so both flavours can be tested on any host.
QString normalize_path(const QString& path, PathFlavour flavour, const QString& cwd);
DriveSplit split_drive(const QString& path, PathFlavour flavour);
bool is_subpath(const QString& path, const QString& parent, PathFlavour flavour, const QString& cwd);
bool is_path_excluded(const QString& path, const QStringList& excluded_roots, PathFlavour flavour,
                      const QString& cwd);
// Components below the drive part of a normalised path; the root itself has none.
QStringList path_components(const QString& normalized_path, PathFlavour flavour);
QChar path_separator(PathFlavour flavour);
// Joins with one separator; an absolute right side is not special-cased (callers pass relative parts).
QString join_path(const QString& left, const QString& right, PathFlavour flavour);
// Parent of a normalised path; a root is its own parent.
QString parent_path(const QString& normalized_path, PathFlavour flavour);
// Last component of a path, empty for a root.
QString base_name(const QString& path, PathFlavour flavour);
// The path of `path` relative to `root` (both normalised), with ".." where it leaves the root;
// absent when the two lie on different drives.
std::optional<QString> relative_path(const QString& path, const QString& root, PathFlavour flavour);

// Host forms, against the process's current working directory.
QString normalize_path(const QString& path);
DriveSplit split_drive(const QString& path);
bool is_subpath(const QString& path, const QString& parent);
bool is_path_excluded(const QString& path, const QStringList& excluded_roots);
QStringList path_components(const QString& normalized_path);
QString join_path(const QString& left, const QString& right);
QString parent_path(const QString& normalized_path);
QString base_name(const QString& path);
std::optional<QString> relative_path(const QString& path, const QString& root);

// Normalised, non-empty, first occurrence only, in the given order.
QStringList normalized_unique_folders(const QStringList& entries);

} // namespace lichtsieb
