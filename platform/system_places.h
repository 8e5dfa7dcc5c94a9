#pragma once

#include <QString>

namespace lichtsieb {

// True when the normalised absolute `path` lies in a folder the system fills itself, where no run
// finds a photo to move away (the kernel's views of processes and devices).
bool is_system_place(const QString& path);

} // namespace lichtsieb
