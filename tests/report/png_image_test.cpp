// Pictures through libpng: what is written reads back pixel for pixel, other
// PNG kinds arrive as 8-bit RGB, and every failure says which file and why.
#include "report/png_image.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

#include <png.h>

#include "tests/support/run_program.h"

using namespace report;

namespace {

// Every pixel different, and an odd width, so that a wrong row stride or a
// swapped channel shows.
RgbImage gradient(int width, int height) {
    RgbImage image = filledImage(width, height, Rgb{0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, three bytes to a pixel. The cast makes the
            // whole index a size_t calculation instead of an int one.
            uint8_t *p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            // The values wrap at 256: x = 7 in row 0 gives 259, stored as 3.
            p[0] = static_cast<uint8_t>(x * 37 + y);
            p[1] = static_cast<uint8_t>(y * 53 + 7);
            p[2] = static_cast<uint8_t>(x * y + 101);
        }
    return image;
}

// Writes a PNG of another kind with libpng itself: `rows` holds the raw
// bytes of each row as that colour type and depth store them.
void writeRawPng(const fs::path &path, int width, int height, int colourType, int depth,
                 std::vector<std::vector<uint8_t>> rows, const std::vector<png_color> &palette) {
    FILE *out = fopen(path.c_str(), "wb");
    // In a helper this returns from the helper alone; the calling test goes on with its failure
    // recorded.
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out ahead of the pixels.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // png_write_row gets a pointer and no length, so each row must hold all the bytes that the
    // header promises: two pixels of 16-bit grey take four.
    for (std::vector<uint8_t> &row : rows)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(out);
}

} // namespace

struct PngFiles : ScratchTest {};

TEST(FilledImage, EveryPixelHasTheColour) {
    const RgbImage image = filledImage(3, 2, Rgb{1, 2, 3});
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb,
              (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(PngFiles, WhatIsWrittenReadsBackPixelForPixel) {
    // The sizes cover a single pixel, rows of 21 bytes, which padding to a multiple of four would
    // upset, and more than 256 rows. All go to the same path, so replacing an existing picture is
    // tested as well.
    const RgbImage sizes[] = {gradient(1, 1), gradient(7, 5), gradient(5, 300)};
    for (const RgbImage &written : sizes) {
        const std::string path = (dir / "picture.png").string();
        std::string message;
        ASSERT_TRUE(writePngFile(path, written, message)) << message;
        RgbImage read;
        ASSERT_TRUE(readPngFile(path, read, message)) << message;
        EXPECT_EQ(read.width, written.width);
        EXPECT_EQ(read.height, written.height);
        EXPECT_EQ(read.rgb, written.rgb) << written.width << " x " << written.height;
    }
}

TEST_F(PngFiles, OtherKindsArriveAsEightBitRgb) {
    // 16-bit grey, grey with alpha, and a palette: each pixel is known.
    writeRawPng(dir / "grey16.png", 2, 1, PNG_COLOR_TYPE_GRAY, 16, {{0x12, 0x34, 0xff, 0xff}}, {});
    writeRawPng(dir / "grey_alpha.png", 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{200, 0, 7, 255}}, {});
    writeRawPng(dir / "palette.png", 3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{2, 0, 1}},
                {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    // The 16-bit grey 0x1234 keeps its high byte, 0x12, in all three channels. The palette row 2,
    // 0, 1 picks the third, first and second colours.
    struct Case {
        const char *file;
        std::vector<uint8_t> rgb;
    } cases[] = {{"grey16.png", {0x12, 0x12, 0x12, 255, 255, 255}},
                 {"grey_alpha.png", {200, 200, 200, 7, 7, 7}}, // alpha dropped, not blended
                 {"palette.png", {70, 80, 90, 10, 20, 30, 40, 50, 60}}};
    for (const Case &c : cases) {
        RgbImage read;
        std::string message;
        ASSERT_TRUE(readPngFile((dir / c.file).string(), read, message)) << c.file << message;
        EXPECT_EQ(read.height, 1) << c.file;
        EXPECT_EQ(read.rgb, c.rgb) << c.file;
    }
}

TEST_F(PngFiles, ReadingFailsWithTheFileAndTheReason) {
    std::string valid;
    {
        std::string message;
        ASSERT_TRUE(writePngFile((dir / "whole.png").string(), gradient(64, 64), message));
        valid = slurp(dir / "whole.png");
    }
    spit(dir / "text.png", "x y z\n1 2 3\n");
    spit(dir / "half.png", valid.substr(0, valid.size() / 2)); // a good header, then nothing
    // These eight bytes are the whole PNG signature, so the file passes as a PNG but ends before
    // its header.
    spit(dir / "signature_only.png", valid.substr(0, 8));
    fs::create_directories(dir / "folder.png");
    struct Case {
        const char *file;
        // On Linux fopen can open a folder for reading and only the read then fails, so the
        // folder's reason needs a check of its own.
        const char *reason;
    } cases[] = {{"missing.png", "No such file"},
                 {"text.png", "not a PNG"},
                 {"half.png", "Cannot read"},
                 {"signature_only.png", "Cannot read"},
                 {"folder.png", "it is a folder, not a regular file"}};
    for (const Case &c : cases) {
        const std::string path = (dir / c.file).string();
        // A picture that no file here holds. half.png still has a header that says 64 by 64, so a
        // reader that stored the width before the pixels were read would be caught.
        RgbImage image = filledImage(2, 2, Rgb{9, 9, 9});
        std::string message;
        EXPECT_FALSE(readPngFile(path, image, message)) << c.file;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(image.width, 2) << "a failed read leaves the picture as it was";
    }
}

TEST_F(PngFiles, WritingFailsWithTheFileAndTheReason) {
    // Used below as if it were a folder, which makes opening a path beneath it fail with "Not a
    // directory".
    spit(dir / "plain", "a file, not a folder");
    RgbImage wrongSize = gradient(4, 4);
    // Leaves 47 of the 4 * 4 * 3 = 48 bytes, so the buffer no longer matches the width and height.
    wrongSize.rgb.pop_back();
    struct Case {
        fs::path path;
        RgbImage image;
        const char *reason;
    } cases[] = {{dir / "plain" / "picture.png", gradient(4, 4), "Not a directory"},
                 {dir / "no_folder" / "picture.png", gradient(4, 4), "No such file"},
                 {dir / "wrong_size.png", wrongSize, "wrong size"},
                 {dir / "empty.png", filledImage(0, 3, Rgb{0, 0, 0}), "no pixels"}};
    for (const Case &c : cases) {
        std::string message;
        EXPECT_FALSE(writePngFile(c.path.string(), c.image, message)) << c.path;
        EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // Pictures refused for their size or for having no pixels must not leave an empty file
        // behind.
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }
}

TEST_F(PngFiles, AFileCutShortByAFailedWriteIsRemoved) {
    // A file-size limit makes the write fail part-way, as a full disk does.
    const fs::path path = dir / "noise.png";
    // 1080000 bytes of pixels. The compressed file must still be larger than the limit set below,
    // or the write would succeed.
    const RgbImage noise = gradient(600, 600);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that writePngFile can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. With the hard limit as it was, the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    const bool written = writePngFile(path.string(), noise, message);
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(path)) << "a half-written picture must not stay behind";
}
