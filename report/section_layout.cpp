#include "report/section_layout.h"

#include <algorithm>
#include <cstdio>

#include "report/bitmap_font.h"
#include "report/slice_survey.h"

namespace report {

namespace {

// The crop: 5.6 m across at 1 cm a pixel, two side by side on the page.
constexpr double kCropSide = 5.6;
constexpr int kCropPixels = 560;

// The frame of old: the scanners with a margin that reaches the walls they share.
SectionWindow scannerWindow(const SurveyModel &model) {
    SliceBox box;
    for (const ScanEntry &s : model.scans)
        box.add(s.before.x, s.before.y);
    // Half of GPSMAXDIST, held between 10 and 50 m: a setting of 60 gives 30 m, a setting of 10
    // still gives 10 m.
    const double margin = std::clamp(0.5 * model.settings.GPSMAXDIST, 10.0, 50.0);
    box.add(box.minX - margin, box.minY - margin);
    box.add(box.maxX + margin, box.maxY + margin);
    return framedWindow(box, kOverviewMaxWidth, kOverviewMaxHeight);
}

// Metres a pixel, taken from the x side alone, so it speaks for both sides only while pixels are
// square.
double pixelOf(const SectionWindow &w) { return (w.maxX - w.minX) / w.width; }

std::string metresText(double metres) {
    char text[32];
    if (metres < 1)
        snprintf(text, sizeof text, "%g cm", metres * 100);
    else
        snprintf(text, sizeof text, "%g m", metres);
    return text;
}

} // namespace

SectionRequest sectionRequest(const SurveyModel &model, double sliceZ, double thickness,
                              bool readScans) {
    SectionRequest request;
    request.sliceZ = sliceZ;
    request.dot = 1;
    for (const ScanEntry &s : model.scans) {
        SectionScan scan;
        scan.PID = s.PID;
        scan.bovPath = s.bovPath;
        scan.before = s.before;
        scan.after = s.after;
        request.scans.push_back(scan);
    }
    request.thickness = thickness > 0 ? thickness : 0.1;
    request.overview = scannerWindow(model);
    if (!readScans)
        return request;
    std::vector<double> candidates(std::begin(kSliceThicknesses), std::end(kSliceThicknesses));
    if (thickness > 0)
        candidates = {thickness};
    SliceSurvey survey = surveySlice(request.scans, sliceZ, candidates);
    request.walls = std::move(survey.walls);
    if (survey.boxes.back().isEmpty())
        return request; // nothing in any slice: the scanners' frame shows that
    // The pixel: the finest that fits the widest slice's frame into the page,
    // or the one the sparsest scan's walls need, when that is coarser. It
    // chooses the thickness; the frame of the slice chosen is then drawn
    // (never coarser).
    const double sparsest = sparsestDensity(survey);
    const double wanted = densityPixel(sparsest, thickness > 0 ? thickness : kDensityThickness);
    request.densityPixel = wanted;
    const double pixel =
        pixelOf(framedWindow(survey.boxes.back(), kOverviewMaxWidth, kOverviewMaxHeight, wanted));
    if (thickness <= 0) {
        request.thickness = chooseThickness(survey, pixel);
        request.thicknessChosen = true;
    }
    const size_t k = static_cast<size_t>(
        std::find(survey.thicknesses.begin(), survey.thicknesses.end(), request.thickness) -
        survey.thicknesses.begin());
    const SliceBox &box = k < survey.boxes.size() && !survey.boxes[k].isEmpty()
                              ? survey.boxes[k]
                              : survey.boxes.back();
    request.overview = framedWindow(box, kOverviewMaxWidth, kOverviewMaxHeight, wanted);
    double thinnest = -1; // the sparsest scan with any wall, however little
    for (size_t i = 0; i < survey.cells.size(); ++i)
        if (survey.cells[i] > 0 && (thinnest < 0 || survey.cellMedians[i] < thinnest))
            thinnest = survey.cellMedians[i];
    if (thinnest > 0) {
        request.wallPointsPerPixel =
            pointsPerColumn(thinnest, request.thickness, pixelOf(request.overview));
        // Walls too sparse for one-pixel dots even in the thickest slice get two.
        request.dot = request.wallPointsPerPixel < kWantedPerColumn ? 2 : 1;
    }
    return request;
}

SectionRequest cropRequest(const SurveyModel &model, const SectionRequest &sections,
                           int &pairIndex) {
    const PairEntry *pair = &model.pairs[static_cast<size_t>(pairIndex)];
    SectionRequest request;
    request.sliceZ = sections.sliceZ;
    request.thickness = sections.thickness;
    request.thicknessChosen = sections.thicknessChosen;
    // The crop is rendered as an overview of its own, with hasCrop left false, so the files become
    // crop_before.png and crop_after.png and titles give it a band too.
    request.overviewName = "crop";
    // Dots of 2 px, larger where a wall's points would leave gaps between them.
    request.dot = 2;
    // Scales the overview's points per column to the width of one dot, 0.01 m times its pixels.
    // With 3 points at 0.05 m a pixel, a dot of 2 gets 1.2, below 1.5, and a dot of 3 gets 1.8, so
    // 3 is used. An unknown density (0) leaves it at 2.
    const double overviewPixel = pixelOf(sections.overview);
    while (request.dot < 4 && sections.wallPointsPerPixel > 0 &&
           sections.wallPointsPerPixel * (request.dot * kCropSide / kCropPixels) / overviewPixel <
               1.5)
        ++request.dot;
    const Pose &a = model.scans[pair->a].after, &b = model.scans[pair->b].after;
    double cx = 0.5 * (a.x + b.x), cy = 0.5 * (a.y + b.y);
    const std::vector<std::vector<WallCell>> &walls = sections.walls;
    // Without a survey the walls are empty, and the bounds check turns that into a score of 0,
    // which leads to the crop about the pair's middle.
    auto shared = [&](const PairEntry &p, double &x, double &y) -> uint64_t {
        return p.a < walls.size() && p.b < walls.size()
                   ? sharedWallCentre(walls[p.a], walls[p.b], x, y)
                   : 0;
    };
    if (shared(*pair, cx, cy) == 0) {
        // The worst pair sees no wall together in the slice: the pair that shares most.
        uint64_t most = 0;
        // Each score writes to its own x and y, so only a better pair moves the centre. On a tie
        // the earlier pair stays, and if all score 0 pairIndex is left as it came.
        for (size_t i = 0; i < model.pairs.size(); ++i) {
            double x = 0, y = 0;
            const uint64_t score = shared(model.pairs[i], x, y);
            if (score > most) {
                most = score;
                pairIndex = static_cast<int>(i);
                cx = x;
                cy = y;
            }
        }
        request.cropOfWorst = most == 0;
        request.cropOnWalls = most > 0;
        pair = &model.pairs[static_cast<size_t>(pairIndex)];
    }
    for (size_t i : {pair->a, pair->b}) {
        SectionScan scan = sections.scans[i];
        // Fixes the colour to the place in the full table; by their place in this short list the
        // two scans would get colours 0 and 1 and no longer match the overview.
        scan.colour = static_cast<int>(i);
        request.scans.push_back(scan);
    }
    const double half = kCropSide / 2;
    request.overview = windowOver(cx - half, cy - half, cx + half, cy + half, kCropPixels);
    return request;
}

void titleSections(SectionRequest &request, double originZ, const char *before, const char *after,
                   int epsg) {
    char text[160];
    const std::string pixel = metresText(pixelOf(request.overview));
    snprintf(text, sizeof text, " - slice %.2f m thick at %.2f m - %s a pixel", request.thickness,
             request.sliceZ + originZ, pixel.c_str());
    const int room = request.overview.width - 16;
    if (textWidth((std::string(after) + text).c_str(), 2) > room) // a narrow picture
        snprintf(text, sizeof text, ", %.2f m slice, %s a pixel", request.thickness, pixel.c_str());
    std::string ending = text;
    if (epsg > 0) {
        const std::string named = ending + " - EPSG:" + std::to_string(epsg);
        if (textWidth((std::string(after) + named).c_str(), 2) <= room &&
            textWidth((std::string(before) + named).c_str(), 2) <= room)
            ending = named;
    }
    request.titleBefore = std::string(before) + ending;
    request.titleAfter = std::string(after) + ending;
}

} // namespace report
