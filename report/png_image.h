// report/png_image.h: pictures in memory and as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

struct Rgb {
    uint8_t r, g, b;
};

// An 8-bit RGB picture, rows from the top, three bytes a pixel.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A `width` × `height` picture filled with `colour`.
RgbImage filledImage(int width, int height, Rgb colour);

// Writes `image` to `path` as an 8-bit RGB PNG. Returns false, with the
// reason in `message` (naming `path`), when the file cannot be created or
// written, or when `image` has no pixels or not 3 bytes for each of them;
// a file left half-written is removed.
bool writePngFile(const std::string &path, const RgbImage &image, std::string &message);

// Reads any PNG that libpng reads into 8-bit RGB (palette, grey, 16-bit and
// alpha converted; alpha dropped). Returns false, with the reason in
// `message`, when the file is missing or not a PNG, or when the picture
// holds more than 100 million pixels. `image` is changed only on success.
bool readPngFile(const std::string &path, RgbImage &image, std::string &message);

} // namespace report
