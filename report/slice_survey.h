// report/slice_survey.h: a first look at the scans about the slice before
// anything is drawn: where their slice points lie (so that the pictures are
// framed on them) and how densely they cover the walls (so that the slice
// is thick enough to show a wall as a line even on sparse scans).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "report/sections.h"

namespace report {

// The wall density is counted in square cells of this side (metres) over
// the points within kDensitySlab / 2 of the slice's middle.
constexpr double kDensityCell = 0.25;
constexpr double kDensitySlab = 0.4;
// Points a wall should put into each pixel it crosses for its line to be
// unbroken in the overview.
constexpr double kWantedPerColumn = 2.0;

// The density's pixel: the finest at which a wall puts kWantedPerColumn
// points into each pixel column through a slice this thick when the
// thickness is not given (the thickest the report chooses: the page's
// width comes first, and the pixel grows only where no slice would close
// the walls of the sparsest scan at a finer one), kept within
// kFinestDensityPixel and kCoarsestDensityPixel.
constexpr double kDensityThickness = 1.0;
constexpr double kFinestDensityPixel = 0.005, kCoarsestDensityPixel = 0.05;

// The slice thicknesses the report chooses from (metres), thinnest first.
extern const double kSliceThicknesses[10];

struct SliceBox {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool isEmpty() const { return !(minX <= maxX); }
    void add(double x, double y);
    void add(const SliceBox &b);
};

struct SliceSurvey {
    std::vector<double> thicknesses; // ascending, as asked
    // boxes[k]: the points of every scan, as placed and as updated, within
    // thicknesses[k] / 2 of the slice's middle (bounds included).
    std::vector<SliceBox> boxes;
    // Per scan, in the request's order, as updated: the count of the
    // density cell that holds the scan's median point (half its points lie
    // in cells at least as full; 0 when no cell holds any), and how many
    // cells hold points. Cells farther than 50 m from the scanner are not
    // counted.
    std::vector<double> cellMedians;
    std::vector<uint32_t> cells;
    // Per scan, the same cells (within 50 m of the scanner) gathered into
    // metre cells that are walls, ordered by y, then x.
    std::vector<std::vector<WallCell>> walls;
};

// Streams every scan's BOV file once (memory does not grow with the point
// count). A file that cannot be read counts with the points read before the
// failure; renderSections reports it.
SliceSurvey surveySlice(const std::vector<SectionScan> &scans, double sliceZ,
                        const std::vector<double> &thicknesses);

// Where two scans see most of the same walls: the middle of the wall cell
// about which the smaller of their two counts, summed over the cells within
// 2 m, is largest (ties to the first cell in y, then x). Returns that sum
// (0 when they share no wall cell; `x`, `y` are then left as they were).
uint64_t sharedWallCentre(const std::vector<WallCell> &a, const std::vector<WallCell> &b, double &x,
                          double &y);

// The points a wall puts into one pixel column `pixel` metres wide through a
// slice `thickness` thick, for a scan with `cellMedian` points a density cell.
double pointsPerColumn(double cellMedian, double thickness, double pixel);

// The wall density of the sparsest scan: its cellMedians figure, taken
// among the scans with at least 40 density cells (10 m of wall), or among
// all when none has as many; -1 when no scan has a point in the slab.
double sparsestDensity(const SliceSurvey &survey);

// The round pixel size (roundPixelSize) at which a scan of `cellMedian`
// points a density cell puts kWantedPerColumn points into every pixel
// column a wall crosses in a slice `thickness` thick, kept within
// kFinestDensityPixel and kCoarsestDensityPixel; 0 when `cellMedian` or
// `thickness` is not above 0 (nothing to go by).
double densityPixel(double cellMedian, double thickness);

// The thinnest of `survey.thicknesses` at which the sparsest scan's walls
// give kWantedPerColumn points a pixel column at `pixel` metres a pixel, or
// the thickest when none does. The sparsest scan is taken among those with
// at least 40 density cells (10 m of wall), or among all when none has as
// many; a survey without any slice point gets the thickness nearest 0.1 m.
double chooseThickness(const SliceSurvey &survey, double pixel);

// The smallest pixel size of 1, 1.25, 2, 2.5, 4, 5 or 8 times a power of ten
// metres that is at least `atLeast` (and at least 1 mm; 1e15 for anything
// above it, NaN too): scale bars of round lengths then cover whole pixels.
double roundPixelSize(double atLeast);

// A window over `box` grown by 3 % of its longer side (at least 0.5 m) on
// every side, at the round pixel size that fits it into `maxWidth` ×
// `maxHeight` pixels, or at `minPixel` when that is coarser, about the
// box's centre.
SectionWindow framedWindow(const SliceBox &box, int maxWidth, int maxHeight, double minPixel = 0);

} // namespace report
