/*
 * Builds image records from a few values and flattens groups to paths, so that tests can state
 * input and expected output briefly. The similar_record overloads fill a RecordFields, hash the
 * content name and pass the result through make_record, so unset fields keep the defaults of
 * RecordFields.
 */
#include "support_records.h"

#include <QCryptographicHash>

namespace test_support {

lichtsieb::ImageRecord make_record(const RecordFields& fields) {
    lichtsieb::ImageRecord record;
    record.path = fields.path;
    record.sha256 = fields.sha256;
    record.file_size = fields.file_size;
    record.width = fields.width;
    record.height = fields.height;
    record.dhash = fields.dhash;
    record.exif_datetime = fields.exif_datetime;
    record.camera_model = fields.camera_model;
    record.gps_lat = fields.gps_lat;
    record.gps_lon = fields.gps_lon;
    return record;
}

// The file size is not a parameter and stays at the default of 1000, so these records differ in
// content, dimensions and dHash but not in size.
lichtsieb::ImageRecord similar_record(const QString& path, const QString& content, int width, int height,
                                      const std::optional<QString>& dhash) {
    RecordFields fields;
    fields.path = path;
    fields.sha256 = content_hash(content);
    fields.width = width;
    fields.height = height;
    fields.dhash = dhash;
    return make_record(fields);
}

lichtsieb::ImageRecord similar_record(const char* path, const char* content, int width, int height,
                                      const std::optional<QString>& dhash) {
    return similar_record(QString::fromUtf8(path), QString::fromUtf8(content), width, height, dhash);
}

QString content_hash(const QString& name) {
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Pads with zeros to 16 digits in base 16: 255 becomes "00000000000000ff".
QString hex_hash(quint64 value) {
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

QList<QStringList> group_paths(const lichtsieb::GroupList& groups) {
    QList<QStringList> result;
    for (const lichtsieb::Group& group : groups) {
        QStringList paths;
        for (const lichtsieb::ImageRecord& record : group)
            paths << record.path;
        result << paths;
    }
    return result;
}

} // namespace test_support
