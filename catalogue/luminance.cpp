/*
 * Reduces rows of colour pixels to 8-bit luma, with vector forms for the four-byte layout that
 * give the same bytes as the scalar formula. Each vector form takes whole blocks of 8 or 16 pixels
 * and passes the rest to the portable loop, so a row of any width comes out complete.
 * luminance_of_rgbx settles on one form at its first call. luminance_row chooses by QImage format
 * instead and does not use the vector forms.
 */
#include "catalogue/luminance.h"

#include "catalogue/vector_forms.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lichtsieb {

void luminance_of_rgbx_portable(const std::uint8_t* rgbx, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, rgbx += 4)
        out[x] = luminance(rgbx[0], rgbx[1], rgbx[2]);
}

namespace {

#if defined(__SSE2__)
void luminance_of_rgbx_sse2(const std::uint8_t* rgbx, int width, std::uint8_t* out) {
    int x = 0;
    // 38470 does not fit a signed 16-bit weight, so g × 38470 = g × 5702 + g × 2^15, the second
    // part as two multiply-adds by 2^14. Every sum is exact in 32 bits (below 2^24).
    const __m128i zero = _mm_setzero_si128();
    // Each pixel occupies four 16-bit lanes. The multiply-add sums neighbouring lanes, so the zero
    // in the fourth place both drops the unused byte and leaves b × 7471 alone in the upper 32
    // bits.
    const __m128i weights = _mm_setr_epi16(19595, 5702, 7471, 0, 19595, 5702, 7471, 0);
    const __m128i green_half = _mm_setr_epi16(0, 16384, 0, 0, 0, 16384, 0, 0);
    const __m128i rounding = _mm_set1_epi32(0x8000);
    // Two pixels (as 16-bit samples) to their two sums, in 32-bit lanes 0 and 2.
    const auto two_pixels = [&](__m128i samples) {
        const __m128i green = _mm_madd_epi16(samples, green_half);
        __m128i sums = _mm_add_epi32(_mm_madd_epi16(samples, weights), _mm_add_epi32(green, green));
        // Brings the blue product down onto the red and green sum of the same pixel. Lanes 1 and 3
        // keep a leftover blue value, which the later shuffles leave out.
        sums = _mm_add_epi32(sums, _mm_srli_epi64(sums, 32));
        return _mm_srli_epi32(_mm_add_epi32(sums, rounding), 16);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * x));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * x + 16));
        const __m128i p01 = two_pixels(_mm_unpacklo_epi8(first, zero));
        const __m128i p23 = two_pixels(_mm_unpackhi_epi8(first, zero));
        const __m128i p45 = two_pixels(_mm_unpacklo_epi8(second, zero));
        const __m128i p67 = two_pixels(_mm_unpackhi_epi8(second, zero));
        // Lanes 0 and 2 of each hold the values; gather them as p0 p1 p2 p3 and p4 .. p7.
        const __m128i low = _mm_unpacklo_epi64(_mm_shuffle_epi32(p01, _MM_SHUFFLE(3, 1, 2, 0)),
                                               _mm_shuffle_epi32(p23, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128i high = _mm_unpacklo_epi64(_mm_shuffle_epi32(p45, _MM_SHUFFLE(3, 1, 2, 0)),
                                                _mm_shuffle_epi32(p67, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128i words = _mm_packs_epi32(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, zero));
    }
    luminance_of_rgbx_portable(rgbx + 4 * x, width - x, out + x);
}
#endif

#if defined(LICHTSIEB_HAS_AVX2_FORMS)
// Eight pixels of RGBX (in the order unpacklo/unpackhi see them) to their eight luminances, in
// order, as 32-bit values.
__attribute__((target("avx2"))) inline __m256i eight_luminances(__m256i bytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(19595, 19235, 7471, 0, 19595, 19235, 7471, 0, 19595, 19235,
                                              7471, 0, 19595, 19235, 7471, 0);
    const __m256i green = _mm256_setr_epi16(0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0);
    __m256i low = _mm256_unpacklo_epi8(bytes, zero);  // pixels 0 1 | 4 5
    __m256i high = _mm256_unpackhi_epi8(bytes, zero); // pixels 2 3 | 6 7
    // Masking leaves only green, so adding it to the samples doubles that lane alone: 255 becomes
    // 510, and 510 × 19235 = 9809850 = 255 × 38470.
    low = _mm256_add_epi16(low, _mm256_and_si256(low, green));
    high = _mm256_add_epi16(high, _mm256_and_si256(high, green));
    // The horizontal add works inside each 128-bit half and takes low before high, which undoes
    // the split made by the unpacks and puts the pixels back in order.
    const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(low, weights), _mm256_madd_epi16(high, weights));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(0x8000)), 16); // 0 1 2 3 | 4 5 6 7
}

