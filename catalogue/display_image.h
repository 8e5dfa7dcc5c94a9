#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QString>

namespace lichtsieb {

// A file's picture as the user is to see it: decoded by the scan's own decoders, so that the HEIF
// files and the TIFFs that Qt's readers refuse show as well, and turned by the orientation its
// metadata gives, as Qt's readers turn the preview (libheif applies a HEIF file's own turn
// while decoding). A null image when the file cannot be read or decoded. Safe on any thread.
QImage read_display_image(const QString& path);

// `image` turned and mirrored as `transformation` says, in Qt's order: mirror and flip first, the
// turn by 90° after.
QImage apply_transformation(QImage image, QImageIOHandler::Transformations transformation);

} // namespace lichtsieb
