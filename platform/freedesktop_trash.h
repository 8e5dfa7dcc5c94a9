#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

namespace lichtsieb {

// Moves the file at `path` into the trash that the desktop's own trash uses for it, laid out as
// the desktop lays out every trashed file: the file under a name of its own in files/, and in
// info/NAME.trashinfo the record of its place that the desktop's restore follows.
//
// The trash is `home_trash` for a file on that trash's volume; for a file on another volume it is
// the volume's shared .Trash/UID (when .Trash is a real folder with the sticky bit) or else its
// .Trash-UID, at the volume's top folder. Neither is ever reached through a link. The record names
// the place by its bytes, percent-escaped, absolutely in the home trash and relative to the top
// folder in a volume's trash. It is created exclusively before the move and removed again when
// the move fails, and the move never replaces anything in the trash.
//
// Returns false with a German text in `error` (when given) when the trash refuses; the file is
// then left where it was.
bool move_to_freedesktop_trash(const QString& path, const QString& home_trash, QString* error);

// Whether a folder of this name is a volume's trash as the desktop makes it: the shared ".Trash"
// (a folder per user inside) or ".Trash-UID" of any user. What lies there was thrown away.
bool is_volume_trash_name(QStringView name);

// A trash folder as the desktop lays it out (files/ and info/ inside), and the top folder of its
// volume for a volume's trash, against which its records name places; empty for the home trash.
struct TrashFolder {
    QString folder;
    QString top;

    friend bool operator==(const TrashFolder&, const TrashFolder&) = default;
};

// The trash folders a file at `path` can have gone to: the home trash, and the volume's shared
// .Trash/UID and its .Trash-UID at the top of the volume `path` (or its nearest existing folder)
// lies on, each only where it exists as a real folder of this user, never through a link.
QList<TrashFolder> trash_folders_for(const QString& path, const QString& home_trash);

// `path` with its nearest existing folder resolved (links followed): how a volume's trash record
// names the place, found on the resolved folder.
QString resolved_place(const QString& path);

// One record of info/: the place it names (absolute, the exact bytes), when the file went, and
// where the file lies in files/.
struct TrashRecord {
    QString original;
    QDateTime deleted_at; // local time as written; invalid when the record has none that reads
    QString info_file;
    QString trashed_file;
};

// Every record of the trash that reads as one ("[Trash Info]" and a Path line); others are passed
// over. Empty when info/ cannot be listed.
QList<TrashRecord> read_trash_records(const TrashFolder& trash);

// Removes a record from info/ once its file is back at its place. False with the system's text.
bool remove_trash_record(const QString& info_file, QString* error);

} // namespace lichtsieb
