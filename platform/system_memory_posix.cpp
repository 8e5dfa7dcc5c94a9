/*
 * Multiplies the system's page count by its page size.
 */
#include "platform/system_memory.h"

#include <unistd.h>

namespace lichtsieb {

std::optional<std::int64_t> physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return std::nullopt;
    // Widened before multiplying, since 1048576 pages of 4096 bytes already exceed a 32-bit long.
    return std::int64_t(pages) * std::int64_t(page_size);
}

} // namespace lichtsieb
