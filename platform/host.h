#pragma once

#include <QString>

namespace lichtsieb {

// The two ways a desktop writes paths: one root with "/" separators, or drive letters and
// network shares with "\" separators.
enum class PathFlavour { Posix, DriveLetter };

constexpr PathFlavour host_path_flavour()
{
#ifdef Q_OS_WIN
    return PathFlavour::DriveLetter;
#else
    return PathFlavour::Posix;
#endif
}

// The process's current working directory, in the host's native form.
QString current_working_directory();

} // namespace lichtsieb
