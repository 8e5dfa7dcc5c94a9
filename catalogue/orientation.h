#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lichtsieb {

// The eight ways a frame can lie: upright and the seven turns and mirrorings an editor makes.
// Turns are clockwise as the picture is seen. The numbers are stored in the scan cache (as the
// order of the hashes) and must never change.
enum class Orientation {
    Upright = 0,
    Turned90 = 1,
    Turned180 = 2,
    Turned270 = 3,
    Mirrored = 4,    // left and right swapped
    Flipped = 5,     // top and bottom swapped
    Transposed = 6,  // mirrored along the diagonal from top left to bottom right
    Transversed = 7, // mirrored along the diagonal from top right to bottom left
};

inline constexpr int OTHER_ORIENTATION_COUNT = 7;

// The dHashes of the seven orientations other than upright, in the order of Orientation
// (Turned90 first), each the dHash of the frame turned or mirrored that way.
using OrientationHashes = std::array<std::uint64_t, OTHER_ORIENTATION_COUNT>;

inline constexpr std::array<Orientation, OTHER_ORIENTATION_COUNT> OTHER_ORIENTATIONS{
    Orientation::Turned90, Orientation::Turned180, Orientation::Turned270,  Orientation::Mirrored,
    Orientation::Flipped,  Orientation::Transposed, Orientation::Transversed};

// Where an orientation's hash sits in OrientationHashes; Upright has none.
constexpr int other_orientation_index(Orientation orientation) {
    return int(orientation) - 1;
}

// Whether the orientation makes rows of columns (a turn by 90° or 270°, a diagonal mirroring):
// the frame's width and height change places.
constexpr bool swaps_axes(Orientation orientation) {
    return orientation == Orientation::Turned90 || orientation == Orientation::Turned270 ||
           orientation == Orientation::Transposed || orientation == Orientation::Transversed;
}

// The orientation that undoes `orientation`.
constexpr Orientation inverse_orientation(Orientation orientation) {
    if (orientation == Orientation::Turned90)
        return Orientation::Turned270;
    if (orientation == Orientation::Turned270)
        return Orientation::Turned90;
    return orientation;
}

// Stored form: the seven hashes in order, 16 lowercase hex digits each, without separators.
inline constexpr int ORIENTATION_HASHES_HEX_DIGITS = 16 * OTHER_ORIENTATION_COUNT;
QString orientation_hashes_text(const OrientationHashes& hashes);
// Absent unless the text is exactly the stored form.
std::optional<OrientationHashes> parse_orientation_hashes(QByteArrayView text);
std::optional<OrientationHashes> parse_orientation_hashes(QStringView text);

} // namespace lichtsieb
