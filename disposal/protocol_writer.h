#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace lichtsieb {

// The CSV protocol of one file operation: UTF-8 without byte-order mark, ";" between fields,
// CR LF after every row, quotes only around fields that need them. Every row is handed to the
// system before write_row returns, so after a crash the file is complete up to the last row.
class ProtocolWriter {
public:
    explicit ProtocolWriter(const QString& path);

    // Creates or empties the file and writes the header row.
    bool open(QString* error);
    bool write_row(const QStringList& fields, QString* error);
    bool close(QString* error);

    static QString escape_field(const QString& field);
    static QByteArray format_row(const QStringList& fields);
    static const QStringList& header();

private:
    QFile file_;
};

} // namespace lichtsieb
