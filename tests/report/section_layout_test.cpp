// How the report lays out its sections: the slice thick enough for the
// sparsest scan's walls, the overview framed on the slice points, a scale
// bar whose pixels are its length over the pixel size, and the crop where
// two scans share most walls.
#include "report/section_layout.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "pointfiles/bov.h"
#include "report/page.h"
#include "report/section_key.h"
#include "report/slice_survey.h"
#include "tests/support/run_program.h"

using namespace report;
using pointfiles::BovPoint;

namespace {

void writeBov(const fs::path &path, const std::vector<BovPoint> &points) {
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_TRUE(pointfiles::writeBovRecords(out, points.data(), points.size()));
    ASSERT_EQ(fclose(out), 0);
}

// A vertical wall from (x0, y0) to (x1, y1), z from 0 to 3, its points
// `along` metres apart along it and `up` metres apart in height, stored in
// the frame of a scanner at the origin with no turn.
void addWall(std::vector<BovPoint> &points, double x0, double y0, double x1, double y1,
             double along, double up) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    const int n = static_cast<int>(length / along), m = static_cast<int>(3 / up);
    for (int i = 0; i <= n; ++i)
        for (int k = 0; k <= m; ++k) {
            const double f = static_cast<double>(i) / n;
            points.push_back(BovPoint{static_cast<float>(x0 + f * (x1 - x0)),
                                      static_cast<float>(y0 + f * (y1 - y0)),
                                      static_cast<float>(k * up), 0});
        }
}

} // namespace

TEST(ScaleBar, ARoundLengthOverWholePixels) {
    struct Case {
        double pixel;
        int maxPixels;
        double metres;
        int pixels;
    } cases[] = {
        {0.01, 140, 1, 100},   // the crop: 1 cm a pixel
        {0.025, 287, 5, 200},  // 2.5 cm
        {0.2, 232, 20, 100},   // 20 cm: 50 m would take 250 pixels
        {0.0125, 287, 2, 160}, // 1.25 cm
        {0.08, 287, 20, 250},  // 8 cm
        {0.04, 300, 10, 250},  // 4 cm
        {0.037, 300, 10, 270}, // no round length is whole: the nearest pixel
        {1e-6, 100, 0, 0},     // finer than the shortest length tried
    };
    for (const Case &c : cases) {
        const ScaleBar bar = scaleBarFor(c.pixel, c.maxPixels);
        EXPECT_DOUBLE_EQ(bar.metres, c.metres) << c.pixel;
        EXPECT_EQ(bar.pixels, c.pixels) << c.pixel;
    }
}

TEST(RoundPixelSize, TheSmallestRoundSizeThatFits) {
    const double cases[][2] = {{0.011, 0.0125}, {0.02, 0.02}, {0.021, 0.025}, {0.17, 0.2},
                               {0.41, 0.5},     {0.9, 1.0},   {3.0, 4.0},     {0.0001, 0.001}};
    for (const auto &c : cases)
        EXPECT_NEAR(roundPixelSize(c[0]), c[1], 1e-12) << c[0];
}

struct SectionLayout : ScratchTest {};

