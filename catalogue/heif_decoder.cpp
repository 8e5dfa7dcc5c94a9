#include "catalogue/heif_decoder.h"

#include "catalogue/exif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lichtsieb {

namespace {

struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

} // namespace

void HeifImageFile::ContextDeleter::operator()(heif_context* context) const {
    heif_context_free(context);
}

void HeifImageFile::HandleDeleter::operator()(heif_image_handle* handle) const {
    heif_image_handle_release(handle);
}

HeifImageFile::~HeifImageFile() = default;

void initialize_heif() {
    heif_init(nullptr);
}

bool looks_like_heif(const QByteArray& bytes) {
    if (bytes.size() < 12)
        return false;
    const int length = int(std::min<qsizetype>(bytes.size(), 4096));
    return heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length) ==
           heif_filetype_yes_supported;
}

std::unique_ptr<HeifImageFile> HeifImageFile::open(const QByteArray& bytes, std::int64_t max_pixels) {
    std::unique_ptr<HeifImageFile> file(new HeifImageFile);
    file->context_.reset(heif_context_alloc());
    if (!file->context_)
        return nullptr;
    if (heif_context_read_from_memory_without_copy(file->context_.get(), bytes.constData(),
                                                   std::size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(file->context_.get(), &handle).code != heif_error_Ok || !handle)
        return nullptr;
    file->handle_.reset(handle);
    const std::int64_t width = heif_image_handle_get_width(handle);
    const std::int64_t height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || width * height > max_pixels)
        return nullptr;
    return file;
}

QSize HeifImageFile::size() const {
    return QSize(heif_image_handle_get_width(handle_.get()), heif_image_handle_get_height(handle_.get()));
}

QImage HeifImageFile::decode() const {
    const bool alpha = heif_image_handle_has_alpha_channel(handle_.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    if (heif_decode_image(handle_.get(), &raw, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code != heif_error_Ok ||
        !raw)
        return {};
    std::unique_ptr<heif_image, ImageDeleter> image(raw);
    const int width = heif_image_get_width(raw, heif_channel_interleaved);
    const int height = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int bytes_per_pixel = alpha ? 4 : 3;
    if (!plane || width <= 0 || height <= 0 || stride < width * bytes_per_pixel ||
        heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
        return {};
    QImage result(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (result.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), plane + std::size_t(y) * std::size_t(stride),
                    std::size_t(width) * std::size_t(bytes_per_pixel));
    return result;
}

std::optional<ExifDirectories> HeifImageFile::read_exif() const {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle_.get(), "Exif", &id, 1) < 1)
        return std::nullopt;
    const std::size_t size = heif_image_handle_get_metadata_size(handle_.get(), id);
    if (size < 4)
        return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle_.get(), id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    const std::size_t offset = (std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16) |
                               (std::size_t(block[2]) << 8) | std::size_t(block[3]);
    if (offset > size - 4)
        return std::nullopt;
    return read_exif_from_tiff_block(block.data() + 4 + offset, size - 4 - offset);
}

} // namespace lichtsieb
