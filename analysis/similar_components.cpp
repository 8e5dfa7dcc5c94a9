#include "analysis/similar_components.h"

#include "analysis/text_order.h"

namespace lichtsieb {

GroupList assemble_similar_groups(const std::vector<const ImageRecord*>& comparable, UnionFind& links) {
    const std::int32_t total = std::int32_t(comparable.size());
    std::vector<std::int32_t> component_of_root(size_t(total), -1);
    std::vector<std::vector<std::int32_t>> components;
    for (std::int32_t position = 0; position < total; ++position) {
        const std::int32_t root = links.find(position);
        std::int32_t& component = component_of_root[size_t(root)];
        if (component < 0) {
            component = std::int32_t(components.size());
            components.emplace_back();
        }
        components[size_t(component)].push_back(position);
    }

    GroupList groups;
    for (const std::vector<std::int32_t>& members : components) {
        if (members.size() < 2)
            continue;
        // Only copies of one content: that is an exact group, not a similar one.
        bool several_contents = false;
        const QString& first_hash = comparable[size_t(members.front())]->sha256;
        for (size_t k = 1; k < members.size() && !several_contents; ++k)
            several_contents = comparable[size_t(members[k])]->sha256 != first_hash;
        if (!several_contents)
            continue;

        Group group;
        group.reserve(qsizetype(members.size()));
        for (const std::int32_t position : members)
            group.append(*comparable[size_t(position)]);
        sort_members_by_path(group);
        groups.append(std::move(group));
    }
    sort_groups(groups);
    return groups;
}

QString similar_analysis_started_text(qsizetype comparable_count, qsizetype bucket_count) {
    return QStringLiteral(
               "Optimierte Analyse ähnlicher Bilder gestartet: %1 vergleichbare Bilder in %2 Buckets.")
        .arg(comparable_count)
        .arg(bucket_count);
}

QString similar_analysis_finished_text(qsizetype group_count) {
    return QStringLiteral("Optimierte Analyse ähnlicher Bilder abgeschlossen: %1 Gruppen gefunden.")
        .arg(group_count);
}

} // namespace lichtsieb
