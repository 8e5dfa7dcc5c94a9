#pragma once

// The program's identity, shared by the core and the window: the settings store is opened under
// these names, and the scan cache falls back to a folder named after the program.

namespace lichtsieb {

inline constexpr const char APP_ORG[] = "Kalvenor";
inline constexpr const char APP_NAME[] = "Lichtsieb";

} // namespace lichtsieb
