/*
 * Turns the result of each deleted or restored quarantine file into one CSV row of a portion's
 * protocol. A PortionProtocol goes through open, then write once per file, then close. Open claims
 * a name first and only then creates the writer, so the writer's presence is what tells the later
 * calls that open came that far.
 */
#include "disposal/portion_protocol.h"

#include "disposal/protocol_files.h"

namespace lichtsieb {

namespace {

const QString MISSING_TEXT = QStringLiteral("Datei existiert nicht mehr");

} // namespace

// The list follows ProtocolWriter::header() column by column, because the reader finds fields by
// position. Any mode other than PORTION_MODE_RESTORE gives "deleted" for a finished step.
QStringList portion_protocol_row(const QString& time, const QString& mode, const QString& file,
                                 const PortionFileResult& result, const QString& partition) {
    QString status;
    QString message;
    switch (result.step) {
    case PortionStep::Done:
        status = mode == PORTION_MODE_RESTORE ? QStringLiteral("restored") : QStringLiteral("deleted");
        break;
    case PortionStep::Vanished:
        status = QStringLiteral("missing");
        message = MISSING_TEXT;
        break;
    case PortionStep::Failed:
        status = QStringLiteral("error");
        message = result.error;
        break;
    }
    return {time, mode, status, file, result.target, QString::number(result.size_bytes), partition, message};
}

PortionProtocol::PortionProtocol(QString mode)
    : mode_(std::move(mode)) {}

bool PortionProtocol::open(const QString& folder, const QDateTime& local_time, QString* error) {
    const ProtocolReservation reservation =
        reserve_protocol_file(folder, mode_ + QStringLiteral("_protocol"), local_time);
    if (reservation.names_exhausted) {
        if (error)
            *error =
                QStringLiteral("Im Ordner %1 ist für diese Sekunde kein Name für das Protokoll mehr frei.")
                    .arg(folder);
        return false;
    }
    // When the folder refused the file, path still holds the first name tried, and the writer's
    // own open below then supplies the reason.
    path_ = reservation.path;
    writer_.emplace(path_);
    return writer_->open(error);
}

bool PortionProtocol::write(const QString& file, const PortionFileResult& result, const QString& partition,
                            QString* error) {
    // Without a writer this returns false and leaves `error` untouched.
    return writer_ && writer_->write_row(portion_protocol_row(protocol_row_time(QDateTime::currentDateTime()),
                                                              mode_, file, result, partition),
                                         error);
}

bool PortionProtocol::close(QString* error) {
    // Closing a protocol that was never opened counts as success.
    return !writer_ || writer_->close(error);
}

} // namespace lichtsieb
