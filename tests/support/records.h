// Builders of ImageRecord values. Header only: the benchmarks share it with the tests.
#pragma once

#include "analysis/group.h"
#include "catalogue/image_record.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lichtsieb::test {

// A content hash made from a short name, so that a test says which contents are equal by naming
// them alike: the SHA-256 of the name's UTF-8 bytes, 64 lowercase hex digits as the scanner writes.
inline QString content_hash(const QString& name) {
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A dHash as the scanner writes it: 16 lowercase hex digits.
inline QString hex_hash(quint64 value) {
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

// What every scanned file has: its path, its size and the content named `content`.
inline ImageRecord record(const QString& path, const QString& content, qint64 size = 1000) {
    ImageRecord made;
    made.path = path;
    made.file_size = size;
    made.sha256 = content_hash(content);
    return made;
}

// A record as the similarity search reads it: also the picture's size and its dHash.
inline ImageRecord similar_record(const QString& path, const QString& content, std::optional<int> width,
                                  std::optional<int> height, std::optional<QString> dhash,
                                  qint64 size = 1000) {
    ImageRecord made = record(path, content, size);
    made.width = width;
    made.height = height;
    made.dhash = std::move(dhash);
    return made;
}

inline ImageRecord similar_record(const char* path, const char* content, std::optional<int> width,
                                  std::optional<int> height, std::optional<QString> dhash,
                                  qint64 size = 1000) {
    return similar_record(QString::fromUtf8(path), QString::fromUtf8(content), width, height,
                          std::move(dhash), size);
}

// The members' paths of each group, for comparisons.
inline QList<QStringList> group_paths(const GroupList& groups) {
    QList<QStringList> result;
    for (const Group& group : groups) {
        QStringList paths;
        for (const ImageRecord& member : group)
            paths << member.path;
        result << paths;
    }
    return result;
}

} // namespace lichtsieb::test
