#include "report/slice_survey.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "report/bov_stream.h"

namespace report {

const double kSliceThicknesses[10] = {0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0};

void SliceBox::add(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
}

void SliceBox::add(const SliceBox &b) {
    if (b.isEmpty())
        return;
    add(b.minX, b.minY);
    add(b.maxX, b.maxY);
}

namespace {

// The density cells about one scanner: 400 × 400 cells of kDensityCell.
constexpr int kCellsAcross = 400;

// Metre cells of the same square, marked where points lie half a metre
// above the slice; the density cells nest in them.
constexpr int kMetresAcross = static_cast<int>(kCellsAcross * kDensityCell) + 1;
constexpr double kWallCheck = 0.5;

struct DensityGrid {
    double minX = 0, minY = 0;
    int64_t metreX = 0, metreY = 0; // the south-west metre cell of the marks
    std::vector<uint16_t> counts;
    std::vector<uint8_t> above;
    // Whether a count or mark was set since the last reset: a scan without
    // points (a missing file) leaves the grid clear, and the next scan need
    // not clear it again. A survey of thousands of scans is not held up by
    // the grids of scans it cannot read.
    bool touched = true;
    void reset(const Pose &pose) {
        minX = std::floor(pose.x / kDensityCell) * kDensityCell - kCellsAcross / 2 * kDensityCell;
        minY = std::floor(pose.y / kDensityCell) * kDensityCell - kCellsAcross / 2 * kDensityCell;
        metreX = static_cast<int64_t>(std::floor(minX));
        metreY = static_cast<int64_t>(std::floor(minY));
        if (touched) {
            counts.assign(static_cast<size_t>(kCellsAcross) * kCellsAcross, 0);
            above.assign(static_cast<size_t>(kMetresAcross) * kMetresAcross, 0);
        }
        touched = false;
    }
    void markAbove(double x, double y) {
        const double column = std::floor(x) - static_cast<double>(metreX);
        const double row = std::floor(y) - static_cast<double>(metreY);
        if (column >= 0 && column < kMetresAcross && row >= 0 && row < kMetresAcross) {
            above[static_cast<size_t>(row) * kMetresAcross + static_cast<size_t>(column)] = 1;
            touched = true;
        }
    }
    void add(double x, double y) {
        const double column = (x - minX) / kDensityCell, row = (y - minY) / kDensityCell;
        if (!(column >= 0 && column < kCellsAcross && row >= 0 && row < kCellsAcross))
            return; // NaN too
        uint16_t &c = counts[static_cast<size_t>(row) * kCellsAcross + static_cast<size_t>(column)];
        touched = true;
        if (c < UINT16_MAX)
            ++c;
    }
};

// One pose of a scan: its slice points go into the boxes of every
// thickness that holds them, and (with a grid) into the density cells.
struct PoseSurvey {
    Rotation r;
    Pose pose;
    DensityGrid *grid;
};

void surveyChunk(const pointfiles::BovPoint *points, size_t count, double sliceZ,
                 const std::vector<double> &halves, const PoseSurvey &p,
                 std::vector<SliceBox> &boxes) {
    const double *m = p.r.m;
    const double widest = halves.back(), densityHalf = kDensitySlab / 2;
    for (size_t i = 0; i < count; ++i) {
        const double x = points[i].x, y = points[i].y, z = points[i].z;
        const double d = m[6] * x + m[7] * y + m[8] * z + p.pose.z - sliceZ, dz = std::fabs(d);
        const bool isAbove = p.grid && std::fabs(d - kWallCheck) <= densityHalf;
        if (!(dz <= widest) && !(p.grid && dz <= densityHalf) && !isAbove)
            continue;
        const double movedX = m[0] * x + m[1] * y + m[2] * z + p.pose.x;
        const double movedY = m[3] * x + m[4] * y + m[5] * z + p.pose.y;
        if (p.grid && dz <= densityHalf)
            p.grid->add(movedX, movedY);
        if (isAbove)
            p.grid->markAbove(movedX, movedY);
        if (!(dz <= widest) || !(std::fabs(movedX) < 1e12 && std::fabs(movedY) < 1e12))
            continue;
        const size_t k = static_cast<size_t>(std::lower_bound(halves.begin(), halves.end(), dz) -
                                             halves.begin());
        boxes[k].add(movedX, movedY);
    }
}

// The count of the cell that holds the median point, cells ordered by their
// counts: half the points lie in cells at least as full. Sparse clutter
// (leaves, stray returns) fills many cells with few points but holds few
// of the points, so it does not pull the figure down as a median over cells would.
double pointMedian(std::vector<uint16_t> &values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    uint64_t total = 0;
    for (uint16_t v : values)
        total += v;
    uint64_t below = 0;
    for (uint16_t v : values) {
        below += v;
        if (2 * below >= total)
            return v;
    }
    return values.back();
}

// The density cells gathered into the metre cells that also have points above.
std::vector<WallCell> wallCells(const DensityGrid &grid) {
    std::vector<WallCell> walls;
    if (!grid.touched)
        return walls; // every count is 0
    for (int row = 0; row < kCellsAcross; ++row)
        for (int column = 0; column < kCellsAcross; ++column) {
            const uint16_t c = grid.counts[static_cast<size_t>(row) * kCellsAcross + column];
            if (!c)
                continue;
            // A density cell lies wholly in one metre cell: their edges are
            // multiples of kDensityCell.
            const int64_t x =
                static_cast<int64_t>(std::floor(grid.minX + (column + 0.5) * kDensityCell));
            const int64_t y =
                static_cast<int64_t>(std::floor(grid.minY + (row + 0.5) * kDensityCell));
            const size_t mark = static_cast<size_t>(y - grid.metreY) * kMetresAcross +
                                static_cast<size_t>(x - grid.metreX);
            if (!grid.above[mark])
                continue;
            walls.push_back(WallCell{x, y, c});
        }
    std::sort(walls.begin(), walls.end(), [](const WallCell &a, const WallCell &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    // The sixteen density cells of a metre cell come together after sorting.
    std::vector<WallCell> merged;
    for (const WallCell &w : walls) {
        if (!merged.empty() && merged.back().x == w.x && merged.back().y == w.y)
            merged.back().points += w.points;
        else
            merged.push_back(w);
    }
    return merged;
}

} // namespace

uint64_t sharedWallCentre(const std::vector<WallCell> &a, const std::vector<WallCell> &b, double &x,
                          double &y) {
    std::vector<WallCell> shared; // in y, then x order, as both are
    for (size_t i = 0, k = 0; i < a.size() && k < b.size();) {
        const bool aFirst = a[i].y != b[k].y ? a[i].y < b[k].y : a[i].x < b[k].x;
        const bool bFirst = a[i].y != b[k].y ? b[k].y < a[i].y : b[k].x < a[i].x;
        if (aFirst) {
            ++i;
        } else if (bFirst) {
            ++k;
        } else {
            shared.push_back(WallCell{a[i].x, a[i].y, std::min(a[i].points, b[k].points)});
            ++i, ++k;
        }
    }
    auto find = [&](int64_t cx, int64_t cy) -> uint32_t {
        const auto it = std::lower_bound(shared.begin(), shared.end(), WallCell{cx, cy, 0},
                                         [](const WallCell &p, const WallCell &q) {
                                             return p.y != q.y ? p.y < q.y : p.x < q.x;
                                         });
        return it != shared.end() && it->x == cx && it->y == cy ? it->points : 0;
    };
    uint64_t best = 0;
    for (const WallCell &c : shared) {
        uint64_t score = 0;
        for (int64_t dy = -2; dy <= 2; ++dy)
            for (int64_t dx = -2; dx <= 2; ++dx)
                score += find(c.x + dx, c.y + dy);
        if (score > best) {
            best = score;
            x = static_cast<double>(c.x) + 0.5;
            y = static_cast<double>(c.y) + 0.5;
        }
    }
    return best;
}

SliceSurvey surveySlice(const std::vector<SectionScan> &scans, double sliceZ,
                        const std::vector<double> &thicknesses) {
    SliceSurvey survey;
    survey.thicknesses = thicknesses;
    std::sort(survey.thicknesses.begin(), survey.thicknesses.end());
    survey.boxes.resize(survey.thicknesses.size());
    if (survey.thicknesses.empty())
        return survey;
    std::vector<double> halves;
    for (double t : survey.thicknesses)
        halves.push_back(t / 2);
    std::vector<pointfiles::BovPoint> buffer(kChunkRecords);
    DensityGrid grid;
    std::vector<uint16_t> occupied;
    for (const SectionScan &scan : scans) {
        grid.reset(scan.after);
        const PoseSurvey before{poseRotation(scan.before), scan.before, nullptr};
        const PoseSurvey after{poseRotation(scan.after), scan.after, &grid};
        uint64_t records = 0;
        std::string message;
        // A scan that kept its pose puts the same points into the boxes twice.
        const Pose &p = scan.before, &q = scan.after;
        const bool kept = p.roll == q.roll && p.pitch == q.pitch && p.yaw == q.yaw && p.x == q.x &&
                          p.y == q.y && p.z == q.z;
        streamBovFile(scan.bovPath, buffer.data(), records, message,
                      [&](const pointfiles::BovPoint *points, size_t count) {
                          if (!kept)
                              surveyChunk(points, count, sliceZ, halves, before, survey.boxes);
                          surveyChunk(points, count, sliceZ, halves, after, survey.boxes);
                      });
        occupied.clear();
        if (grid.touched)
            for (uint16_t c : grid.counts)
                if (c)
                    occupied.push_back(c);
        survey.walls.push_back(wallCells(grid));
        survey.cells.push_back(static_cast<uint32_t>(occupied.size()));
        survey.cellMedians.push_back(pointMedian(occupied));
    }
    // A point within a thinner slice lies within every thicker one too.
    for (size_t k = 1; k < survey.boxes.size(); ++k)
        survey.boxes[k].add(survey.boxes[k - 1]);
    return survey;
}

double pointsPerColumn(double cellMedian, double thickness, double pixel) {
    return cellMedian * (thickness / kDensitySlab) * (pixel / kDensityCell);
}

double sparsestDensity(const SliceSurvey &survey) {
    double sparsest = -1;
    for (uint32_t minimum : {40u, 1u}) {
        for (size_t i = 0; i < survey.cells.size() && i < survey.cellMedians.size(); ++i)
            if (survey.cells[i] >= minimum && (sparsest < 0 || survey.cellMedians[i] < sparsest))
                sparsest = survey.cellMedians[i];
        if (sparsest >= 0)
            break;
    }
    return sparsest;
}

double densityPixel(double cellMedian, double thickness) {
    if (!(cellMedian > 0) || !(thickness > 0))
        return 0;
    // pointsPerColumn(cellMedian, thickness, pixel) = kWantedPerColumn, solved for the pixel.
    const double wanted = kWantedPerColumn * kDensitySlab * kDensityCell / (cellMedian * thickness);
    return roundPixelSize(std::clamp(wanted, kFinestDensityPixel, kCoarsestDensityPixel));
}

double chooseThickness(const SliceSurvey &survey, double pixel) {
    const std::vector<double> &t = survey.thicknesses;
    if (t.empty())
        return 0.1;
    const double sparsest = sparsestDensity(survey);
    if (sparsest < 0) { // nothing in the slice: the thickness nearest 0.1 m
        double nearest = t[0];
        for (double c : t)
            if (std::fabs(c - 0.1) < std::fabs(nearest - 0.1))
                nearest = c;
        return nearest;
    }
    for (double c : t)
        if (pointsPerColumn(sparsest, c, pixel) >= kWantedPerColumn)
            return c;
    return t.back();
}

double roundPixelSize(double atLeast) {
    if (!(atLeast < 1e15)) // infinite or NaN: no round size fits
        return 1e15;
    const double wanted = std::max(atLeast, 0.001);
    double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (;; power *= 10)
        for (double f : {1.0, 1.25, 2.0, 2.5, 4.0, 5.0, 8.0, 10.0})
            if (f * power >= wanted * (1 - 1e-12))
                return f * power;
}

SectionWindow framedWindow(const SliceBox &box, int maxWidth, int maxHeight, double minPixel) {
    const double spanX = box.maxX - box.minX, spanY = box.maxY - box.minY;
    const double margin = std::max(0.5, 0.03 * std::max(spanX, spanY));
    const double width = spanX + 2 * margin, height = spanY + 2 * margin;
    const double pixel = std::max(
        roundPixelSize(std::max(width / std::max(maxWidth, 1), height / std::max(maxHeight, 1))),
        minPixel);
    SectionWindow w;
    w.width = static_cast<int>(std::ceil(width / pixel - 1e-9));
    w.height = static_cast<int>(std::ceil(height / pixel - 1e-9));
    const double cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
    w.minX = cx - w.width * pixel / 2;
    w.maxX = cx + w.width * pixel / 2;
    w.minY = cy - w.height * pixel / 2;
    w.maxY = cy + w.height * pixel / 2;
    return w;
}

} // namespace report
