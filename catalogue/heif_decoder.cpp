/*
 * Recognises HEIF data, decodes the primary image into a QImage and extracts the EXIF block, all
 * through libheif functions looked up at run time. The function table is built once per process,
 * and api() hands it out unchecked, so load_heif() must have succeeded before anything else uses
 * it. open() parses the container and keeps the context and the primary image's handle, which
 * size(), decode() and read_exif() then work on. Library failures come back as a null pointer, a
 * null image or an absent value.
 */
#include "catalogue/heif_decoder.h"

#include "catalogue/exif_reader.h"
#include "platform/shared_library.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace lichtsieb {

namespace {

// libheif and its codecs are loaded on the first HEIF file: linked with the program they cost
// every start several milliseconds, and most scans hold no such file. Major version 1 is the
// ABI of every libheif 1.x.
constexpr char HEIF_LIBRARY[] = "libheif.so.1";

// decltype takes each signature from libheif's header without referring to the symbol, so the
// program needs no link to the library. The table owns the library because the pointers are valid
// only while it stays loaded.
struct HeifApi {
    decltype(&::heif_init) init = nullptr;
    decltype(&::heif_check_filetype) check_filetype = nullptr;
    decltype(&::heif_context_alloc) context_alloc = nullptr;
    decltype(&::heif_context_free) context_free = nullptr;
    decltype(&::heif_context_get_primary_image_handle) context_get_primary_image_handle = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy = nullptr;
    decltype(&::heif_decode_image) decode_image = nullptr;
    decltype(&::heif_decoding_options_alloc) decoding_options_alloc = nullptr;
    decltype(&::heif_decoding_options_free) decoding_options_free = nullptr;
    decltype(&::heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range = nullptr;
    decltype(&::heif_image_get_height) image_get_height = nullptr;
    decltype(&::heif_image_get_plane_readonly) image_get_plane_readonly = nullptr;
    decltype(&::heif_image_get_width) image_get_width = nullptr;
    decltype(&::heif_image_handle_get_height) image_handle_get_height = nullptr;
    decltype(&::heif_image_handle_get_metadata) image_handle_get_metadata = nullptr;
    decltype(&::heif_image_handle_get_metadata_size) image_handle_get_metadata_size = nullptr;
    decltype(&::heif_image_handle_get_width) image_handle_get_width = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel = nullptr;
    decltype(&::heif_image_handle_release) image_handle_release = nullptr;
    decltype(&::heif_image_release) image_release = nullptr;
    decltype(&::heif_image_handle_get_list_of_metadata_block_IDs) image_handle_get_list_of_metadata_block_IDs = nullptr;
    std::unique_ptr<SharedLibrary> library;
};

// Null when the library or one of its functions is missing: HEIF files then get no image
// fields, like a format without a decoder.
const HeifApi* load_heif() {
    // Never unloaded: libheif keeps its decoders registered in globals until the process ends.
    static const HeifApi* const loaded = [] {
        // Runs once even when several threads arrive together. A null result is kept as well, so a
        // failed load is not tried again.
        auto api = std::make_unique<HeifApi>();
        api->library = SharedLibrary::open(HEIF_LIBRARY);
        if (!api->library)
            return std::unique_ptr<HeifApi>();
        bool complete = true;
        // Takes the pointer type from the field it fills and notes a missing function without
        // stopping. One gap rejects the whole table, which spares the callers a test of each
        // pointer.
        const auto load = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(api->library->symbol(name));
            complete = complete && function;
        };
        load(api->init, "heif_init");
        load(api->check_filetype, "heif_check_filetype");
        load(api->context_alloc, "heif_context_alloc");
        load(api->context_free, "heif_context_free");
        load(api->context_get_primary_image_handle, "heif_context_get_primary_image_handle");
        load(api->context_read_from_memory_without_copy, "heif_context_read_from_memory_without_copy");
        load(api->decode_image, "heif_decode_image");
        load(api->decoding_options_alloc, "heif_decoding_options_alloc");
        load(api->decoding_options_free, "heif_decoding_options_free");
        load(api->image_get_bits_per_pixel_range, "heif_image_get_bits_per_pixel_range");
        load(api->image_get_height, "heif_image_get_height");
        load(api->image_get_plane_readonly, "heif_image_get_plane_readonly");
        load(api->image_get_width, "heif_image_get_width");
        load(api->image_handle_get_height, "heif_image_handle_get_height");
        load(api->image_handle_get_metadata, "heif_image_handle_get_metadata");
        load(api->image_handle_get_metadata_size, "heif_image_handle_get_metadata_size");
        load(api->image_handle_get_width, "heif_image_handle_get_width");
        load(api->image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
        load(api->image_handle_release, "heif_image_handle_release");
        load(api->image_release, "heif_image_release");
        load(api->image_handle_get_list_of_metadata_block_IDs, "heif_image_handle_get_list_of_metadata_block_IDs");
        if (!complete)
            return std::unique_ptr<HeifApi>();
        // The library is initialised with default parameters before the table is handed out, and
        // thus before any other libheif function is called through it.
        api->init(nullptr);
        return api;
    }().release();
    return loaded;
}

// Dereferences without a test, so it may be used only after load_heif() gave a table.
// looks_like_heif() and open() check this themselves, and the deleters run only on objects the
// library has made.
const HeifApi& api() {
    return *load_heif();
}

} // namespace

namespace {

struct ImageDeleter {
    void operator()(heif_image* image) const { api().image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { api().decoding_options_free(options); }
};

} // namespace

void HeifImageFile::ContextDeleter::operator()(heif_context* context) const {
    api().context_free(context);
}

void HeifImageFile::HandleDeleter::operator()(heif_image_handle* handle) const {
    api().image_handle_release(handle);
}

HeifImageFile::~HeifImageFile() = default;

// The result is dropped on purpose of no caller needing it here: a failed load shows again as null
// wherever load_heif() is tested.
void initialize_heif() {
    load_heif();
}

bool looks_like_heif(const QByteArray& bytes) {
    // The length is tested first, so data too short for the check does not cause the library to be
    // loaded.
    if (bytes.size() < 12 || !load_heif())
        return false;
    // The start of the data is enough for the file type: 300 bytes are passed whole, 10 MB as
    // 4096. The cap also makes the narrowing to int lossless.
    const int length = int(std::min<qsizetype>(bytes.size(), 4096));
    return api().check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length) ==
           heif_filetype_yes_supported;
}

std::unique_ptr<HeifImageFile> HeifImageFile::open(const QByteArray& bytes, std::int64_t max_pixels) {
    if (!load_heif())
        return nullptr;
    std::unique_ptr<HeifImageFile> file(new HeifImageFile);
    file->context_.reset(api().context_alloc());
    if (!file->context_)
        return nullptr;
    // The context reads from the caller's buffer and no copy is kept here, so the bytes must stay
    // alive and unchanged as long as the returned object is in use.
    if (api().context_read_from_memory_without_copy(file->context_.get(), bytes.constData(),
                                                   std::size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    if (api().context_get_primary_image_handle(file->context_.get(), &handle).code != heif_error_Ok || !handle)
        return nullptr;
    // Ownership passes to the file before the size check, so a rejected image releases its handle
    // on return.
    file->handle_.reset(handle);
    const std::int64_t width = api().image_handle_get_width(handle);
    const std::int64_t height = api().image_handle_get_height(handle);
    // The limit is applied before any pixel is decoded, and an image of exactly max_pixels passes.
    // The 64-bit factors matter: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    if (width <= 0 || height <= 0 || width * height > max_pixels)
        return nullptr;
    return file;
}

QSize HeifImageFile::size() const {
    return QSize(api().image_handle_get_width(handle_.get()), api().image_handle_get_height(handle_.get()));
}

QImage HeifImageFile::decode() const {
    const bool alpha = api().image_handle_has_alpha_channel(handle_.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(api().decoding_options_alloc());
    if (!options)
        return {};
    // Frames with more than 8 bits per channel are reduced, since the check and the QImage formats
    // below take 8 bits only.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    if (api().decode_image(handle_.get(), &raw, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code != heif_error_Ok ||
        !raw)
        return {};
    // Owned from here on, so that each return below releases the frame.
    std::unique_ptr<heif_image, ImageDeleter> image(raw);
    const int width = api().image_get_width(raw, heif_channel_interleaved);
    const int height = api().image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = api().image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int bytes_per_pixel = alpha ? 4 : 3;
    // A row must hold at least its visible pixels, or the copy below would read past it: 100
    // pixels with alpha need a stride of 400 or more.
    if (!plane || width <= 0 || height <= 0 || stride < width * bytes_per_pixel ||
        api().image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
        return {};
    QImage result(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (result.isNull())
        return {};
    // Copied row by row because the two strides may differ: 101 RGB pixels take 303 bytes, which
    // QImage pads to 304. The result owns its pixels and outlives the libheif frame.
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), plane + std::size_t(y) * std::size_t(stride),
                    std::size_t(width) * std::size_t(bytes_per_pixel));
    return result;
}

std::optional<ExifDirectories> HeifImageFile::read_exif() const {
    // Room for a single id is offered, so just one Exif block is looked at even if the image has
    // several.
    heif_item_id id = 0;
    if (api().image_handle_get_list_of_metadata_block_IDs(handle_.get(), "Exif", &id, 1) < 1)
        return std::nullopt;
    const std::size_t size = api().image_handle_get_metadata_size(handle_.get(), id);
    // The four bytes of the offset field must be there before they are read, and size - 4 below
    // must not wrap around.
    if (size < 4)
        return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (api().image_handle_get_metadata(handle_.get(), id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // The field is big-endian and counts the bytes between itself and the TIFF header. With 00 00
    // 00 06 in a block of 100 bytes, the TIFF data starts at byte 10 and is 90 bytes long.
    const std::size_t offset = (std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16) |
                               (std::size_t(block[2]) << 8) | std::size_t(block[3]);
    // An offset equal to size - 4 passes and leaves a length of zero, which
    // read_exif_from_tiff_block answers with an absent value.
    if (offset > size - 4)
        return std::nullopt;
    return read_exif_from_tiff_block(block.data() + 4 + offset, size - 4 - offset);
}

} // namespace lichtsieb
