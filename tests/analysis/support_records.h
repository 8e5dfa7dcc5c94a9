#pragma once

#include "analysis/group.h"
#include "catalogue/image_record.h"

#include <QString>
#include <QStringList>

#include <optional>

// Small builders for the analysis tests.
namespace test_support {

struct RecordFields {
    QString path;
    QString sha256;
    qint64 file_size = 1000;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> dhash;
    std::optional<QString> exif_datetime;
    std::optional<QString> camera_model;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;
};

lichtsieb::ImageRecord make_record(const RecordFields& fields);

// A record with a dHash and dimensions, content hash derived from `content`.
lichtsieb::ImageRecord similar_record(const QString& path, const QString& content, int width, int height,
                                      const std::optional<QString>& dhash);
lichtsieb::ImageRecord similar_record(const char* path, const char* content, int width, int height,
                                      const std::optional<QString>& dhash);

// A 64-character content hash made from a short name, so tests can say which contents are equal.
QString content_hash(const QString& name);

// 16 hex digits.
QString hex_hash(quint64 value);

// The members' paths of each group, for comparisons.
QList<QStringList> group_paths(const lichtsieb::GroupList& groups);

} // namespace test_support
