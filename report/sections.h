// report/sections.h: horizontal sections of the registered clouds, as the
// scans were placed before registration and as the updated database poses
// them, drawn straight from the BOV files one scan at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/png_image.h"
#include "report/pose.h"

namespace report {

// The colour of the scan at `index` in table order: neighbours in the table
// get clearly different colours; the page's legend uses the same ones.
// Every colour is dark enough to see on white. The first twelve come from a
// fixed table, all clearly apart; later ones step round the colour wheel.
Rgb scanColour(size_t index);

// The part of the x-y plane a picture shows (survey coordinates less the
// report's origin) and its size in pixels; north (+y) is up.
struct SectionWindow {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int width = 0, height = 0;
};

// A window over the box (minX, minY)-(maxX, maxY) whose longer side has
// `longSide` pixels and whose pixels are square (the box grows on its
// shorter side to fit). The box keeps its centre; its short side gets the
// whole number of pixels that covers it. A box of a single point gets a
// metre around it; a `longSide` below 1 counts as 1.
SectionWindow windowOver(double minX, double minY, double maxX, double maxY, int longSide);

struct SectionScan {
    int PID = 0;
    std::string bovPath;
    Pose before, after; // after: the updated pose, or `before` for a scan that kept its pose
    int colour = -1; // drawn in scanColour(colour); -1: in the colour of its place in the request
};

// A metre cell (x, y its south-west corner, survey metres less the origin)
// where a scan as updated has points in the density slab and also points
// half a metre above the slice: a wall or a trunk rather than ground the
// slice happens to cut.
struct WallCell {
    int64_t x, y;
    uint32_t points; // in the density slab
};

struct SectionRequest {
    std::vector<SectionScan> scans; // in table order; scan i drawn in scanColour(i)
    double sliceZ = 0;              // height of the slice's middle, less the origin's z
    double thickness = 0.1;         // the slice holds points within thickness / 2 of sliceZ
    int dot = 1; // a point covers dot × dot pixels (its own pixel at the top left)
    SectionWindow overview;
    std::string overviewName = "section"; // the overview's files: NAME_before.png, NAME_after.png
    bool hasCrop = false;                 // a second, finer pair of pictures around the worst pair
    SectionWindow crop;
    // With a title, the overview's pictures get a band below the window
    // with that title, a scale bar and a swatch of every scan (see
    // section_key.h); the crop's pictures get none.
    std::string titleBefore, titleAfter;
    // How the report chose the thickness (the drawing ignores these): from
    // the scans' wall density, and the points a wall then puts into a pixel
    // column of the overview (0 when not chosen).
    bool thicknessChosen = false;
    double wallPointsPerPixel = 0;
    // The pixel size the sparsest scan's walls ask for (0: none known); the
    // overview's pixel is never finer.
    double densityPixel = 0;
    std::vector<std::vector<WallCell>> walls; // per scan, from surveySlice
    bool cropOfWorst = true; // a crop: of the worst pair, not of the pair that shares most
    bool cropOnWalls = true; // a crop: about walls both scans see, not the pair's middle
};

// What one scan gave.
struct SectionScanResult {
    int PID = 0;
    bool read = false;        // the BOV file was read to its end
    uint64_t points = 0;      // records read
    uint64_t sliceBefore = 0; // of them in the slice as placed, and as updated
    uint64_t sliceAfter = 0;
    std::string message; // why the file could not be read, when it could not
};

struct SectionResult {
    std::vector<SectionScanResult> scans;
    int pictureHeight = 0;    // of the overview's pictures, with their band
    bool written = false;     // every picture file was written
    std::string message;      // why not, when not
    bool writeFailed = false; // a picture was drawn but its file could not be written
};

// Streams every scan's BOV file once, in chunks (memory does not grow with
// the point count), and draws the points within the slice into the
// overview before and after and, with hasCrop, the crop before and after.
// The overview's pictures are the window's size, plus the band below it
// when the request has titles.
// Writes FOLDER/NAME_before.png and FOLDER/NAME_after.png (NAME: the
// request's overviewName) and, with hasCrop, FOLDER/crop_before.png and
// FOLDER/crop_after.png. A scan whose
// file cannot be read is left out of the pictures and said so in its result.
//
// A point is drawn when its moved z lies within thickness / 2 of sliceZ
// (bounds included) and its moved x, y inside the window: column
// floor((x - minX) / pixel width), row floor((maxY - y) / pixel height),
// so a point on maxX or minY falls just outside. Scans are drawn in table
// order, later ones over earlier ones, on white.
//
// A file that cannot be opened (missing, a folder) gives read = false and a
// message naming it; the run goes on with the next scan. A read that fails
// part-way also gives read = false, but the points read before the failure
// stay drawn and counted. Trailing bytes short of a whole record are
// ignored. FOLDER must exist; it is not created. A picture that cannot be
// written gives written = false and the first failure's message, naming the
// file; the other pictures are still tried. A window without pixels (width
// or height below 1, or an empty box) draws and writes nothing: written =
// false and the message says so.
SectionResult renderSections(const SectionRequest &request, const std::string &folder);

} // namespace report
