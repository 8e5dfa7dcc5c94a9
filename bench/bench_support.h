// Helpers shared by the benchmarks that measure the window: this process's memory and a generated
// collection of exact duplicate records; the isolation of the user's folders and the record
// builders come from the tests.
#pragma once

#include "catalogue/image_record.h"
#include "tests/support/records.h"
#include "tests/support/user_folders.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

namespace lichtsieb::bench {

// `digits` random lowercase hex digits, as a content hash (64) or a dHash (16) is written.
inline QString random_hex(QRandomGenerator& random, int digits) {
    static const char DIGITS[] = "0123456789abcdef";
    QString text(digits, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < digits; i += 16) {
        quint64 bits = random.generate64();
        for (int k = 0; k < 16 && i + k < digits; ++k, bits >>= 4)
            out[i + k] = QLatin1Char(DIGITS[bits & 15]);
    }
    return text;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1.
inline double status_mb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Peak resident memory starts again from the present.
inline void reset_peak_rss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + '/' + fields[1] + '/' + fields[2])
                              : QStringLiteral("?");
}

// `count` records in exact groups of two to four files below `root` (year and month folders),
// with the real SHA-256 digest of the group's number as content hash. With `group_dhash` the
// members of a group share one dHash, as copies of one file do, and every two groups in a row are
// similar; otherwise each record has a dHash of its own.
inline ImageRecordList generate_exact_records(qsizetype count,
                                              const QString& root = QStringLiteral("/home/nutzer/Bilder"),
                                              bool group_dhash = false) {
    QRandomGenerator random(4711);
    ImageRecordList records;
    records.reserve(count);
    qsizetype group = 0;
    quint64 family_dhash = 0;
    while (records.size() < count) {
        const QString digest = test::content_hash(QString::number(group));
        const qsizetype members = std::min<qsizetype>(2 + random.bounded(3), count - records.size());
        const qint64 size = 800000 + random.bounded(6000000);
        // Two groups in a row are edits of one picture: their dHashes lie one bit apart.
        if (group_dhash)
            family_dhash =
                group % 2 == 0 ? random.generate64() : family_dhash ^ (quint64(1) << random.bounded(64));
        for (qsizetype m = 0; m < std::max<qsizetype>(members, 1); ++m) {
            ImageRecord record;
            record.path = QStringLiteral("%1/%2/%3/IMG_%4_%5.JPG")
                              .arg(root)
                              .arg(2005 + random.bounded(20))
                              .arg(random.bounded(12) + 1, 2, 10, QLatin1Char('0'))
                              .arg(group, 7, 10, QLatin1Char('0'))
                              .arg(m);
            record.sha256 = digest;
            record.file_size = size;
            record.width = 4000;
            record.height = 3000;
            const quint64 dhash = group_dhash ? family_dhash : random.generate64();
            record.dhash = test::hex_hash(dhash);
            if (random.bounded(2) == 0) {
                record.exif_datetime = QStringLiteral("2019:07:14 12:%1:00").arg(m, 2, 10, QLatin1Char('0'));
                record.camera_model = QStringLiteral("Kamera X100");
                record.gps_lat = 48.137154 + m;
                record.gps_lon = 11.576124;
            }
            records.append(record);
        }
        ++group;
    }
    return records;
}

} // namespace lichtsieb::bench
