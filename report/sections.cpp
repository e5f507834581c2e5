#include "report/sections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "pointfiles/bov.h"
#include "report/bov_stream.h"
#include "report/section_key.h"

namespace report {

namespace {

// Dark enough to read on white, and each clearly apart from the one before
// and after it; the real surveys have about a dozen scans.
const Rgb kScanColours[] = {
    {31, 119, 180},  // blue
    {214, 39, 40},   // red
    {44, 160, 44},   // green
    {148, 103, 189}, // purple
    {255, 127, 14},  // orange
    {23, 190, 207},  // cyan
    {140, 86, 75},   // brown
    {227, 119, 194}, // pink
    {60, 60, 60},    // dark grey
    {160, 160, 20},  // olive
    {0, 0, 128},     // navy
    {128, 0, 64},    // wine
};
constexpr size_t kTableColours = sizeof kScanColours / sizeof kScanColours[0];

// Beyond the table: hues a golden angle apart, so that neighbours lie far
// apart on the colour wheel, at a saturation and value that stay dark.
Rgb wheelColour(size_t index) {
    const double hue = std::fmod(static_cast<double>(index) * 137.50776405, 360.0) / 60.0;
    const double value = 0.7, saturation = 0.85;
    const double chroma = value * saturation;
    const double second = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    const double low = value - chroma;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0:
        r = chroma, g = second;
        break;
    case 1:
        r = second, g = chroma;
        break;
    case 2:
        g = chroma, b = second;
        break;
    case 3:
        g = second, b = chroma;
        break;
    case 4:
        r = second, b = chroma;
        break;
    default:
        r = chroma, b = second;
        break;
    }
    auto byte = [low](double c) { return static_cast<uint8_t>(std::lround((c + low) * 255)); };
    return Rgb{byte(r), byte(g), byte(b)};
}

// One picture and the mapping of survey x, y onto its pixels.
struct Canvas {
    double minX = 0, maxY = 0;
    double columnsPerMetre = 0, rowsPerMetre = 0;
    int width = 0, height = 0;
    int dot = 1;            // a point covers dot × dot pixels, its own at the top left
    uint8_t *rgb = nullptr; // width × height × 3 bytes, owned by an RgbImage
};

Canvas canvasOver(const SectionWindow &w, RgbImage &image, int dot) {
    Canvas c;
    c.dot = dot > 1 ? dot : 1;
    c.minX = w.minX;
    c.maxY = w.maxY;
    c.columnsPerMetre = w.width / (w.maxX - w.minX);
    c.rowsPerMetre = w.height / (w.maxY - w.minY);
    c.width = w.width;
    c.height = w.height;
    c.rgb = image.rgb.data();
    return c;
}

inline void plot(const Canvas &c, double x, double y, Rgb colour) {
    const double column = (x - c.minX) * c.columnsPerMetre;
    const double row = (c.maxY - y) * c.rowsPerMetre;
    // Written so that NaN fails too; then the casts below truncate a
    // non-negative value, which is its floor.
    if (!(column >= 0 && column < c.width && row >= 0 && row < c.height))
        return;
    const size_t r0 = static_cast<size_t>(row), c0 = static_cast<size_t>(column);
    const size_t r1 = std::min(r0 + static_cast<size_t>(c.dot), static_cast<size_t>(c.height));
    const size_t c1 = std::min(c0 + static_cast<size_t>(c.dot), static_cast<size_t>(c.width));
    for (size_t r = r0; r < r1; ++r) {
        uint8_t *p = c.rgb + (r * static_cast<size_t>(c.width) + c0) * 3;
        for (size_t k = c0; k < c1; ++k, p += 3) {
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

// One pose of one scan, and the canvases it draws into (the crop's may have
// no pixels: then nothing falls inside it).
struct Placement {
    Rotation r;
    Pose pose;
    Canvas overview, crop;
    uint64_t inSlice = 0;
};

// The slice test comes first, on z alone: most points of a scan lie outside
// the slice and are never mapped.
void drawChunk(const pointfiles::BovPoint *points, size_t count, double sliceZ,
               double halfThickness, Rgb colour, Placement &place) {
    const double *m = place.r.m;
    for (size_t i = 0; i < count; ++i) {
        const double x = points[i].x, y = points[i].y, z = points[i].z;
        const double movedZ = m[6] * x + m[7] * y + m[8] * z + place.pose.z;
        if (!(std::fabs(movedZ - sliceZ) <= halfThickness))
            continue;
        ++place.inSlice;
        const double movedX = m[0] * x + m[1] * y + m[2] * z + place.pose.x;
        const double movedY = m[3] * x + m[4] * y + m[5] * z + place.pose.y;
        plot(place.overview, movedX, movedY, colour);
        plot(place.crop, movedX, movedY, colour);
    }
}

// Draws the BOV file of `scan` twice, as placed and as updated.
void drawScan(const SectionScan &scan, const SectionRequest &request, Rgb colour,
              pointfiles::BovPoint *buffer, Placement &before, Placement &after,
              SectionScanResult &result) {
    const double half = request.thickness / 2;
    result.read = streamBovFile(scan.bovPath, buffer, result.points, result.message,
                                [&](const pointfiles::BovPoint *points, size_t count) {
                                    drawChunk(points, count, request.sliceZ, half, colour, before);
                                    drawChunk(points, count, request.sliceZ, half, colour, after);
                                });
}

bool hasPixels(const SectionWindow &w) {
    // Written so that NaN bounds fail too.
    return w.width > 0 && w.height > 0 && w.maxX - w.minX > 0 && w.maxY - w.minY > 0;
}

std::string pathIn(const std::string &folder, const char *name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

Rgb scanColour(size_t index) {
    return index < kTableColours ? kScanColours[index] : wheelColour(index);
}

SectionWindow windowOver(double minX, double minY, double maxX, double maxY, int longSide) {
    SectionWindow w;
    const int pixels = longSide > 0 ? longSide : 1;
    const double centreX = (minX + maxX) / 2, centreY = (minY + maxY) / 2;
    double spanX = maxX - minX, spanY = maxY - minY;
    if (!(spanX > 0) && !(spanY > 0)) // a single point: a metre around it
        spanX = spanY = 1;
    const bool wide = !(spanY > spanX);
    const double pixelSize = (wide ? spanX : spanY) / pixels;
    // The small allowance keeps a side that fits exactly from gaining a pixel
    // through rounding.
    const double shortPixels = std::ceil((wide ? spanY : spanX) / pixelSize - 1e-9);
    const int shortSide = shortPixels >= 1 ? static_cast<int>(shortPixels) : 1;
    w.width = wide ? pixels : shortSide;
    w.height = wide ? shortSide : pixels;
    const double halfX = w.width * pixelSize / 2, halfY = w.height * pixelSize / 2;
    w.minX = centreX - halfX;
    w.maxX = centreX + halfX;
    w.minY = centreY - halfY;
    w.maxY = centreY + halfY;
    return w;
}

SectionResult renderSections(const SectionRequest &request, const std::string &folder) {
    SectionResult result;
    result.scans.resize(request.scans.size());
    for (size_t i = 0; i < request.scans.size(); ++i)
        result.scans[i].PID = request.scans[i].PID;
    if (!hasPixels(request.overview) || (request.hasCrop && !hasPixels(request.crop))) {
        result.message = "No sections drawn: a picture's window has no pixels";
        return result;
    }
    const Rgb white{255, 255, 255};
    const bool keyed = !request.titleBefore.empty() || !request.titleAfter.empty();
    SectionKey key;
    if (keyed) {
        key.pixel = (request.overview.maxX - request.overview.minX) / request.overview.width;
        for (size_t i = 0; i < request.scans.size(); ++i) {
            const int colour = request.scans[i].colour;
            key.entries.push_back(KeyEntry{
                request.scans[i].PID, scanColour(colour >= 0 ? static_cast<size_t>(colour) : i)});
        }
    }
    const int band = keyed ? keyHeight(key, request.overview.width) : 0;
    RgbImage overviewBefore =
        filledImage(request.overview.width, request.overview.height + band, white);
    RgbImage overviewAfter = overviewBefore;
    result.pictureHeight = overviewBefore.height;
    RgbImage cropBefore, cropAfter;
    if (request.hasCrop) {
        cropBefore = filledImage(request.crop.width, request.crop.height, white);
        cropAfter = cropBefore;
    }
    std::vector<pointfiles::BovPoint> buffer(kChunkRecords);
    for (size_t i = 0; i < request.scans.size(); ++i) {
        const SectionScan &scan = request.scans[i];
        Placement before{poseRotation(scan.before), scan.before,
                         canvasOver(request.overview, overviewBefore, request.dot), Canvas{}, 0};
        Placement after{poseRotation(scan.after), scan.after,
                        canvasOver(request.overview, overviewAfter, request.dot), Canvas{}, 0};
        if (request.hasCrop) {
            before.crop = canvasOver(request.crop, cropBefore, request.dot);
            after.crop = canvasOver(request.crop, cropAfter, request.dot);
        }
        SectionScanResult &r = result.scans[i];
        const size_t colour = scan.colour >= 0 ? static_cast<size_t>(scan.colour) : i;
        drawScan(scan, request, scanColour(colour), buffer.data(), before, after, r);
        r.sliceBefore = before.inSlice;
        r.sliceAfter = after.inSlice;
    }
    if (keyed) {
        key.title = request.titleBefore;
        drawKey(overviewBefore, request.overview.height, key);
        key.title = request.titleAfter;
        drawKey(overviewAfter, request.overview.height, key);
    }
    const std::string beforeName = request.overviewName + "_before.png";
    const std::string afterName = request.overviewName + "_after.png";
    const struct {
        const char *name;
        const RgbImage *image;
    } pictures[] = {{beforeName.c_str(), &overviewBefore},
                    {afterName.c_str(), &overviewAfter},
                    {"crop_before.png", &cropBefore},
                    {"crop_after.png", &cropAfter}};
    result.written = true;
    for (size_t p = 0; p < (request.hasCrop ? 4u : 2u); ++p) {
        std::string message;
        if (writePngFile(pathIn(folder, pictures[p].name), *pictures[p].image, message))
            continue;
        if (result.written) // the first failure says why; the others likely repeat it
            result.message = message;
        result.written = false;
        result.writeFailed = true;
    }
    return result;
}

} // namespace report
