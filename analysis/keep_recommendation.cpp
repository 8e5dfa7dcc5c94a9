#include "analysis/keep_recommendation.h"

#include "analysis/text_order.h"

#include <QStringList>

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
    // The lower-cased path only decides ties of the first three parts, so it is made lazily.
    std::optional<QString> best_lower_path;
    qint64 max_resolution = best_key.resolution;
    qint64 max_file_size = best_key.file_size;
    int max_score = best_key.score;

    for (qsizetype i = 1; i < group.size(); ++i) {
        const Key key = key_of(group[i]);
        max_resolution = std::max(max_resolution, key.resolution);
        max_file_size = std::max(max_file_size, key.file_size);
        max_score = std::max(max_score, key.score);

        bool greater = false;
        std::optional<QString> lower_path;
        if (key.resolution != best_key.resolution)
            greater = key.resolution > best_key.resolution;
        else if (key.file_size != best_key.file_size)
            greater = key.file_size > best_key.file_size;
        else if (key.score != best_key.score)
            greater = key.score > best_key.score;
        else {
            if (!best_lower_path)
                best_lower_path = lower_case_key(group[best].path);
            lower_path = lower_case_key(group[i].path);
            greater = compare_code_points(*lower_path, *best_lower_path) > 0;
        }
        if (greater) {
            best = i;
            best_key = key;
            best_lower_path = std::move(lower_path);
        }
    }

    QStringList reasons;
    if (best_key.resolution == max_resolution && max_resolution > 0)
        reasons << QStringLiteral("höchste Auflösung");
    if (best_key.file_size == max_file_size && max_file_size > 0)
        reasons << QStringLiteral("größte Datei");
    if (best_key.score == max_score && max_score > 0)
        reasons << QStringLiteral("meiste Metadaten");
    if (reasons.isEmpty())
        reasons << QStringLiteral("stabile Auswahl bei gleichen Werten");

    return {group[best].path, QStringLiteral("Behalten, weil ") + reasons.join(QStringLiteral(", ")), best};
}

} // namespace lichtsieb
