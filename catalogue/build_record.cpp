#include "catalogue/build_record.h"

#include "catalogue/catalogue_error.h"
#include "catalogue/dhash.h"
#include "catalogue/gps.h"
#include "catalogue/heif_decoder.h"
#include "catalogue/image_file.h"
#include "catalogue/paths.h"
#include "catalogue/record_bounds.h"
#include "catalogue/sha256.h"
#include "platform/file_status.h"
#include "platform/native_stderr.h"

#include <QImageReader>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace lichtsieb {

namespace {

// Enough for MAX_IMAGE_PIXELS in the widest layout a reader may allocate (four 32-bit floats per
// pixel); the pixel count itself is checked separately. Qt's default of 256 MB would refuse
// ordinary 50-megapixel camera files.
constexpr int IMAGE_ALLOCATION_LIMIT_MB = int((MAX_IMAGE_PIXELS * 16 + (1 << 20) - 1) >> 20);

// A text beyond the bounds is no date or model, and is left out like a missing one.
std::optional<QString> exif_text(const ExifDirectory& directory, int tag) {
    const auto it = directory.find(tag);
    if (it == directory.end() || !exif_text_in_bounds(it->second.text))
        return std::nullopt;
    return it->second.text;
}

// Steps in order; a failure ends the block and leaves every later field absent.
void analyse_image_part(ImageRecord& record, const RecordOptions& options) noexcept {
    try {
        const std::unique_ptr<ImageFile> file = ImageFile::open(record.path);
        if (!file)
            return;
        std::optional<PixelSummary> pixels = file->summarize(JpegDecoding::Streaming, options.orientations);
        if (!pixels || !dimensions_in_bounds(pixels->width, pixels->height))
            return;
        record.width = pixels->width;
        record.height = pixels->height;
        record.dhash = dhash_from_reduction(pixels->reduction);
        if (record.dhash && pixels->oriented)
            record.orientation_dhashes = orientation_hashes_from_reductions(*pixels->oriented);

        const std::optional<ExifDirectories> exif = file->read_exif();
        if (!exif || exif->ifd0.empty())
            return;
        // IFD0 only: a DateTimeOriginal in the EXIF sub-directory is not consulted.
        record.exif_datetime = exif_text(exif->ifd0, EXIF_TAG_DATETIME_ORIGINAL);
        if (!record.exif_datetime)
            record.exif_datetime = exif_text(exif->ifd0, EXIF_TAG_DATETIME);
        record.camera_model = exif_text(exif->ifd0, EXIF_TAG_MODEL);
        if (exif->gps.empty())
            return;
        const GpsCoordinates gps = extract_gps(exif->gps);
        record.gps_lat = gps.latitude;
        record.gps_lon = gps.longitude;
    } catch (...) {
        // The image part reports nothing; what was assigned so far stays.
    }
}

} // namespace

void prepare_image_analysis() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        initialize_heif();
        QImageReader::setAllocationLimit(IMAGE_ALLOCATION_LIMIT_MB);
        // Loads the image-format plugins now rather than on the first decode of every thread.
        QImageReader::supportedImageFormats();
    });
}

namespace {

// Size and hash: the part of the analysis whose failure fails the whole record.
ImageRecord record_with_content_hash(const QString& file_path) {
    prepare_image_analysis();
    ImageRecord record;
    record.path = normalize_path(file_path);
    QString error;
    const std::optional<FileStatus> status = read_file_status(record.path, &error);
    if (!status)
        throw CatalogueError(error);
    record.file_size = status->size;
    record.sha256 = compute_sha256(record.path);
    return record;
}

} // namespace

ImageRecord build_record_unguarded(const QString& file_path, const RecordOptions& options) {
    ImageRecord record = record_with_content_hash(file_path);
    analyse_image_part(record, options);
    return record;
}

ImageRecord build_record(const QString& file_path, const RecordOptions& options) {
    ImageRecord record = record_with_content_hash(file_path);
    {
        const suppress_native_stderr guard;
        analyse_image_part(record, options);
    }
    return record;
}

} // namespace lichtsieb
