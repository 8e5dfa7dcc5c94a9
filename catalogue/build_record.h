#pragma once

#include "catalogue/image_record.h"

#include <QString>

namespace lichtsieb {

// Analyses one file: normalised path, size (links followed) and SHA-256, then as far as the
// decoder can read the file its dimensions, dHash, EXIF date, camera model and GPS position.
// Throws CatalogueError with the system's message when size or hash cannot be determined; every
// failure of the image part is contained and only leaves fields absent. The image part runs
// with standard error sent to the null device. Safe to call from several threads at once.
// What the analysis makes beyond what every record has.
struct RecordOptions {
    bool orientations = false; // the dHashes of the other orientations, from the same decode
};

ImageRecord build_record(const QString& file_path, const RecordOptions& options = {});

// The same without the standard-error guard, for a caller that holds one suppress_native_stderr
// across a whole phase of analyses on several threads.
ImageRecord build_record_unguarded(const QString& file_path, const RecordOptions& options = {});

// One-time global set-up of the image libraries (Exiv2's XMP parser, libheif's plugins, Qt's
// allocation limit, Exiv2's console log). Idempotent and thread-safe; call it before analysis
// threads start. build_record calls it too.
void prepare_image_analysis();

} // namespace lichtsieb
