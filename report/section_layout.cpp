#include "report/section_layout.h"

#include <algorithm>

namespace report {

namespace {

// The side of the crop around the worst pair, in metres: 1 cm a pixel.
constexpr double kCropSide = 12.0;
constexpr int kCropPixels = 1200;

} // namespace

// The sections' request: the slice, and the overview over every scan with a
// margin that reaches the walls the scans share.
SectionRequest sectionRequest(const SurveyModel &model, double sliceZ, double thickness) {
    SectionRequest request;
    request.sliceZ = sliceZ;
    request.thickness = thickness;
    request.dot = 2; // pictures are shown at about half their size
    double minX = model.scans[0].before.x, maxX = minX;
    double minY = model.scans[0].before.y, maxY = minY;
    for (const ScanEntry &s : model.scans) {
        SectionScan scan;
        scan.PID = s.PID;
        scan.bovPath = s.bovPath;
        scan.before = s.before;
        scan.after = s.after;
        request.scans.push_back(scan);
        minX = std::min(minX, s.before.x);
        maxX = std::max(maxX, s.before.x);
        minY = std::min(minY, s.before.y);
        maxY = std::max(maxY, s.before.y);
    }
    const double margin = std::clamp(0.5 * model.settings.GPSMAXDIST, 10.0, 50.0);
    request.overview = windowOver(minX - margin, minY - margin, maxX + margin, maxY + margin, 1600);
    return request;
}

// The crop around the worst pair: its two scans alone, at full resolution,
// about the place where both see most of the same walls in the slice (the
// pair's middle when they share none).
SectionRequest cropRequest(const SurveyModel &model, const SectionRequest &sections,
                           const PairEntry &pair) {
    SectionRequest request;
    request.sliceZ = sections.sliceZ;
    request.thickness = sections.thickness;
    request.overviewName = "crop";
    request.dot = 2;
    for (size_t i : {pair.a, pair.b}) {
        SectionScan scan = sections.scans[i];
        scan.colour = static_cast<int>(i);
        request.scans.push_back(scan);
    }
    const Pose &a = model.scans[pair.a].after, &b = model.scans[pair.b].after;
    double cx = 0.5 * (a.x + b.x), cy = 0.5 * (a.y + b.y);
    sharedSliceCentre(request.scans[0], request.scans[1], request.sliceZ, request.thickness, cx,
                      cy);
    const double half = kCropSide / 2;
    request.overview = windowOver(cx - half, cy - half, cx + half, cy + half, kCropPixels);
    return request;
}

} // namespace report