// The bar drawn into the band of the picture covers exactly its length over
// the pixel size, and the overview holds the title the page states.
TEST_F(SectionLayout, TheBandsScaleBarCoversItsLengthOverThePixelSize) {
    std::vector<BovPoint> points;
    addWall(points, 0, -3, 0, 3, 0.01, 0.05);
    writeBov(dir / "a.bov", points);
    for (const double pixel : {0.01, 0.025, 0.04}) {
        SectionRequest request;
        request.scans = {{1, (dir / "a.bov").string(), Pose{}, Pose{}}};
        request.sliceZ = 1.5;
        request.thickness = 0.2;
        SliceBox box;
        box.add(-5, -5);
        box.add(5, 5);
        request.overview = framedWindow(box, static_cast<int>(std::ceil(11 / pixel)), 2000);
        ASSERT_NEAR((request.overview.maxX - request.overview.minX) / request.overview.width, pixel,
                    1e-12);
        titleSections(request, 100, "As placed", "After");
        const SectionResult result = renderSections(request, dir.string());
        ASSERT_TRUE(result.written) << result.message;
        RgbImage image;
        std::string message;
        ASSERT_TRUE(readPngFile((dir / "section_after.png").string(), image, message)) << message;
        ASSERT_GT(image.height, request.overview.height) << "the band is below the window";
        const ScaleBar bar = scaleBarFor(pixel, std::min(300, image.width / 4));
        ASSERT_GT(bar.pixels, 0);
        EXPECT_NEAR(bar.metres / pixel, bar.pixels, 1e-9) << pixel;
        // The longest run of black along any row of the band is the bar.
        int longest = 0;
        for (int row = request.overview.height; row < image.height; ++row) {
            int run = 0;
            for (int column = 0; column < image.width; ++column) {
                const uint8_t *p =
                    &image.rgb[(static_cast<size_t>(row) * image.width + column) * 3];
                run = p[0] == 0 && p[1] == 0 && p[2] == 0 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_EQ(longest, bar.pixels) << pixel;
        EXPECT_NE(request.titleAfter.find("0.20 m"), std::string::npos) << request.titleAfter;
    }
}

// Slice points of either pose lie inside the frame with a margin; points
// outside the slice, however far, do not widen it.
TEST_F(SectionLayout, TheOverviewIsFramedOnTheSlicePointsOfBothPoses) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(-12, 12), height(0, 3);
    std::vector<BovPoint> points;
    for (int i = 0; i < 20000; ++i)
        points.push_back(BovPoint{static_cast<float>(spread(random)),
                                  static_cast<float>(0.5 * spread(random)),
                                  static_cast<float>(height(random)), 0});
    points.push_back(BovPoint{400, 300, 2.9f, 0}); // far, above every slice
    writeBov(dir / "a.bov", points);
    Pose placed, updated;
    placed.x = 500;
    placed.y = -20;
    updated = placed;
    updated.yaw = 0.5;
    updated.x += 3;
    const std::vector<SectionScan> scans = {{1, (dir / "a.bov").string(), placed, updated}};
    const double sliceZ = 1.5;
    const SliceSurvey survey = surveySlice(scans, sliceZ, {0.1, 0.4});
    ASSERT_EQ(survey.boxes.size(), 2u);
    const SectionWindow w = framedWindow(survey.boxes[1], kOverviewMaxWidth, kOverviewMaxHeight);
    const double pixel = (w.maxX - w.minX) / w.width;
    EXPECT_NEAR((w.maxY - w.minY) / w.height, pixel, 1e-12) << "square pixels";
    EXPECT_LE(w.width, kOverviewMaxWidth);
    EXPECT_LE(w.height, kOverviewMaxHeight);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const Pose &pose : {placed, updated}) {
        const Rotation r = poseRotation(pose);
        for (const BovPoint &p : points) {
            const Point3 q = movePoint(r, pose, p.x, p.y, p.z);
            if (std::fabs(q.z - sliceZ) > 0.2)
                continue;
            minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
        }
    }
    const double margin = 0.03 * std::max(maxX - minX, maxY - minY);
    EXPECT_LE(w.minX, minX - margin + 1e-9);
    EXPECT_GE(w.maxX, maxX + margin - 1e-9);
    EXPECT_LE(w.minY, minY - margin + 1e-9);
    EXPECT_GE(w.maxY, maxY + margin - 1e-9);
    // Not much more: the round pixel size is at most 1.6 times the one needed.
    EXPECT_LT(w.maxX - w.minX, 1.6 * (maxX - minX + 2 * margin) + 2 * pixel);
    EXPECT_LT(survey.boxes[0].maxX - survey.boxes[0].minX, maxX - minX + 1e-6);
}

