#pragma once

#include <QtGlobal>
#include <QHashFunctions>

#include <cstdint>

namespace lichtsieb {

// The physical file behind a path: device and inode here, volume serial and file index on a
// drive-letter desktop. Transient: never stored, never shown.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline size_t qHash(const FileIdentity& identity, size_t seed = 0) noexcept {
    return qHashMulti(seed, identity.device, identity.file);
}

} // namespace lichtsieb
