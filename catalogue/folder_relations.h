#pragma once

#include "platform/file_identity.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace lichtsieb {

// Folder relations decided by what the folders are on disk, not by how their paths are spelt: a
// folder reached through a link or a bind mount is the folder it leads to. Paths stay as the
// user spelt them wherever they are stored, shown or written; only decisions come here. Where a
// folder does not exist (yet), the part of its path below the deepest existing folder is
// compared as text. Textual containment always counts as well, and so does a folder inside
// reached through a mount of it elsewhere (whose way up never passes the outer folder).

// True when `inner` is the folder `outer` or lies inside it. Both normalised.
bool folder_holds(const QString& outer, const QString& inner);
// One of the two folders is the other or lies inside it.
bool folders_nested(const QString& a, const QString& b);

// Which files lie inside one folder, at any depth, asked for many files: each containing folder is
// looked at once, and each folder above it only until one is met that was looked at before, so
// a million files in a few thousand folders cost a few thousand looks. Copies share what they
// have learnt; safe to ask from several threads at once. The folder's identity is taken once, at
// construction.
class FolderMembership {
public:
    FolderMembership() = default; // holds nothing
    explicit FolderMembership(const QString& root);

    bool is_set() const { return state_ != nullptr; }
    // `path` (normalised) names a file or folder inside the root, not the root itself.
    bool holds(const QString& path) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The folders whose files the user keeps whatever else is found: any file inside one of them.
// Each folder is normalised and taken once; copies share what they have learnt.
class ProtectedFolders {
public:
    ProtectedFolders() = default;
    explicit ProtectedFolders(const QStringList& roots);

    bool is_empty() const { return folders_.isEmpty(); }
    // `path` (normalised) lies inside one of the folders.
    bool holds(const QString& path) const;

private:
    QList<FolderMembership> folders_;
};

// The folders a walk leaves out, known by identity so that any spelling of them is caught. Their
// identities are taken once, at construction.
class ExcludedFolders {
public:
    ExcludedFolders() = default;
    explicit ExcludedFolders(QStringList roots);

    bool is_empty() const { return roots_.isEmpty(); }
    // The folder at `path` is an excluded one or lies inside one: a look at every folder above
    // it, for the few folders where a walk starts.
    bool holds(const QString& path) const;
    // The folder with this identity is itself an excluded one, or a folder inside one that a mount
    // shows elsewhere: one look, for every folder a walk enters below a start that `holds` let
    // through (the walk follows no links, so a folder inside an excluded one is entered through
    // it or through such a mount).
    bool is_excluded(const FileIdentity& folder) const;

private:
    QStringList roots_;
    QSet<FileIdentity> identities_;
};

} // namespace lichtsieb