// The overview is as wide as the page's column allows: at the finest round
// pixel size whose frame fits the column's width and twice its height,
// unless the sparsest scan's walls need a coarser one. A survey long from
// south to north (the 8 m by 23 m of a plot between hedges) gets the width
// the old square frame of 1150 pixels kept from it.
TEST_F(SectionLayout, TheOverviewTakesThePagesWidthAtTheDensitysPixel) {
    struct Case {
        const char *what;
        double east, north; // the room's walls
        double along, up;   // their point spacing
        double pixel;       // the overview's
        bool densityBound;  // the density, not the page, chose it
    } cases[] = {
        {"dense, wide: the page's width decides", 40, 10, 0.01, 0.05, 0.04, false},
        {"dense, long north to south: the height", 8.4, 23, 0.01, 0.05, 0.01, false},
        {"dense, small: the page still decides", 6, 4, 0.01, 0.05, 0.008, false},
        {"sparse, small: the page's 1.25 cm", 12, 12, 0.05, 0.1, 0.0125, false},
        {"sparser, small: the walls need 5 cm", 10, 10, 0.125, 0.2, 0.05, true},
        {"sparse, large: the page's is coarser", 120, 60, 0.05, 0.1, 0.125, false},
    };
    for (const Case &c : cases) {
        std::vector<BovPoint> points;
        addWall(points, 0, 0, c.east, 0, c.along, c.up);
        addWall(points, c.east, 0, c.east, c.north, c.along, c.up);
        addWall(points, c.east, c.north, 0, c.north, c.along, c.up);
        addWall(points, 0, c.north, 0, 0, c.along, c.up);
        SurveyModel model;
        ScanEntry scan;
        scan.PID = 1;
        scan.bovPath = (dir / "a.bov").string();
        scan.after.x = scan.before.x = c.east / 2; // the density is counted about the scanner
        scan.after.y = scan.before.y = c.north / 2;
        // The points are in the scanner's frame: move them back to the room.
        std::vector<BovPoint> local = points;
        for (BovPoint &p : local) {
            p.x -= static_cast<float>(c.east / 2);
            p.y -= static_cast<float>(c.north / 2);
        }
        writeBov(dir / "a.bov", local);
        model.scans = {scan};
        const SectionRequest request = sectionRequest(model, 1.525, 0, true);
        const SectionWindow &w = request.overview;
        const double pixel = (w.maxX - w.minX) / w.width;
        EXPECT_NEAR(pixel, c.pixel, 1e-12) << c.what;
        EXPECT_LE(w.width, kPageWidth) << c.what;
        EXPECT_LE(w.height, 2 * kPageWidth) << c.what;
        EXPECT_EQ(request.densityPixel >= pixel * (1 - 1e-9), c.densityBound) << c.what;
        if (!c.densityBound) {
            // At the next finer round size the frame would leave the page.
            double next = 0; // the largest round size finer than the pixel
            for (double power : {0.1 * pixel, pixel})
                for (double f : {1.0, 1.25, 2.0, 2.5, 4.0, 5.0, 8.0}) {
                    const double size =
                        roundPixelSize(f * std::pow(10, std::floor(std::log10(power))));
                    if (size < pixel * (1 - 1e-9))
                        next = std::max(next, size);
                }
            const double spanX = w.width * pixel, spanY = w.height * pixel;
            EXPECT_TRUE(spanX / next > kPageWidth || spanY / next > 2 * kPageWidth ||
                        next < request.densityPixel)
                << c.what << ": " << next << " would fit too";
        }
        // The thickness chosen at that pixel still gives the sparsest walls
        // their two points a pixel column.
        EXPECT_GE(request.wallPointsPerPixel, kWantedPerColumn * 0.9) << c.what;
    }
    // The page's column is that wide.
    SurveyModel model;
    model.files.database = "s.csv";
    std::string head;
    pageHead(head, model);
    EXPECT_NE(head.find("max-width: " + std::to_string(kPageWidth) + "px"), std::string::npos);
}

