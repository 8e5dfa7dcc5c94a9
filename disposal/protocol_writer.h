#pragma once

#include "platform/record_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lichtsieb {

// The CSV protocol of one file operation: UTF-8 without byte-order mark, ";" between fields,
// CR LF after every row, quotes only around fields that need them. Every row is handed to the
// system before write_row returns, so after a crash the file is complete up to the last row; a
// row the disk refuses is not left half written.
class ProtocolWriter {
public:
    explicit ProtocolWriter(const QString& path);

    // Creates or empties the file and writes the header row.
    bool open(QString* error);
    // Opens the protocol of an earlier run to add rows: a row cut off by a kill is dropped, and a
    // file without its header row gets one. `rows` receives the number of whole rows after the
    // header.
    bool reopen(int* rows, QString* error);
    // `fields` in the columns of header(), the paths as the program carries them.
    bool write_row(const QStringList& fields, QString* error);
    // Puts the rows written so far on the disk.
    bool sync(QString* error);
    bool close(QString* error);

    // Local time as the timestamp column gives it.
    static QString timestamp();

    // Any field, as a text for a reader: a name byte that is no UTF-8 shows as U+FFFD.
    static QString escape_field(const QString& field);
    static QByteArray format_row(const QStringList& fields);
    // A row of the protocol's columns: the path columns name every file exactly (protocol_paths.h).
    static QByteArray format_protocol_row(QStringList fields);
    static const QStringList& header();

    // Where the last whole row of `bytes` ends (after its CR LF, outside quotes), and in `rows` how
    // many whole rows, the header included, lie before it.
    static qsizetype whole_rows_end(const QByteArray& bytes, int* rows = nullptr);

private:
    QString failure_text(const QString& reason) const;

    QString path_;
    RecordFile file_;
};

} // namespace lichtsieb
