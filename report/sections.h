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
Rgb scanColour(size_t index);

// The part of the x-y plane a picture shows (survey coordinates less the
// report's origin) and its size in pixels; north (+y) is up.
struct SectionWindow {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int width = 0, height = 0;
};

// A window over the box (minX, minY)-(maxX, maxY) whose longer side has
// `longSide` pixels and whose pixels are square (the box grows on its
// shorter side to fit).
SectionWindow windowOver(double minX, double minY, double maxX, double maxY, int longSide);

struct SectionScan {
    int PID = 0;
    std::string bovPath;
    Pose before, after; // after: the updated pose, or `before` for a scan that kept its pose
};

struct SectionRequest {
    std::vector<SectionScan> scans; // in table order; scan i drawn in scanColour(i)
    double sliceZ = 0;              // height of the slice's middle, less the origin's z
    double thickness = 0.1;         // the slice holds points within thickness / 2 of sliceZ
    SectionWindow overview;
    bool hasCrop = false; // a second, finer pair of pictures around the worst pair
    SectionWindow crop;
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
    bool written = false; // every picture file was written
    std::string message;  // why not, when not
};

// Streams every scan's BOV file once, in chunks (memory does not grow with
// the point count), and draws the points within the slice into the
// overview before and after and, with hasCrop, the crop before and after.
// Writes FOLDER/section_before.png, FOLDER/section_after.png and, with
// hasCrop, FOLDER/crop_before.png and FOLDER/crop_after.png. A scan whose
// file cannot be read is left out of the pictures and said so in its result.
SectionResult renderSections(const SectionRequest &request, const std::string &folder);

} // namespace report
