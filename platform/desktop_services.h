#pragma once

#include <QString>
#include <QUrl>

namespace lichtsieb {

// The two desktop services the program calls but does not build: the trash and the shell's
// opener. Tests install a recording double so that no test touches a real trash or opens an
// application.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Hands one file (normalised absolute path) to the desktop's trash. Callable from any
    // thread. Returns false with a German text in `error` when the trash refuses; the file is
    // then left where it was.
    virtual bool move_to_trash(const QString& path, QString* error) = 0;

    // Opens a file or folder with its default application and returns at once, without waiting
    // for it. False when no application took the path (none installed or none for this kind).
    virtual bool open_path(const QString& path) = 0;
};

// The program-wide services; the real desktop unless a test installed a double.
DesktopServices& desktop_services();
// Installs `services` (not owned) for the rest of the process, or the real desktop for nullptr.
void set_desktop_services(DesktopServices* services);

// Whether the user's home trash can take files: the folder ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) exists or can be created, and is writable. Decided once at start-up.
bool detect_trash_available();
// The same test for a given trash folder.
bool trash_folder_usable(const QString& trash_folder);
// The user's home trash folder, as the desktop's trash uses it.
QString home_trash_folder();
// Whether `trashed` (absolute) is a file directly in the "files" folder of a real trash: the home
// trash `home_trash`, or the trash of the volume whose top folder is `volume_root`, which is
// ".Trash-UID" or ".Trash/UID" there.
bool lies_in_trash_files(const QString& trashed, const QString& home_trash, const QString& volume_root,
                         unsigned uid);

// The file URL of a path that the opener hands on: its percent-encoding carries the very bytes of
// the name, also where they are no valid UTF-8.
QUrl local_file_url(const QString& path);

} // namespace lichtsieb
