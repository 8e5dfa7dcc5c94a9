/*
 * Names the protocol files and claims them on the disk. A reservation leaves an empty file behind
 * under the claimed name, which the protocol's writer later opens again and fills.
 */
#include "disposal/protocol_files.h"

#include "catalogue/paths.h"
#include "platform/file_moves.h"

#include <QFile>

namespace lichtsieb {

namespace {

constexpr int MAX_PROTOCOL_COUNTER = 999;

} // namespace

QString protocol_folder() {
    return normalize_path(current_working_directory());
}

QString protocol_file_name(const QString& prefix, const QDateTime& local_time, int counter) {
    const QString stamp = local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (counter <= 1)
        return QStringLiteral("%1_%2.csv").arg(prefix, stamp);
    return QStringLiteral("%1_%2_%3.csv").arg(prefix, stamp).arg(counter);
}

ProtocolReservation reserve_protocol_file(const QString& folder, const QString& prefix,
                                          const QDateTime& local_time) {
    ProtocolReservation reservation;
    // Gives each prefix 999 names per second: the plain one, then "_2" to "_999".
    for (int counter = 1; counter <= MAX_PROTOCOL_COUNTER; ++counter) {
        const QString path = join_path(folder, protocol_file_name(prefix, local_time, counter));
        QFile file(path);
        // NewOnly makes the existence test and the creation one step, so two processes cannot both
        // win the same name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            reservation.path = path;
            reservation.created = true;
            return reservation;
        }
        // Creation failed although nothing has this name, so the folder itself is the obstacle and
        // further counters would fail as well.
        if (!entry_exists(path)) {
            reservation.path = join_path(folder, protocol_file_name(prefix, local_time));
            return reservation;
        }
    }
    reservation.names_exhausted = true;
    return reservation;
}

QString protocol_row_time(const QDateTime& local_time) {
    return local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace lichtsieb
