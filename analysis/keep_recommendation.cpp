/*
 * Picks the one member of a group of images to keep and words the reason in German. Members are
 * ranked by resolution, then file size, metadata score and lower-cased path. Folder rules only
 * narrow the candidates before that ranking: protected folders first, then the quarantine, then
 * the keep target. A narrowed choice is made on a copied sub-group, so its index has to be mapped
 * back to the group the caller passed.
 */
#include "analysis/keep_recommendation.h"

#include "analysis/text_order.h"

#include <algorithm>
#include <optional>

namespace lichtsieb {

namespace {

bool has_text(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

} // namespace

int metadata_score(const ImageRecord& record) {
    int score = 0;
    if (has_text(record.exif_datetime))
        ++score;
    if (has_text(record.camera_model))
        ++score;
    if (record.gps_lat && record.gps_lon)
        ++score;
    return score;
}

KeepRecommendation choose_preferred_file_with_reason(const Group& group) {
    if (group.isEmpty())
        return {};

    struct Key {
        qint64 resolution;
        qint64 file_size;
        int score;
    };
    const auto key_of = [](const ImageRecord& record) {
        return Key{record.resolution(), record.file_size, metadata_score(record)};
    };

    qsizetype best = 0;
    Key best_key = key_of(group.front());
    // The maxima are tracked apart from the best member, because the winner on resolution may lose
    // on size or score. With A at 12,000,000 pixels and 2 MB against B at 8,000,000 and 5 MB, A
    // wins and its reason leaves out "größte Datei".
    qint64 max_resolution = best_key.resolution;
    qint64 max_file_size = best_key.file_size;
    int max_score = best_key.score;

    for (qsizetype i = 1; i < group.size(); ++i) {
        const Key key = key_of(group[i]);
        max_resolution = std::max(max_resolution, key.resolution);
        max_file_size = std::max(max_file_size, key.file_size);
        max_score = std::max(max_score, key.score);

        // The first differing criterion decides alone. The comparison is strict, so a full tie
        // leaves the earlier member in place.
        bool greater = false;
        if (key.resolution != best_key.resolution)
            greater = key.resolution > best_key.resolution;
        else if (key.file_size != best_key.file_size)
            greater = key.file_size > best_key.file_size;
        else if (key.score != best_key.score)
            greater = key.score > best_key.score;
        else
            greater = compare_lower_case(group[i].path, group[best].path) > 0;
        if (greater) {
            best = i;
            best_key = key;
        }
    }

    QString reason = QStringLiteral("Behalten, weil ");
    const qsizetype bare = reason.size();
    const auto add = [&reason, bare](QStringView text) {
        if (reason.size() > bare)
            reason += QStringLiteral(", ");
        reason += text;
    };
    if (best_key.resolution == max_resolution && max_resolution > 0)
        add(u"höchste Auflösung");
    if (best_key.file_size == max_file_size && max_file_size > 0)
        add(u"größte Datei");
    if (best_key.score == max_score && max_score > 0)
        add(u"meiste Metadaten");
    // Zero values give no reason, so nothing has been added when resolution, size and score are
    // all zero; the path order alone chose.
    if (reason.size() == bare)
        add(u"stabile Auswahl bei gleichen Werten");

    return {group[best].path, reason, best};
}

namespace {

// The recommendation among some members only, as positions in the whole group.
KeepRecommendation choose_among(const Group& group, const QList<qsizetype>& positions) {
    // Needs at least one position: an empty list would give index -1, which must not be used to
    // look up `positions`. With positions {2, 5} and index 1 chosen among the copies, the result
    // is 5.
    Group some;
    some.reserve(positions.size());
    for (const qsizetype i : positions)
        some.append(group[i]);
    KeepRecommendation chosen = choose_preferred_file_with_reason(some);
    chosen.keep_index = positions[chosen.keep_index];
    return chosen;
}

} // namespace

QString protected_reason_text() {
    return QStringLiteral("Behalten, weil in einem geschützten Ordner");
}

namespace {

KeepRecommendation choose_by_target_folders(const Group& group, const KeepPlaces& places) {
    if (!places.keep_target.is_set() && !places.quarantine.is_set())
        return choose_preferred_file_with_reason(group);
    QList<qsizetype> outside;
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (!places.quarantine.holds(group[i].path))
            outside.append(i);
    }
    // With every member in quarantine there is nothing to pass over, so all become candidates
    // again and one is still kept.
    if (outside.isEmpty()) {
        for (qsizetype i = 0; i < group.size(); ++i)
            outside.append(i);
    }
    QList<qsizetype> in_keep_target;
    for (const qsizetype i : std::as_const(outside)) {
        if (places.keep_target.holds(group[i].path))
            in_keep_target.append(i);
    }
    // Only candidates left after the quarantine step are looked at here. The ranking picks among
    // them, but the folder is the real cause, so its reason replaces the ranking's.
    if (!in_keep_target.isEmpty()) {
        KeepRecommendation chosen = choose_among(group, in_keep_target);
        chosen.reason = QStringLiteral("Behalten, weil bereits im Zielordner für behaltene Dateien");
        return chosen;
    }
    // Equal sizes mean nobody was passed over, so the group is ranked directly without copying. An
    // empty group also ends here and gives the empty recommendation.
    return outside.size() == group.size() ? choose_preferred_file_with_reason(group)
                                          : choose_among(group, outside);
}

} // namespace

KeepRecommendation choose_preferred_file_with_reason(const Group& group, const KeepPlaces& places) {
    if (places.protected_folders.is_empty())
        return choose_by_target_folders(group, places);
    Group inside;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (places.protected_folders.holds(group[i].path)) {
            inside.append(group[i]);
            positions.append(i);
        }
    }
    if (inside.isEmpty())
        return choose_by_target_folders(group, places);
    // The target and quarantine rules still decide among the protected members. `inside` is not
    // empty here, so the returned index is valid for `positions`.
    KeepRecommendation chosen = choose_by_target_folders(inside, places);
    chosen.keep_index = positions[chosen.keep_index];
    chosen.reason = protected_reason_text();
    return chosen;
}

} // namespace lichtsieb
