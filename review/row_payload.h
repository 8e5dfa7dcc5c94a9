#pragma once

#include "catalogue/image_record.h"

#include <QString>

#include <optional>

namespace lichtsieb {

// One row of the results table as the user sees it.
struct RowPayload {
    int group_index = 0; // counted from 1
    QString file_name;
    bool keep = false;         // the group's recommended file
    bool auto_checked = false; // tick preset of the view
    // The same physical file as the group's recommended one (reached twice by the scan): it can be
    // neither ticked nor processed, since moving it would take away the only copy.
    bool same_file_as_keep = false;
    // Inside a protected folder: kept, never ticked, never processed.
    bool in_protected_folder = false;
    QString path;
    QString size_mb;
    QString resolution;
    QString exif_datetime;
    QString camera_model;
    QString gps;
    QString reason_text;
};

// "{w} x {h}" when both dimensions are present and not 0, else empty.
QString format_resolution(const ImageRecord& record);

// "{lat:.6f}, {lon:.6f}" when both are present, else empty.
QString format_gps(std::optional<double> lat, std::optional<double> lon);

// Bytes / 1048576 with two decimals and a decimal point, whatever the locale.
QString format_size_mb(qint64 bytes);

// Same path, or the same file identity read by the scan (a link, a second hard link).
bool same_physical_file(const ImageRecord& a, const ImageRecord& b);

// The reason text of a row that is the same file as the one kept.
QString same_file_reason_text();

} // namespace lichtsieb