// The density's pixel: the round size at which a wall of the sparsest scan
// puts two points into every pixel column of the slice, within 5 mm and
// 5 cm (pointsPerColumn = median × thickness / 0.4 m × pixel / 0.25 m).
TEST(DensityPixel, TheRoundSizeAtWhichTheWallsAreUnbroken) {
    struct Case {
        double median, thickness, pixel;
    } cases[] = {
        {200, 0.2, 0.005},  // 1 cm by 5 cm walls: exactly 5 mm
        {100, 0.2, 0.01},   // exactly 1 cm
        {60, 0.2, 0.02},    // 1.67 cm: the next round size
        {40, 0.2, 0.025},   // exactly 2.5 cm
        {40, 0.1, 0.05},    // a thinner slice needs a coarser pixel
        {10, 0.2, 0.05},    // 10 cm wanted: at most 5 cm (a thicker slice does better)
        {2000, 0.2, 0.005}, // 0.5 mm wanted: at least 5 mm
        {0, 0.2, 0},        // no wall: nothing to go by
        {100, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(densityPixel(c.median, c.thickness), c.pixel, 1e-12)
            << c.median << " " << c.thickness;
}

// The density of a wall is counted per 25 cm cell over the 40 cm slab:
// a wall of 1 cm by 5 cm spacing gives 25 × 8 points a cell (the slab's
// ends between two layers).
TEST_F(SectionLayout, AWallsDensityIsCountedPerCell) {
    struct Case {
        double along, up;
        double median; // points in a cell crossed by the wall
    } cases[] = {{0.01, 0.05, 200}, {0.05, 0.1, 20}, {0.125, 0.2, 4}};
    for (const Case &c : cases) {
        std::vector<BovPoint> points;
        addWall(points, 3.0625, -10.0625, 3.0625, 9.9375, c.along, c.up); // along cell middles
        writeBov(dir / "a.bov", points);
        const SliceSurvey survey =
            surveySlice({{1, (dir / "a.bov").string(), Pose{}, Pose{}}}, 1.525, {0.1});
        ASSERT_EQ(survey.cellMedians.size(), 1u);
        EXPECT_NEAR(survey.cellMedians[0], c.median, 0.1 * c.median) << c.along << " " << c.up;
        EXPECT_NEAR(survey.cells[0], 80u, 2u) << "20 m of wall in 25 cm cells";
    }
    // Stray points, one a cell in three times as many cells as the wall
    // crosses, hold few of the points: the wall's count still stands.
    std::vector<BovPoint> points;
    addWall(points, 3.0625, -10.0625, 3.0625, 9.9375, 0.01, 0.05);
    for (int i = 0; i < 240; ++i)
        points.push_back(BovPoint{static_cast<float>(-20 + 0.5 * (i % 40)),
                                  static_cast<float>(-20 + 0.5 * (i / 40)), 1.5f, 0});
    writeBov(dir / "a.bov", points);
    const SliceSurvey survey =
        surveySlice({{1, (dir / "a.bov").string(), Pose{}, Pose{}}}, 1.525, {0.1});
    EXPECT_NEAR(survey.cellMedians[0], 200, 20);
    EXPECT_NEAR(survey.cells[0], 320u, 2u);
}

// The thinnest slice at which the sparsest scan (with 10 m of wall or more)
// puts two points into each pixel a wall crosses.
TEST(ChooseThickness, FromTheSparsestScansWallDensity) {
    struct Case {
        const char *what;
        std::vector<double> medians;
        std::vector<uint32_t> cells;
        double pixel;
        double thickness;
    } cases[] = {
        {"dense: the thinnest", {400, 300}, {200, 200}, 0.02, 0.05},
        {"1 cm by 5 cm walls at 2 cm pixels", {200}, {100}, 0.02, 0.05},
        {"sparse at 2.5 cm pixels", {10}, {100}, 0.025, 0.8},
        {"sparse at 20 cm pixels", {10}, {100}, 0.2, 0.1},
        {"the sparsest scan decides", {400, 20, 300}, {100, 100, 100}, 0.05, 0.2},
        {"a scan with little wall does not", {400, 2, 300}, {100, 10, 100}, 0.05, 0.05},
        {"all with little wall: the sparsest", {40, 20}, {10, 10}, 0.05, 0.2},
        {"too sparse for any: the thickest", {1}, {100}, 0.02, 1.0},
        {"nothing in the slice", {0, 0}, {0, 0}, 0.02, 0.1},
    };
    for (const Case &c : cases) {
        SliceSurvey survey;
        survey.thicknesses.assign(std::begin(kSliceThicknesses), std::end(kSliceThicknesses));
        survey.cellMedians = c.medians;
        survey.cells = c.cells;
        EXPECT_DOUBLE_EQ(chooseThickness(survey, c.pixel), c.thickness) << c.what;
    }
}

// Scan 1 sees walls A and B, scan 2 walls B and C: the crop goes to B. A
// patch of ground the slice cuts, which both see, is not taken for a wall.
TEST_F(SectionLayout, TheCropGoesWhereBothScansSeeTheSameWall) {
    std::vector<BovPoint> first, second;
    addWall(first, -20, 0, -20, 6, 0.01, 0.05); // A
    addWall(first, 10, 4, 13, 4, 0.01, 0.05);   // B
    addWall(second, 10, 4, 13, 4, 0.02, 0.05);  // B, sparser
    addWall(second, 30, -9, 30, 9, 0.01, 0.05); // C
    for (int i = 0; i < 4000; ++i) {            // ground at the slice's height, 2 m by 2 m
        const BovPoint g{static_cast<float>(-5 + 0.03 * (i % 66)),
                         static_cast<float>(-5 + 0.03 * (i / 66)), 1.5f, 0};
        first.push_back(g);
        second.push_back(g);
    }
    writeBov(dir / "first.bov", first);
    writeBov(dir / "second.bov", second);
    Pose placed; // as placed the second scan is off by 2 m: only its pose as updated counts
    placed.x = 2;
    const SliceSurvey survey = surveySlice({{1, (dir / "first.bov").string(), Pose{}, Pose{}},
                                            {2, (dir / "second.bov").string(), placed, Pose{}}},
                                           1.525, {0.2});
    ASSERT_EQ(survey.walls.size(), 2u);
    double x = 0, y = 0;
    // All of wall B within 2 m of the best cell, counted with the sparser
    // scan's points: 151 columns of 8 layers in the slab.
    EXPECT_EQ(sharedWallCentre(survey.walls[0], survey.walls[1], x, y), 151u * 8);
    EXPECT_GE(x, 10);
    EXPECT_LE(x, 13);
    EXPECT_DOUBLE_EQ(y, 4.5);
    for (const WallCell &c : survey.walls[0])
        EXPECT_FALSE(c.x >= -6 && c.x < -2 && c.y >= -6 && c.y < -2) << "ground is no wall";
    x = y = -1;
    EXPECT_EQ(sharedWallCentre(survey.walls[0], {}, x, y), 0u) << "nothing shared";
    EXPECT_EQ(x, -1) << "left as it was";
}

// The worst pair (scans 1 and 2) sees no wall together: the crop goes to
// the pair that shares most (scans 2 and 3), and says so.
TEST(CropRequest, ThePairThatSharesMostStandsInForAWorstPairThatSharesNone) {
    SurveyModel model;
    model.scans.resize(3);
    for (size_t i = 0; i < 3; ++i) {
        model.scans[i].PID = static_cast<int>(i) + 1;
        model.scans[i].after.x = 10.0 * static_cast<double>(i);
    }
    PairEntry worst, other, third;
    worst.a = 0, worst.b = 1;
    other.a = 1, other.b = 2;
    third.a = 0, third.b = 2;
    model.pairs = {worst, other, third};
    SectionRequest sections;
    sections.scans.resize(3);
    sections.wallPointsPerPixel = 3;
    sections.overview = SectionWindow{0, 0, 100, 100, 1000, 1000};
    sections.walls = {{{-3, 0, 50}, {4, 0, 50}},
                      {{30, 6, 80}, {31, 6, 80}},
                      {{4, 0, 10}, {30, 6, 60}, {31, 6, 70}}};
    int pair = 0;
    const SectionRequest crop = cropRequest(model, sections, pair);
    EXPECT_EQ(pair, 1);
    EXPECT_FALSE(crop.cropOfWorst);
    EXPECT_TRUE(crop.cropOnWalls);
    ASSERT_EQ(crop.scans.size(), 2u);
    EXPECT_EQ(crop.scans[0].colour, 1) << "each scan keeps its colour";
    EXPECT_EQ(crop.scans[1].colour, 2);
    EXPECT_NEAR(0.5 * (crop.overview.minX + crop.overview.maxX), 30.5, 1e-9);
    EXPECT_NEAR(0.5 * (crop.overview.minY + crop.overview.maxY), 6.5, 1e-9);
    EXPECT_NEAR((crop.overview.maxX - crop.overview.minX) / crop.overview.width, 0.01, 1e-12);

    // Without any wall shared, the worst pair's middle.
    std::vector<std::vector<WallCell>> walls = sections.walls;
    sections.walls = {{}, {}, {}};
    pair = 0;
    const SectionRequest middle = cropRequest(model, sections, pair);
    EXPECT_EQ(pair, 0);
    EXPECT_TRUE(middle.cropOfWorst);
    EXPECT_FALSE(middle.cropOnWalls);
    EXPECT_NEAR(0.5 * (middle.overview.minX + middle.overview.maxX), 5, 1e-9);
    sections.walls = walls;

    // With walls shared, the worst pair keeps the crop.
    sections.walls[1].insert(sections.walls[1].begin(), WallCell{4, 0, 5}); // in y, then x order
    pair = 0;
    EXPECT_TRUE(cropRequest(model, sections, pair).cropOfWorst);
    EXPECT_EQ(pair, 0);
}

// Records that are no numbers, or numbers far beyond any survey, never
// reach the frame; the survey's own points still do.
TEST_F(SectionLayout, NotANumberAndFarOutRecordsStayOutOfTheFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    writeBov(dir / "a.bov", {{nan, 0, 1.5f, 0},
                             {0, nan, 1.5f, 0},
                             {0, 0, nan, 0},
                             {inf, 0, 1.5f, 0},
                             {0, -inf, 1.5f, 0},
                             {3e38f, 0, 1.5f, 0},
                             {1, 2, 1.5f, 0},
                             {-1, -2, 1.5f, 0}});
    const SliceSurvey survey =
        surveySlice({{1, (dir / "a.bov").string(), Pose{}, Pose{}}}, 1.5, {0.1});
    ASSERT_FALSE(survey.boxes[0].isEmpty());
    EXPECT_EQ(survey.boxes[0].minX, -1);
    EXPECT_EQ(survey.boxes[0].maxX, 1);
    EXPECT_EQ(survey.boxes[0].minY, -2);
    EXPECT_EQ(survey.boxes[0].maxY, 2);
    EXPECT_EQ(roundPixelSize(std::nan("")), 1e15);
}

// The key wraps over at most four lines below the scale bar and the title,
// however many scans there are: the band never swamps the picture.
TEST(SectionKey, TheKeyWrapsOverFourLinesAtMost) {
    auto heightFor = [](int scans, int width) {
        SectionKey key;
        key.title = "After registration";
        key.pixel = 0.02;
        for (int i = 0; i < scans; ++i)
            key.entries.push_back(KeyEntry{i + 1, scanColour(static_cast<size_t>(i))});
        return keyHeight(key, width);
    };
    const int one = heightFor(2, 1150);
    EXPECT_EQ(heightFor(4, 1150), one) << "a few swatches share the scale bar's line";
    EXPECT_GT(heightFor(40, 1150), one);
    EXPECT_EQ(heightFor(300, 1150), heightFor(100, 1150)) << "the rest is named by count";
    EXPECT_LT(heightFor(300, 560), 200) << "the crop's band too";
}

// A picture wide enough ends its title naming the coordinate system; a narrow
// one keeps its title as without.
TEST(SectionTitles, NameTheCoordinateSystemWhereItFits) {
    const struct {
        int width, epsg;
        bool named;
    } cases[] = {{1200, 25832, true}, {1200, 0, false}, {160, 25832, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        SectionRequest request, plain;
        request.sliceZ = plain.sliceZ = 1.5;
        request.thickness = plain.thickness = 0.2;
        SliceBox box;
        box.add(-5, -5);
        box.add(5, 5);
        request.overview = plain.overview = framedWindow(box, c.width, 2000);
        titleSections(request, 100, "As placed", "After", c.epsg);
        titleSections(plain, 100, "As placed", "After");
        if (c.named) {
            EXPECT_EQ(request.titleAfter, plain.titleAfter + " - EPSG:25832");
            EXPECT_EQ(request.titleBefore, plain.titleBefore + " - EPSG:25832");
        } else {
            EXPECT_EQ(request.titleAfter, plain.titleAfter);
        }
    }
}
