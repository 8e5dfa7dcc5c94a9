#include "catalogue/jpeg_stream_decoder.h"

#include "catalogue/luminance.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace lichtsieb {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// setjmp in decode(). Everything that decode() touches after setjmp is plain C data owned by
// the caller, so the jump skips no destructor.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings and trace messages are dropped: a damaged file is still decoded as far as it goes.
void on_output_message(j_common_ptr) {}

enum class HeaderOutcome { Decode, NeedsFullFrame, Failed };

// The buffers that the row loop writes into, allocated before the jump point.
struct RowSink {
    StreamingLanczos* stream = nullptr;
    StreamingOrientations* orientations = nullptr; // fed the same rows, when asked for
    std::vector<std::uint8_t>* samples = nullptr; // rows × row_stride
    std::vector<std::uint8_t>* luma = nullptr;    // one row
};

struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager errors;
    bool created = false;

    Decoder() {
        info = {};
        errors = {};
    }
    ~Decoder() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Reads the header and chooses the output layout. Runs under the decoder's jump point.
HeaderOutcome read_header(Decoder& decoder, const QByteArray& bytes, std::int64_t max_pixels) {
    jpeg_decompress_struct* info = &decoder.info;
    if (setjmp(decoder.errors.jump))
        return HeaderOutcome::Failed;
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return HeaderOutcome::Failed;
    if (std::int64_t(info->image_width) * std::int64_t(info->image_height) > max_pixels)
        return HeaderOutcome::Failed;
    switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
        info->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
#ifdef JCS_EXTENSIONS
        // The same RGB samples with a fourth byte, which the luminance reads eight at a time.
        info->out_color_space = JCS_EXT_RGBX;
#else
        info->out_color_space = JCS_RGB;
#endif
        break;
    default:
        // CMYK and YCCK need the inversion handling of the full reader.
        return HeaderOutcome::NeedsFullFrame;
    }
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    return HeaderOutcome::Decode;
}

// Decompresses every scanline into the sink. Returns false on a fatal libjpeg error.
bool decode_rows(Decoder& decoder, RowSink& sink) {
    jpeg_decompress_struct* info = &decoder.info;
    if (setjmp(decoder.errors.jump))
        return false;
    jpeg_start_decompress(info);
    const int width = int(info->output_width);
    const int components = info->output_components;
    const int rows_per_call = info->rec_outbuf_height > 0 ? info->rec_outbuf_height : 1;
    const std::size_t row_stride = std::size_t(width) * std::size_t(components);
    // The buffers belong to the caller; a jump back to this frame skips no destructor.
    sink.samples->resize(row_stride * std::size_t(rows_per_call));
    sink.luma->resize(std::size_t(width));
    JSAMPROW rows[16];
    const int batch = rows_per_call < 16 ? rows_per_call : 16;
    for (int i = 0; i < batch; ++i)
        rows[i] = sink.samples->data() + row_stride * std::size_t(i);
    while (info->output_scanline < info->output_height) {
        const JDIMENSION got = jpeg_read_scanlines(info, rows, JDIMENSION(batch));
        if (got == 0)
            return false;
        for (JDIMENSION r = 0; r < got; ++r) {
            const std::uint8_t* luma = rows[r];
            if (components != 1) {
                if (components == 4)
                    luminance_of_rgbx(rows[r], width, sink.luma->data());
                else
                    luminance_of_rgb(rows[r], width, sink.luma->data());
                luma = sink.luma->data();
            }
            sink.stream->push_row(luma);
            if (sink.orientations)
                sink.orientations->push_row(luma);
        }
    }
    // Like Qt's reader, a fatal error in the markers after the last scan fails the image.
    jpeg_finish_decompress(info);
    return true;
}

// Creates the decompressor with the error handling above; under the caller's jump point.
void create_decompressor(Decoder& decoder) {
    decoder.info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = on_error_exit;
    decoder.errors.base.output_message = on_output_message;
    jpeg_create_decompress(&decoder.info);
    decoder.created = true;
}

} // namespace

JpegHeaderFacts read_jpeg_header_facts(const QByteArray& file_bytes) {
    JpegHeaderFacts facts;
    if (file_bytes.isEmpty() || std::uint64_t(file_bytes.size()) > std::uint64_t(ULONG_MAX))
        return facts;
    Decoder decoder;
    if (setjmp(decoder.errors.jump))
        return JpegHeaderFacts{};
    create_decompressor(decoder);
    jpeg_decompress_struct* info = &decoder.info;
    // Qt's reader keeps these markers for the orientation, colour profile and comment.
    jpeg_save_markers(info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(file_bytes.constData()),
                 static_cast<unsigned long>(file_bytes.size()));
    jpeg_read_header(info, TRUE);
    jpeg_calc_output_dimensions(info);
    facts.readable = true;
    facts.width = int(info->output_width);
    facts.height = int(info->output_height);
    facts.output_components = info->output_components;
    return facts;
}

std::int64_t jpeg_coefficient_buffer_bytes(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode && info.comps_in_scan >= info.num_components)
        return 0;
    const auto round_up = [](std::int64_t value, std::int64_t step) {
        return step > 0 ? (value + step - 1) / step * step : value;
    };
    std::int64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
                 round_up(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 *
                 std::int64_t(sizeof(JCOEF));
    }
    return bytes;
}

JpegStreamResult reduce_jpeg_streaming(const QByteArray& file_bytes, int out_width, int out_height,
                                       std::int64_t max_pixels, DecodeMemoryBudget* budget,
                                       bool with_orientations) {
    JpegStreamResult result;
    if (file_bytes.isEmpty() || out_width <= 0 || out_height <= 0 ||
        std::uint64_t(file_bytes.size()) > std::uint64_t(ULONG_MAX))
        return result;

    Decoder decoder;
    if (setjmp(decoder.errors.jump))
        return result;
    create_decompressor(decoder);

    switch (read_header(decoder, file_bytes, max_pixels)) {
    case HeaderOutcome::Failed:
        return result;
    case HeaderOutcome::NeedsFullFrame:
        result.status = JpegStreamStatus::NeedsFullFrame;
        return result;
    case HeaderOutcome::Decode:
        break;
    }

    // No scaling is requested, so the output size is the stored size.
    std::optional<StreamingLanczos> stream;
    std::optional<StreamingOrientations> orientations;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> luma;
    {
        if (setjmp(decoder.errors.jump))
            return result;
        jpeg_calc_output_dimensions(&decoder.info);
    }
    const int width = int(decoder.info.output_width);
    const int height = int(decoder.info.output_height);
    if (width <= 0 || height <= 0)
        return result;
    stream.emplace(width, height, out_width, out_height);
    if (with_orientations)
        orientations.emplace(width, height, out_width, out_height);
    DecodeMemoryBudget::Reservation reservation;
    if (budget)
        reservation = budget->acquire(jpeg_coefficient_buffer_bytes(decoder.info));

    RowSink sink{&*stream, orientations ? &*orientations : nullptr, &samples, &luma};
    if (!decode_rows(decoder, sink))
        return result;

    result.reduction = stream->finish();
    if (result.reduction.pixels.empty())
        return result;
    if (orientations)
        result.oriented = orientations->finish(*stream);
    result.status = JpegStreamStatus::Reduced;
    result.width = width;
    result.height = height;
    return result;
}

} // namespace lichtsieb
