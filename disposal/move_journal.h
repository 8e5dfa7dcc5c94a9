#pragma once

#include "platform/file_identity.h"
#include "platform/record_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lichtsieb {

// What a run records, on the disk, before each move into a mirror tree: a kill or a full disk
// between the move and its protocol row then leaves enough behind for the next run to complete
// the protocol (see reconcile_journal). The journal lies beside its protocol, named after it;
// its writer holds it locked, and a finished run removes it.
struct MoveIntent {
    // The file's place among the run's handled files, from 0: its row is this many rows after
    // the header.
    int file_index = 0;
    QString source;
    QString target;
    FileIdentity identity; // of the source entry itself, links not followed
    qint64 size = 0;       // as the file's row would give it
    qint64 mtime_ns = 0;
};

inline constexpr char JOURNAL_SUFFIX[] = ".journal";

QString journal_path_for(const QString& protocol_path);
// The protocol a journal belongs to; empty when `journal_path` is no journal's name.
QString protocol_path_for_journal(const QString& journal_path);

// One line each; paths as their native bytes, escaped, so that every name survives the trip.
QByteArray format_journal_header(const QString& action_mode);
QByteArray format_move_intent(const MoveIntent& intent);

struct JournalContent {
    bool has_header = false;
    QString action_mode;
    // In the order written; a damaged or cut-off line and all after it are left out.
    QList<MoveIntent> intents;
};

JournalContent parse_journal(const QByteArray& bytes);

// The writing side, used by the run whose protocol it accompanies.
class MoveJournal {
public:
    explicit MoveJournal(const QString& protocol_path);

    // Creates the journal (or takes over a stale one of the same name) and writes its header.
    bool open(const QString& action_mode, QString* error);
    bool is_open() const { return file_.is_open(); }
    // On the disk when it returns.
    bool record(const MoveIntent& intent, QString* error);
    // The current file's row is in the protocol: its intents are no longer needed.
    bool settle(QString* error);
    // The protocol is complete and on the disk: the journal goes.
    bool finish(QString* error);
    // Leaves the journal for the next run (the protocol lacks a row).
    void abandon();

private:
    QString failure_text(const QString& reason) const;

    QString path_;
    RecordFile file_;
    qint64 header_size_ = 0;
    bool holds_intents_ = false;
};

} // namespace lichtsieb
