#include "analysis/similar_regrouping.h"

#include "analysis/text_order.h"

namespace lichtsieb {

namespace {

bool has_marked_pair(const Group& group, const DismissedPairs& dismissed) {
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (!dismissed.touches(group[i].sha256))
            continue;
        for (qsizetype j = i + 1; j < group.size(); ++j)
            if (dismissed.contains(group[i].sha256, group[j].sha256))
                return true;
    }
    return false;
}

} // namespace

GroupList regroup_with_dismissed(const GroupList& groups, int threshold,
                                 const SimilarSearchOptions& options) {
    // Without a marked pair the groups stand as the analysis sorted them. This runs on the GUI
    // thread after every analysis, and sorting a million records' groups again stalls it.
    if (options.dismissed.isEmpty())
        return groups;
    SimilarSearchOptions own = options;
    own.thread_count = 1; // one group is small; threads would cost more than they bring
    GroupList result;
    result.reserve(groups.size());
    bool regrouped = false;
    for (const Group& group : groups) {
        if (!has_marked_pair(group, options.dismissed)) {
            result.append(group);
            continue;
        }
        result.append(find_similar_groups(group, threshold, {}, {}, own));
        regrouped = true;
    }
    if (!regrouped)
        return groups;
    sort_groups(result);
    return result;
}

} // namespace lichtsieb
