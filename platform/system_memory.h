#pragma once

#include <cstdint>
#include <optional>

namespace lichtsieb {

// Installed physical memory in bytes; absent when the system does not tell.
std::optional<std::int64_t> physical_memory_bytes();

} // namespace lichtsieb
