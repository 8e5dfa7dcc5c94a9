#pragma once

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

} // namespace lichtsieb
