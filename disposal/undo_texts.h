#pragma once

#include "disposal/protocol_reader.h"

#include <QList>
#include <QString>

namespace lichtsieb {

// What the window shows of a protocol before an undo, and the texts around the undo.

// The kind of run a protocol holds, by the mode of its rows: "Papierkorb", "Quarantäne",
// "Behaltene verschoben", or empty for a protocol with no row of a run (an undo's own, a portion's).
QString protocol_kind_text(const QList<ProtocolRow>& rows);

// How many of the rows moved a file away ("moved", "moved_keep", "deleted"): the files an undo
// would look for.
int moved_file_count(const QList<ProtocolRow>& rows);

// The protocol is an undo's own: every row is of the undo's mode.
bool holds_an_undo(const QList<ProtocolRow>& rows);

// Why an undo's protocol is not taken back: that would clear the files away again, past the
// checks a clearing run makes.
QString undo_of_undo_refusal();

// The question before an undo of `files` files; its default answer is No.
QString undo_question_text(int files);

// The log line after an undo: what is on the screen no longer matches the disk.
QString undo_stale_results_line();

} // namespace lichtsieb
