#pragma once

#include "catalogue/lanczos_resampler.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace lichtsieb {

// ITU-R 601-2 luma in 16-bit fixed point. Fixed forever, like the resampler: cached hashes are
// compared with fresh ones. Weights sum to 65536, so a grey pixel keeps its value.
constexpr std::uint8_t luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return std::uint8_t((r * 19595u + g * 38470u + b * 7471u + 0x8000u) >> 16);
}

// Luminance of row `y` of an image in one of the processing layouts (Grayscale8, RGB888, RGB32,
// ARGB32, RGBA8888) into `out` (width samples); alpha is ignored. False for any other format.
bool luminance_row(const QImage& image, int y, std::uint8_t* out);

// Luminance of each pixel of interleaved 8-bit RGB samples.
void luminance_of_rgb(const std::uint8_t* rgb, int width, std::uint8_t* out);

// Luminance of each pixel of 8-bit R, G, B samples followed by one unused byte. The vector form
// gives exactly what luminance() gives; the portable form is kept for comparison.
void luminance_of_rgbx(const std::uint8_t* rgbx, int width, std::uint8_t* out);
void luminance_of_rgbx_portable(const std::uint8_t* rgbx, int width, std::uint8_t* out);

using RgbxLuminanceForm = void (*)(const std::uint8_t* rgbx, int width, std::uint8_t* out);
struct NamedRgbxLuminanceForm {
    const char* name;
    RgbxLuminanceForm form;
};
// Every form of luminance_of_rgbx that this processor can run, the portable one first;
// luminance_of_rgbx runs the last (fastest) of them.
std::vector<NamedRgbxLuminanceForm> luminance_of_rgbx_forms();

} // namespace lichtsieb
