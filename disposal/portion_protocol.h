#pragma once

#include "disposal/protocol_writer.h"
#include "disposal/quarantine_portion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// The modes of the quarantine manager's portions as its protocols name them; each protocol is
// called after its mode ("quarantine_restore_protocol_…", "quarantine_delete_protocol_…").
inline const QString PORTION_MODE_RESTORE = QStringLiteral("quarantine_restore");
inline const QString PORTION_MODE_DELETE = QStringLiteral("quarantine_delete");

// The fields of one file's row: status "restored" or "deleted" by the mode, "missing" for a file
// that was gone before its turn, "error" otherwise; the target is where a restored file arrived
// (or was meant to). `partition` is the label of the partition folder the file lay in.
QStringList portion_protocol_row(const QString& time, const QString& mode, const QString& file,
                                 const PortionFileResult& result, const QString& partition);

// The protocol of one portion, in the dialect and with the columns of the window's protocols,
// beside them in the protocol folder.
class PortionProtocol {
public:
    explicit PortionProtocol(QString mode);

    // Claims a fresh protocol file in `folder` and writes its header.
    bool open(const QString& folder, const QDateTime& local_time, QString* error);
    // The claimed file; empty before open.
    const QString& path() const { return path_; }
    bool write(const QString& file, const PortionFileResult& result, const QString& partition,
               QString* error);
    bool close(QString* error);

private:
    QString mode_;
    QString path_;
    std::optional<ProtocolWriter> writer_; // from open on
};

} // namespace lichtsieb
