#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lichtsieb {

// What completing the protocol of one journal did.
struct ReconciledJournal {
    QString journal_path;
    QString protocol_path;
    int rows_added = 0;
    // Log lines, German: each move finished or left undone, and what went wrong.
    QStringList notes;
    // Why the journal stays for a later attempt; empty when it was settled and removed.
    QString error;
    // Another process holds the journal (its run is still going); left alone.
    bool in_use = false;
};

// Completes the protocol that a run left with its journal when a kill or a full disk ended it
// between a move and the move's row. For each file whose row is missing it looks at the disk:
// a move that took place gets its row; a copying move that was cut off before the source was
// removed is finished, the source removed only when it is byte for byte its copy; a source that
// never moved gets no row, as a file the run did not reach. A set-aside source that is not
// finished is given its name back. Rows are added after the protocol's last whole row, then the
// journal is removed. Whatever reads a protocol to act on it (a next run, an undo) calls this first.
ReconciledJournal reconcile_journal(const QString& journal_path);

// Every journal in `folder` (journal_path_for of a protocol there) that no process holds.
QList<ReconciledJournal> reconcile_journals_in(const QString& folder);

} // namespace lichtsieb
