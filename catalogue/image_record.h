#pragma once

#include "catalogue/orientation.h"
#include "platform/file_identity.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace lichtsieb {

// One scanned image file. Only path, size and hash are always present.
struct ImageRecord {
    QString path;          // normalised absolute path
    qint64 file_size = 0;  // bytes
    QString sha256;        // 64 lowercase hex digits
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> exif_datetime;
    std::optional<QString> camera_model;
    std::optional<double> gps_lat;  // decimal degrees, south negative
    std::optional<double> gps_lon;  // decimal degrees, west negative
    std::optional<QString> dhash;   // 16 lowercase hex digits, bit 63 first
    // The dHashes of the frame turned and mirrored, made only when a scan asks for them (the
    // setting for turned and mirrored copies); absent otherwise and wherever dhash is absent.
    std::optional<OrientationHashes> orientation_dhashes;

    // Filled by the scanner from the status it reads; never cached, never shown. With the size
    // they tell whether the file is still the one the scan saw.
    std::optional<FileIdentity> identity;
    std::optional<qint64> mtime_ns; // whole nanoseconds since the Unix epoch

    // width × height in 64 bits when both are present and non-zero, else 0.
    qint64 resolution() const
    {
        if (!width || !height || *width == 0 || *height == 0)
            return 0;
        return qint64(*width) * qint64(*height);
    }

    std::optional<double> aspect_ratio() const
    {
        if (!width || !height || *width == 0 || *height == 0)
            return std::nullopt;
        return double(*width) / double(*height);
    }
};

using ImageRecordList = QList<ImageRecord>;

} // namespace lichtsieb

Q_DECLARE_METATYPE(lichtsieb::ImageRecord)
Q_DECLARE_METATYPE(lichtsieb::ImageRecordList)
