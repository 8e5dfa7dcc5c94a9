/*
 * Compares two records by the number of differing bits between their dHashes and puts the outcome
 * into words. similar_match starts from the upright distance and, on request, lets the turned and
 * mirrored hashes of either record undercut it. The functions after it map an orientation or a
 * distance to German display text or to a plain identifier and hold no state.
 */
#include "analysis/similar_match.h"

#include "analysis/hamming.h"

#include <bit>

namespace lichtsieb {

namespace {

std::optional<std::uint64_t> readable_dhash(const ImageRecord& record) {
    // A missing hash and one that parse_dhash cannot read both come out as nullopt, so the caller
    // has a single case to test.
    return record.dhash ? parse_dhash(*record.dhash) : std::nullopt;
}

} // namespace

SimilarMatch similar_match(const ImageRecord& member, const ImageRecord& reference, bool orientations) {
    const std::optional<std::uint64_t> own = readable_dhash(member);
    const std::optional<std::uint64_t> other = readable_dhash(reference);
    if (!own || !other)
        return {};
    // XOR leaves a 1 for each differing bit, so popcount gives a distance from 0 to 64. This also
    // fills match.distance, which consider dereferences without a test.
    SimilarMatch match{std::popcount(*own ^ *other), Orientation::Upright};
    if (!orientations)
        return match;
    const auto consider = [&](int distance, Orientation orientation) {
        // Strictly less, so a tie keeps the earlier find: with 3 upright and 3 turned the answer
        // stays Upright.
        if (distance < *match.distance)
            match = {distance, orientation};
    };
    // Both directions are tried because either record may lack these hashes. The second finds how
    // the member must be turned to give the reference, so its orientation is inverted: a member
    // that matches after Turned90 shows the reference as Turned270.
    for (const Orientation orientation : OTHER_ORIENTATIONS) {
        const std::size_t at = std::size_t(other_orientation_index(orientation));
        // The member against the reference turned: the member shows it turned that way.
        if (reference.orientation_dhashes)
            consider(std::popcount(*own ^ (*reference.orientation_dhashes)[at]), orientation);
        // The member turned back against the reference upright.
        if (member.orientation_dhashes)
            consider(std::popcount(*other ^ (*member.orientation_dhashes)[at]), inverse_orientation(orientation));
    }
    return match;
}

QString orientation_text(Orientation orientation) {
    switch (orientation) {
    case Orientation::Upright:
        return {};
    case Orientation::Turned90:
        return QStringLiteral("um 90° gedreht");
    case Orientation::Turned180:
        return QStringLiteral("um 180° gedreht");
    case Orientation::Turned270:
        return QStringLiteral("um 270° gedreht");
    case Orientation::Mirrored:
        return QStringLiteral("gespiegelt");
    case Orientation::Flipped:
        return QStringLiteral("senkrecht gespiegelt");
    case Orientation::Transposed:
        return QStringLiteral("an der Diagonale gespiegelt");
    case Orientation::Transversed:
        return QStringLiteral("an der Gegendiagonale gespiegelt");
    }
    // Reached only by a value outside the enumerators; without a default label a compiler can warn
    // when the switch misses one.
    return {};
}

QString orientation_note(Orientation orientation) {
    switch (orientation) {
    case Orientation::Upright:
        return {};
    case Orientation::Turned90:
    case Orientation::Turned180:
    case Orientation::Turned270:
        return QStringLiteral("gedreht");
    case Orientation::Mirrored:
    case Orientation::Flipped:
    case Orientation::Transposed:
    case Orientation::Transversed:
        return QStringLiteral("gespiegelt");
    }
    return {};
}

QString dhash_distance_text(int distance) {
    return QStringLiteral("dHash-Distanz %1").arg(distance);
}

QString orientation_identifier(Orientation orientation) {
    switch (orientation) {
    case Orientation::Upright:
        return QStringLiteral("upright");
    case Orientation::Turned90:
        return QStringLiteral("turned_90");
    case Orientation::Turned180:
        return QStringLiteral("turned_180");
    case Orientation::Turned270:
        return QStringLiteral("turned_270");
    case Orientation::Mirrored:
        return QStringLiteral("mirrored");
    case Orientation::Flipped:
        return QStringLiteral("flipped");
    case Orientation::Transposed:
        return QStringLiteral("transposed");
    case Orientation::Transversed:
        return QStringLiteral("transversed");
    }
    return {};
}

} // namespace lichtsieb
