#pragma once

#include <QString>

namespace lichtsieb {

// The handling of one file of a quarantine portion. Both steps act only on a regular file or a
// link (the link itself) that lies inside the quarantine folder without a link on the way, so
// that neither can reach a file the program did not put there.

enum class PortionStep {
    Done,     // deleted or restored
    Vanished, // nothing exists at the path any more; counted nowhere
    Failed,   // left where it is
};

struct PortionFileResult {
    PortionStep step = PortionStep::Failed;
    qint64 size_bytes = 0; // what counts in the byte sum: the size when it could be read
    QString target;        // a restore's place: where the file arrived, or the place it was meant for
    QString error;         // why it failed; the protocol's message
};

// Removes `file` (a file below `partition_folder` of `quarantine_root`) permanently, never into the
// trash, then the folders it leaves empty up to, not including, the partition folder.
PortionFileResult delete_quarantine_file(const QString& file, const QString& partition_folder,
                                         const QString& quarantine_root);

// Moves `file` back to the place its position in the mirror tree names, creating missing folders
// there. An occupied place gives the counter name beside the occupant; nothing is replaced, and a
// move across volumes copies before it removes. Then prunes the emptied folders as above. A
// vanished file is a failure, as is a partition that does not map back to a place (a share).
PortionFileResult restore_quarantine_file(const QString& file, const QString& partition_folder,
                                          const QString& quarantine_root);

} // namespace lichtsieb
