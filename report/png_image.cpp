#include "report/png_image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "report/text.h"

namespace report {

namespace {

// libpng reports an error by calling our error function, which must not
// return: it keeps the text and jumps back to the setjmp of the step that
// was running. The steps below hold only plain pointers, so the jump skips
// no destructor.
struct PngErrorText {
    char text[256];
};

void keepErrorAndJump(png_structp png, png_const_charp text) {
    PngErrorText *error = static_cast<PngErrorText *>(png_get_error_ptr(png));
    snprintf(error->text, sizeof error->text, "%s", text);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {} // the library prints nothing

// libpng's own writer says only "Write Error": ours keeps the system's reason
// of the write that failed.
void writeBytes(png_structp png, png_bytep data, size_t length) {
    FILE *out = static_cast<FILE *>(png_get_io_ptr(png));
    errno = 0;
    if (fwrite(data, 1, length, out) == length)
        return;
    PngErrorText *error = static_cast<PngErrorText *>(png_get_error_ptr(png));
    snprintf(error->text, sizeof error->text, "%s", strerror(errno != 0 ? errno : EIO));
    png_longjmp(png, 1);
}

void flushBytes(png_structp png) { fflush(static_cast<FILE *>(png_get_io_ptr(png))); }

// Encodes `height` rows of `width` RGB pixels from `rgb` into the open file
// `out`. Returns false with libpng's reason in `error`.
bool encodePng(FILE *out, const uint8_t *rgb, int width, int height, PngErrorText *error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, keepErrorAndJump, ignoreWarning);
    if (!png) {
        snprintf(error->text, sizeof error->text, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(error->text, sizeof error->text, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, writeBytes, flushBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int row = 0; row < height; ++row)
        png_write_row(png, rgb + static_cast<size_t>(row) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A PNG being read: the first step reads the header and sets the
// conversions to 8-bit RGB, the caller makes room, the second reads the
// pixels. `png` is null once the reader is gone.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrorText error{};
    png_uint_32 width = 0, height = 0;
};

void dropReader(PngReader *r) {
    if (r->png)
        png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    r->png = nullptr;
    r->info = nullptr;
}

// Reads the header of `in`, whose first 8 bytes (the signature) were read.
bool readPngHeader(FILE *in, PngReader *r) {
    r->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->error, keepErrorAndJump, ignoreWarning);
    if (r->png)
        r->info = png_create_info_struct(r->png);
    if (!r->png || !r->info) {
        dropReader(r);
        snprintf(r->error.text, sizeof r->error.text, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(r->png))) {
        dropReader(r);
        return false;
    }
    png_init_io(r->png, in);
    png_set_sig_bytes(r->png, 8);
    png_read_info(r->png, r->info);
    png_set_expand(r->png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(r->png);
    png_set_strip_alpha(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    r->width = png_get_image_width(r->png, r->info);
    r->height = png_get_image_height(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != static_cast<size_t>(r->width) * 3) {
        dropReader(r);
        snprintf(r->error.text, sizeof r->error.text, "not convertible to 8-bit RGB");
        return false;
    }
    return true;
}

// Reads all rows into `rows` (one pointer per row, each room for width × 3
// bytes) and ends the reader in every case.
bool readPngRows(PngReader *r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r->png))) {
        dropReader(r);
        return false;
    }
    png_read_image(r->png, rows);
    png_read_end(r->png, nullptr);
    dropReader(r);
    return true;
}

// Larger pictures are refused rather than allocated: the report never
// writes one, and a broken header must not ask for gigabytes.
constexpr uint64_t kMaxPngPixels = 100000000;

std::string errnoText(int error) { return std::strerror(error); }

} // namespace

RgbImage filledImage(int width, int height, Rgb colour) {
    RgbImage image;
    image.width = width > 0 ? width : 0;
    image.height = height > 0 ? height : 0;
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        image.rgb[i * 3] = colour.r;
        image.rgb[i * 3 + 1] = colour.g;
        image.rgb[i * 3 + 2] = colour.b;
    }
    return image;
}

bool writePngFile(const std::string &path, const RgbImage &image, std::string &message) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        message = "Cannot write " + path + ": the picture has no pixels or the wrong size";
        return false;
    }
    pointfiles::OutputFile out = pointfiles::openOutputFile(path.c_str(), "wb");
    if (!out.file) {
        message = "Cannot create " + path + ": " + errnoText(out.error);
        return false;
    }
    PngErrorText error{};
    if (!encodePng(out.file, image.rgb.data(), image.width, image.height, &error)) {
        pointfiles::discardOutputFile(out); // the picture that was there stays
        message = "Cannot write " + path + ": " + error.text;
        return false;
    }
    if (!pointfiles::commitOutputFile(out)) {
        message = "Cannot write " + path + ": " + errnoText(out.error);
        return false;
    }
    return true;
}

bool readPngFile(const std::string &path, RgbImage &image, std::string &message) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb");
    if (!in) {
        const int error = errno;
        message = "Cannot open " + path + ": " + openFailureReason(path, error);
        return false;
    }
    png_byte signature[8];
    if (fread(signature, 1, 8, in) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(in);
        message = path + " is not a PNG file";
        return false;
    }
    PngReader reader;
    if (!readPngHeader(in, &reader)) {
        fclose(in);
        message = "Cannot read " + path + ": " + reader.error.text;
        return false;
    }
    if (static_cast<uint64_t>(reader.width) * reader.height > kMaxPngPixels) {
        dropReader(&reader);
        fclose(in);
        message = "Cannot read " + path + ": the picture is larger than " +
                  std::to_string(kMaxPngPixels) + " pixels";
        return false;
    }
    RgbImage read;
    read.width = static_cast<int>(reader.width);
    read.height = static_cast<int>(reader.height);
    read.rgb.resize(static_cast<size_t>(reader.width) * reader.height * 3);
    std::vector<png_bytep> rows(reader.height);
    for (png_uint_32 y = 0; y < reader.height; ++y)
        rows[y] = read.rgb.data() + static_cast<size_t>(y) * reader.width * 3;
    const bool ok = readPngRows(&reader, rows.data());
    fclose(in);
    if (!ok) {
        message = "Cannot read " + path + ": " + reader.error.text;
        return false;
    }
    image = std::move(read);
    return true;
}

} // namespace report
