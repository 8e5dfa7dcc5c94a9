/*
 * Gathers linked records into groups with a counting sort instead of one list per component. One
 * pass over the positions numbers and sizes the components, a second places the members of those
 * with two or more into one flat array. Threads then build the groups from slices of that array,
 * and a final sequential step drops the empty ones and sorts the rest.
 */
#include "analysis/similar_components.h"

#include "analysis/text_order.h"
#include "catalogue/work_pool.h"

#include <algorithm>

namespace lichtsieb {

GroupList assemble_similar_groups(const std::vector<const ImageRecord*>& comparable, UnionFind& links,
                                  unsigned thread_count) {
    // `links` must cover the same positions as `comparable`, and their number must fit in 32 bits.
    const std::int32_t total = std::int32_t(comparable.size());
    // Components numbered by their smallest position; most are single records, so only the
    // sizes are counted before the members of the larger ones are gathered.
    std::vector<std::int32_t> component_of_root(size_t(total), -1);
    std::vector<std::int32_t> component_of(static_cast<size_t>(total));
    std::vector<std::int32_t> component_size;
    for (std::int32_t position = 0; position < total; ++position) {
        // A root gets its number when its first member is met, so the numbering does not depend on
        // which member is the root. If 0 and 3 share root 3, that component is still number 0.
        std::int32_t& component = component_of_root[size_t(links.find(position))];
        if (component < 0) {
            component = std::int32_t(component_size.size());
            component_size.push_back(0);
        }
        component_of[size_t(position)] = component;
        ++component_size[size_t(component)];
    }

    // Sizes {2, 1, 3} give slots {0, -1, 1} and starts {0, 2, 5}; slot s owns the members from
    // start s up to start s + 1.
    std::vector<std::int32_t> slot_of_component(component_size.size(), -1);
    std::vector<std::int32_t> slot_start{0};
    for (size_t component = 0; component < component_size.size(); ++component) {
        if (component_size[component] >= 2) {
            slot_of_component[component] = std::int32_t(slot_start.size() - 1);
            slot_start.push_back(slot_start.back() + component_size[component]);
        }
    }
    const size_t slot_count = slot_start.size() - 1;
    std::vector<std::int32_t> members(static_cast<size_t>(slot_start.back()));
    // Next free place per slot. It is a copy because `slot_start` is still needed to find the
    // slices.
    std::vector<std::int32_t> fill(slot_start.begin(), slot_start.end() - 1);
    for (std::int32_t position = 0; position < total; ++position) {
        const std::int32_t slot = slot_of_component[size_t(component_of[size_t(position)])];
        if (slot >= 0)
            members[size_t(fill[size_t(slot)]++)] = position;
    }

    // Each slot is written by one thread only, so no lock is needed. A group left empty marks a
    // dropped component.
    std::vector<Group> built(slot_count);
    parallel_for(std::int64_t(slot_count), 256, thread_count, [&](std::int64_t begin, std::int64_t end) {
        for (size_t slot = size_t(begin); slot < size_t(end); ++slot) {
            const std::int32_t* first = members.data() + slot_start[slot];
            const std::int32_t* last = members.data() + slot_start[slot + 1];
            // Only copies of one content: that is an exact group, not a similar one.
            const QString& first_hash = comparable[size_t(*first)]->sha256;
            // Comparing with the first member is enough: if no other differs from it, all share
            // one content. A slot has at least two members, so `first + 1` stays within the slice.
            const bool several_contents = std::any_of(first + 1, last, [&](std::int32_t position) {
                return comparable[size_t(position)]->sha256 != first_hash;
            });
            if (!several_contents)
                continue;
            Group group;
            group.reserve(last - first);
            for (const std::int32_t* member = first; member != last; ++member)
                group.append(*comparable[size_t(*member)]);
            sort_members_by_path(group);
            built[slot] = std::move(group);
        }
    });

    // Collecting in slot order hands `sort_groups` the same sequence for any thread count.
    GroupList groups;
    for (Group& group : built) {
        if (!group.isEmpty())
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
