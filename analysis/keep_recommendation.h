#pragma once

#include "analysis/group.h"
#include "catalogue/folder_relations.h"
#include "catalogue/image_record.h"

#include <QString>

namespace lichtsieb {

// 0..3: one point each for a non-empty capture date, a non-empty camera model, and a complete
// GPS position (a coordinate of 0.0 counts as present).
int metadata_score(const ImageRecord& record);

struct KeepRecommendation {
    QString keep_path;         // path of the chosen member, exactly as stored in the record
    QString reason;            // "Behalten, weil ..."
    qsizetype keep_index = -1; // position of the chosen member in the group
};

// The member to keep: the greatest (resolution, file size, metadata score, lower-cased path),
// so on a tie of the first three the greatest path wins; members equal in all four keep their
// order and the first of them wins. An empty group gives an empty recommendation (index -1).
KeepRecommendation choose_preferred_file_with_reason(const Group& group);

// The two folders whose members are chosen by where they lie before the order above decides;
// either may be unset. Folders are compared by what they are, whatever the members' spelling.
struct KeepPlaces {
    // A member here wins before every other: the keep move put it there, and the path order must
    // not hand the choice back to a copy outside.
    FolderMembership keep_target;
    // A member here is never kept while a member outside exists: deleting the quarantine for good
    // would otherwise take the group's last copy.
    FolderMembership quarantine;
    // A member here wins before both: the user keeps whatever lies there.
    ProtectedFolders protected_folders;
};

// The recommendation's reason for a member inside a protected folder.
QString protected_reason_text();

// The same, with a member inside a protected folder kept first; otherwise with the members inside
// the quarantine passed over when any lies outside it, and then a member inside the keep-target
// folder kept first. Among several protected members the other rules decide.
KeepRecommendation choose_preferred_file_with_reason(const Group& group, const KeepPlaces& places);

} // namespace lichtsieb