// Sixteen pixels a step. g × 38470 = (2g) × 19235, and 2g fits the 16-bit lane, so one
// multiply-add per pixel pair gives r × 19595 + g × 38470 and b × 7471 exactly; every sum stays
// below 2^24.
__attribute__((target("avx2"))) void luminance_of_rgbx_avx2(const std::uint8_t* rgbx, int width,
                                                            std::uint8_t* out) {
    int x = 0;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; x + 16 <= width; x += 16) {
        const __m256i first =
            eight_luminances(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgbx + 4 * x)));
        const __m256i second =
            eight_luminances(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgbx + 4 * x + 32)));
        // Words: 0-3 8-11 | 4-7 12-15, so the packed bytes' dwords are (0-3) (8-11) .. | (4-7) (12-15) ..
        const __m256i words = _mm256_packus_epi32(first, second);
        // Both packs work within 128-bit halves, so the dwords needed are 0, 4, 1 and 5; `order`
        // puts them first, and the lower half then holds bytes 0 to 15 in sequence.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    // With width 37, x is 32 here and the last 5 pixels go through the scalar loop; below 16 that
    // loop does the whole row.
    luminance_of_rgbx_portable(rgbx + 4 * x, width - x, out + x);
}

#endif

} // namespace

std::vector<NamedRgbxLuminanceForm> luminance_of_rgbx_forms() {
    // The portable entry is unconditional, so back() on the result is valid on every build. The
    // order of the entries matters because the caller takes the last.
    std::vector<NamedRgbxLuminanceForm> forms{{"portable", luminance_of_rgbx_portable}};
#if defined(__SSE2__)
    forms.push_back({"sse2", luminance_of_rgbx_sse2});
#endif
#if defined(LICHTSIEB_HAS_AVX2_FORMS)
    if (processor_has_avx2())
        forms.push_back({"avx2", luminance_of_rgbx_avx2});
#endif
    return forms;
}

void luminance_of_rgbx(const std::uint8_t* rgbx, int width, std::uint8_t* out) {
    static const RgbxLuminanceForm fastest = luminance_of_rgbx_forms().back().form;
    fastest(rgbx, width, out);
}

void luminance_of_rgb(const std::uint8_t* rgb, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, rgb += 3)
        out[x] = luminance(rgb[0], rgb[1], rgb[2]);
}

bool luminance_row(const QImage& image, int y, std::uint8_t* out) {
    const int width = image.width();
    const uchar* line = image.constScanLine(y);
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        // Copies width samples rather than the whole stride, since QImage pads scan lines to 32
        // bits and `out` holds only the samples.
        std::memcpy(out, line, std::size_t(width));
        return true;
    case QImage::Format_RGB888:
        luminance_of_rgb(line, width, out);
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
        // QRgb is a native 32-bit integer, so the channels are taken by value and not by byte
        // position, and the result does not depend on byte order.
        const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < width; ++x)
            out[x] = luminance(std::uint32_t(qRed(pixels[x])), std::uint32_t(qGreen(pixels[x])),
                               std::uint32_t(qBlue(pixels[x])));
        return true;
    }
    case QImage::Format_RGBA8888:
        for (int x = 0; x < width; ++x, line += 4)
            out[x] = luminance(line[0], line[1], line[2]);
        return true;
    default:
        // `out` is left as it was.
        return false;
    }
}

} // namespace lichtsieb
