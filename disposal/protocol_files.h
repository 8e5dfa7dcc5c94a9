#pragma once

#include <QDateTime>
#include <QString>

namespace lichtsieb {

// Where and under which names the protocols of every file operation go, the window's runs and
// the quarantine manager's portions alike.

// The folder of every protocol: the process's working folder, normalised.
QString protocol_folder();

// prefix_YYYYmmdd_HHMMSS.csv; from counter 2 on prefix_YYYYmmdd_HHMMSS_{counter}.csv.
QString protocol_file_name(const QString& prefix, const QDateTime& local_time, int counter = 1);

// Claims a protocol name in `folder` by creating the file exclusively, so that two runs in one
// second (or a second instance) never write into, or empty, each other's protocol: a taken name
// gives way to the next counter name.
struct ProtocolReservation {
    QString path;                 // the claimed file; when nothing could be created, the first name tried
    bool created = false;         // false: the folder does not take the file (the run's own open reports why)
    bool names_exhausted = false; // every counter name is taken; `path` is empty
};

ProtocolReservation reserve_protocol_file(const QString& folder, const QString& prefix,
                                          const QDateTime& local_time);

// The local time of a protocol row, "yyyy-MM-dd HH:mm:ss".
QString protocol_row_time(const QDateTime& local_time);

} // namespace lichtsieb
