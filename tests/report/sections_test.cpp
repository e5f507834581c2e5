// Sections of the scans: a wall seen from two scanners is one line where the
// poses are right and two where one is off; points land on the pixel the
// mapping says; files that cannot be read are reported and skipped.
#include "report/sections.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"

using namespace report;
using pointfiles::BovPoint;

namespace {

constexpr double kPi = 3.14159265358979323846;

void writeBov(const fs::path &path, const std::vector<BovPoint> &points) {
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_TRUE(pointfiles::writeBovRecords(out, points.data(), points.size()));
    ASSERT_EQ(fclose(out), 0);
}

RgbImage readPicture(const fs::path &path) {
    RgbImage image;
    std::string message;
    EXPECT_TRUE(readPngFile(path.string(), image, message)) << message;
    return image;
}

bool sameColour(const uint8_t *p, Rgb c) { return p[0] == c.r && p[1] == c.g && p[2] == c.b; }

const uint8_t *pixel(const RgbImage &image, int column, int row) {
    return &image.rgb[(static_cast<size_t>(row) * image.width + column) * 3];
}

// The pixels that are not white, as (column, row).
std::vector<std::pair<int, int>> drawnPixels(const RgbImage &image) {
    std::vector<std::pair<int, int>> drawn;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column)
            if (!sameColour(pixel(image, column, row), Rgb{255, 255, 255}))
                drawn.emplace_back(column, row);
    return drawn;
}

// The runs of columns, first to last, holding a drawn pixel in any of the
// rows firstRow..lastRow.
std::vector<std::pair<int, int>> runsAcross(const RgbImage &image, int firstRow, int lastRow) {
    std::vector<std::pair<int, int>> runs;
    bool inRun = false;
    for (int column = 0; column < image.width; ++column) {
        bool drawn = false;
        for (int row = firstRow; row <= lastRow; ++row)
            drawn = drawn || !sameColour(pixel(image, column, row), Rgb{255, 255, 255});
        if (drawn && !inRun)
            runs.emplace_back(column, column);
        if (drawn)
            runs.back().second = column;
        inRun = drawn;
    }
    return runs;
}

// Whether every drawn pixel of the columns first..last in `row` has one of `colours`.
bool onlyColoursIn(const RgbImage &image, int row, std::pair<int, int> columns,
                   const std::vector<Rgb> &colours) {
    for (int column = columns.first; column <= columns.second; ++column) {
        const uint8_t *p = pixel(image, column, row);
        bool known = sameColour(p, Rgb{255, 255, 255});
        for (const Rgb &c : colours)
            known = known || sameColour(p, c);
        if (!known)
            return false;
    }
    return true;
}

// The row of `image` (of `window`) that holds survey y.
int rowOf(const SectionWindow &window, double y) {
    return static_cast<int>(
        std::floor((window.maxY - y) * window.height / (window.maxY - window.minY)));
}

// The wall x = 10 m, y from -5 to 5, z from 0 to 3, as the scanner at
// `pose` stores it: each survey point p becomes Rᵀ(p - origin).
std::vector<BovPoint> wallSeenFrom(const Pose &pose) {
    const Rotation r = poseRotation(pose);
    std::vector<BovPoint> points;
    for (int j = 0; j <= 1000; ++j)
        for (int k = 0; k <= 150; ++k) {
            const double d[3] = {10 - pose.x, -5 + 0.01 * j - pose.y, 0.02 * k - pose.z};
            double s[3];
            for (int c = 0; c < 3; ++c)
                s[c] = r.m[c] * d[0] + r.m[3 + c] * d[1] + r.m[6 + c] * d[2];
            points.push_back(BovPoint{static_cast<float>(s[0]), static_cast<float>(s[1]),
                                      static_cast<float>(s[2]), 0});
        }
    return points;
}

} // namespace

struct Sections : ScratchTest {};

TEST_F(Sections, AWallIsOneLineWithTheTruePosesAndTwoWithAYawAndShiftError) {
    const Pose first{0.0, 0.0, 0.3, 0.0, 0.0, 1.5};
    const Pose second{0.01, -0.02, -1.2, 3.0, -4.0, 1.2};
    writeBov(dir / "first.bov", wallSeenFrom(first));
    writeBov(dir / "second.bov", wallSeenFrom(second));
    Pose placedSecond = second;
    placedSecond.yaw += 0.5 * kPi / 180; // about 8 cm of x along the wall
    placedSecond.x += 0.3;               // 7.5 overview pixels

    SectionRequest request;
    request.scans = {{1, (dir / "first.bov").string(), first, first},
                     {2, (dir / "second.bov").string(), placedSecond, second}};
    request.sliceZ = 1.5;
    request.thickness = 0.1;
    request.overview = windowOver(-2, -8, 14, 8, 400); // 4 cm pixels: the wall near column 300
    request.hasCrop = true;
    request.crop = windowOver(9.6, -0.6, 10.8, 0.6, 300); // 4 mm pixels
    const SectionResult result = renderSections(request, dir.string());
    ASSERT_TRUE(result.written) << result.message;
    ASSERT_EQ(result.scans.size(), 2u);
    for (const SectionScanResult &s : result.scans) {
        EXPECT_TRUE(s.read) << s.message;
        EXPECT_EQ(s.points, 1001u * 151u);
        EXPECT_GT(s.sliceAfter, 3000u) << "at least three layers of the wall in the slice";
    }
    EXPECT_EQ(result.scans[0].sliceBefore, result.scans[0].sliceAfter);

    const Rgb colour1 = scanColour(0), colour2 = scanColour(1);
    const RgbImage before = readPicture(dir / "section_before.png");
    const RgbImage after = readPicture(dir / "section_after.png");
    ASSERT_EQ(before.width, 400);
    ASSERT_EQ(after.height, 400);
    // Every row across the wall, its ends left out.
    for (int row = rowOf(request.overview, 4.5); row <= rowOf(request.overview, -4.5); ++row) {
        const auto line = runsAcross(after, row, row);
        ASSERT_EQ(line.size(), 1u) << "row " << row;
        EXPECT_GE(line[0].first, 298) << "row " << row; // x = 10 m is column 300
        EXPECT_LE(line[0].second, 301) << "row " << row;
        EXPECT_TRUE(onlyColoursIn(after, row, line[0], {colour1, colour2})) << "row " << row;

        const auto lines = runsAcross(before, row, row);
        ASSERT_EQ(lines.size(), 2u) << "row " << row;
        EXPECT_GE(lines[1].first - lines[0].second, 4) << "row " << row;
        EXPECT_TRUE(onlyColoursIn(before, row, lines[0], {colour1})) << "row " << row;
        EXPECT_TRUE(onlyColoursIn(before, row, lines[1], {colour2})) << "row " << row;
    }
    // Scan 2 is drawn over scan 1, so its colour shows on the line after.
    size_t secondOnLine = 0;
    for (const auto &p : drawnPixels(after))
        secondOnLine += sameColour(pixel(after, p.first, p.second), colour2);
    EXPECT_GT(secondOnLine, 200u);

    // The crop's pixels are ten times finer: the gap between the lines too.
    const RgbImage cropBefore = readPicture(dir / "crop_before.png");
    const RgbImage cropAfter = readPicture(dir / "crop_after.png");
    const int overviewRow = rowOf(request.overview, 0);
    const auto wide = runsAcross(before, overviewRow, overviewRow);
    ASSERT_EQ(wide.size(), 2u);
    for (double y = -0.5; y < 0.5; y += 0.1) { // bands of 0.1 m: wall points are 1 cm apart
        const int top = rowOf(request.crop, y + 0.1), bottom = rowOf(request.crop, y);
        const auto fine = runsAcross(cropBefore, top, bottom);
        ASSERT_EQ(fine.size(), 2u) << "y " << y;
        EXPECT_GE(fine[1].first - fine[0].first, 5 * (wide[1].first - wide[0].first)) << "y " << y;
        EXPECT_EQ(runsAcross(cropAfter, top, bottom).size(), 1u) << "y " << y;
    }
}

TEST_F(Sections, PointsLandOnTheirPixelAsPlacedAndAsUpdated) {
    // A 10 m box of 1 m pixels; as updated the scan is turned 90° left and
    // stands at (10, 0, -0.3): a stored (x, y, z) moves to (10 - y, x, z - 0.3).
    const std::vector<BovPoint> points = {
        {0.5f, 9.5f, 0, 0},      // before: top left, north up
        {9.5f, 0.5f, 0, 0},      // before: bottom right
        {2.0f, 7.0f, 0, 0},      // before: column 2, row 3, on pixel edges
        {10.0f, 5.0f, 0, 0},     // before: on maxX, just outside
        {-0.01f, 5.0f, 0, 0},    // before: west of the window
        {5.0f, 10.0f, 0, 0},     // before: on maxY, row 0
        {5.0f, 0.0f, 0, 0},      // before: on minY, just outside
        {5.0f, 5.0f, 0.24f, 0},  // both: in the slice; after moved onto (5, 5) too
        {1.5f, 2.5f, 0.3f, 0},   // after only: (7.5, 1.5)
        {6.5f, 8.5f, 0.5f, 0},   // after only: (1.5, 6.5)
        {5.5f, 4.5f, -0.24f, 0}, // before only
        {5.0f, 5.0f, 0.26f, 0},  // after only: (5, 5)
    };
    writeBov(dir / "scan.bov", points);
    SectionRequest request;
    Pose updated;
    updated.yaw = kPi / 2;
    updated.x = 10;
    updated.z = -0.3;
    request.scans = {{7, (dir / "scan.bov").string(), Pose{}, updated}};
    request.sliceZ = 0;
    request.thickness = 0.5;
    request.overview = SectionWindow{0, 0, 10, 10, 10, 10};
    const SectionResult result = renderSections(request, dir.string());
    ASSERT_TRUE(result.written) << result.message;
    EXPECT_EQ(result.scans[0].PID, 7);
    EXPECT_EQ(result.scans[0].points, points.size());
    EXPECT_EQ(result.scans[0].sliceBefore, 9u) << "outside the window still counts";
    EXPECT_EQ(result.scans[0].sliceAfter, 4u);
    using Pixels = std::vector<std::pair<int, int>>;
    EXPECT_EQ(drawnPixels(readPicture(dir / "section_before.png")),
              (Pixels{{0, 0}, {5, 0}, {2, 3}, {5, 5}, {9, 9}}));
    EXPECT_EQ(drawnPixels(readPicture(dir / "section_after.png")),
              (Pixels{{1, 3}, {5, 5}, {7, 8}}));
    EXPECT_FALSE(fs::exists(dir / "crop_before.png")) << "no crop asked for";
}

TEST_F(Sections, EveryChunkOfAFileIsRead) {
    // Only the last record lies in the slice; a reader that stops early or
    // drops the last short chunk misses it.
    struct Case {
        size_t records;
        size_t extraBytes; // a torn last record, ignored
    } cases[] = {{0, 0}, {1, 0}, {65536, 0}, {65537, 0}, {2 * 65536 + 3, 7}, {65536, 15}};
    for (const Case &c : cases) {
        std::vector<BovPoint> points(c.records, BovPoint{1, 1, 50, 0});
        if (!points.empty())
            points.back() = BovPoint{2.5f, 0.5f, 0, 0};
        writeBov(dir / "scan.bov", points);
        {
            FILE *out = fopen((dir / "scan.bov").c_str(), "ab");
            ASSERT_NE(out, nullptr);
            const char torn[16] = {};
            fwrite(torn, 1, c.extraBytes, out);
            fclose(out);
        }
        SectionRequest request;
        request.scans = {{1, (dir / "scan.bov").string(), Pose{}, Pose{}}};
        request.overview = SectionWindow{0, 0, 4, 4, 4, 4};
        const SectionResult result = renderSections(request, dir.string());
        ASSERT_TRUE(result.written) << result.message;
        const SectionScanResult &s = result.scans[0];
        EXPECT_TRUE(s.read) << c.records << ": " << s.message;
        EXPECT_EQ(s.points, c.records);
        EXPECT_EQ(s.sliceBefore, c.records ? 1u : 0u) << c.records;
        const auto drawn = drawnPixels(readPicture(dir / "section_after.png"));
        EXPECT_EQ(drawn.size(), c.records ? 1u : 0u) << c.records;
        if (c.records) {
            EXPECT_EQ(drawn[0], std::make_pair(2, 3)) << c.records;
        }
    }
}

TEST_F(Sections, LaterScansPaintOverEarlierOnes) {
    writeBov(dir / "a.bov", {{1.5f, 1.5f, 0, 0}, {0.5f, 0.5f, 0, 0}});
    writeBov(dir / "b.bov", {{1.5f, 1.5f, 0, 0}});
    SectionRequest request;
    request.scans = {{1, (dir / "a.bov").string(), Pose{}, Pose{}},
                     {2, (dir / "b.bov").string(), Pose{}, Pose{}}};
    request.overview = SectionWindow{0, 0, 2, 2, 2, 2};
    ASSERT_TRUE(renderSections(request, dir.string()).written);
    const RgbImage after = readPicture(dir / "section_after.png");
    EXPECT_TRUE(sameColour(pixel(after, 1, 0), scanColour(1))) << "scan 2 over scan 1";
    EXPECT_TRUE(sameColour(pixel(after, 0, 1), scanColour(0))) << "scan 1 where alone";
}

TEST_F(Sections, AFileThatCannotBeReadIsReportedAndTheOthersStillDrawn) {
    writeBov(dir / "a.bov", {{0.5f, 0.5f, 0, 0}});
    writeBov(dir / "d.bov", {{1.5f, 1.5f, 0, 0}});
    fs::create_directories(dir / "folder.bov");
    const std::string missing = (dir / "missing.bov").string();
    const std::string folder = (dir / "folder.bov").string();
    SectionRequest request;
    request.scans = {{1, (dir / "a.bov").string(), Pose{}, Pose{}},
                     {2, missing, Pose{}, Pose{}},
                     {3, folder, Pose{}, Pose{}},
                     {4, (dir / "d.bov").string(), Pose{}, Pose{}}};
    request.overview = SectionWindow{0, 0, 2, 2, 2, 2};
    request.hasCrop = true;
    request.crop = SectionWindow{0, 0, 2, 2, 4, 4};
    const SectionResult result = renderSections(request, dir.string());
    ASSERT_TRUE(result.written) << result.message;
    ASSERT_EQ(result.scans.size(), 4u);
    EXPECT_TRUE(result.scans[0].read);
    EXPECT_TRUE(result.scans[3].read);
    struct Failure {
        const SectionScanResult &scan;
        const std::string &path;
        const char *reason;
    } failures[] = {{result.scans[1], missing, "No such file"},
                    {result.scans[2], folder, "it is a folder, not a regular file"}};
    for (const Failure &f : failures) {
        EXPECT_FALSE(f.scan.read) << f.path;
        EXPECT_EQ(f.scan.points, 0u);
        EXPECT_NE(f.scan.message.find(f.path), std::string::npos) << f.scan.message;
        EXPECT_NE(f.scan.message.find(f.reason), std::string::npos) << f.scan.message;
    }
    EXPECT_EQ(result.scans[2].PID, 3);
    for (const char *name : {"section_before.png", "section_after.png"}) {
        const RgbImage image = readPicture(dir / name);
        EXPECT_TRUE(sameColour(pixel(image, 0, 1), scanColour(0))) << name;
        EXPECT_TRUE(sameColour(pixel(image, 1, 0), scanColour(3))) << name;
        EXPECT_EQ(drawnPixels(image).size(), 2u) << name;
    }
    EXPECT_EQ(drawnPixels(readPicture(dir / "crop_after.png")).size(), 2u);
}

TEST_F(Sections, AFolderThatCannotBeWrittenIsReportedByFile) {
    writeBov(dir / "a.bov", {{0.5f, 0.5f, 0, 0}});
    spit(dir / "plain", "a file where the folder should be");
    SectionRequest request;
    request.scans = {{1, (dir / "a.bov").string(), Pose{}, Pose{}}};
    request.overview = SectionWindow{0, 0, 2, 2, 2, 2};
    const SectionResult result = renderSections(request, (dir / "plain").string());
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.message.find((dir / "plain" / "section_before.png").string()),
              std::string::npos)
        << result.message;
    EXPECT_TRUE(result.scans[0].read) << "the scans are read all the same";
}

TEST(WindowOver, PixelsAreSquareAndTheBoxGrowsOnItsShortSide) {
    struct Case {
        double minX, minY, maxX, maxY;
        int longSide;
        int width, height;
    } cases[] = {
        {0, 0, 100, 50, 1000, 1000, 500},  // wide, fits exactly
        {-10, 20, 10, 100, 400, 100, 400}, // tall, fits exactly
        {0, 0, 10, 3.33, 100, 100, 34},    // wide: 3.33 m grows to 3.4 m
        {5, -7, 5.91, 2, 250, 26, 250},    // tall: 0.91 m grows to 0.936 m
        {1, 1, 1, 1, 100, 100, 100},       // a single point: a metre around it
    };
    for (const Case &c : cases) {
        const SectionWindow w = windowOver(c.minX, c.minY, c.maxX, c.maxY, c.longSide);
        SCOPED_TRACE(testing::Message()
                     << c.minX << " " << c.minY << " " << c.maxX << " " << c.maxY);
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.height, c.height);
        const double pixelX = (w.maxX - w.minX) / w.width, pixelY = (w.maxY - w.minY) / w.height;
        EXPECT_NEAR(pixelX, pixelY, 1e-12 * pixelX);
        EXPECT_LE(w.minX, c.minX + 1e-12);
        EXPECT_LE(w.minY, c.minY + 1e-12);
        EXPECT_GE(w.maxX, c.maxX - 1e-12);
        EXPECT_GE(w.maxY, c.maxY - 1e-12);
        EXPECT_NEAR(w.minX + w.maxX, c.minX + c.maxX, 1e-9) << "the centre stays";
        EXPECT_NEAR(w.minY + w.maxY, c.minY + c.maxY, 1e-9) << "the centre stays";
    }
}

TEST(ScanColour, DarkOnWhiteAndClearlyApartFromNeighbours) {
    auto distance = [](Rgb a, Rgb b) {
        const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
        return std::sqrt(dr * dr + dg * dg + db * db);
    };
    for (size_t i = 0; i < 64; ++i) {
        const Rgb c = scanColour(i);
        EXPECT_LE(0.299 * c.r + 0.587 * c.g + 0.114 * c.b, 170) << "scan " << i;
        EXPECT_GE(distance(c, scanColour(i + 1)), 100) << "scans " << i << ", " << i + 1;
    }
    for (size_t i = 0; i < 12; ++i)
        for (size_t j = i + 1; j < 12; ++j)
            EXPECT_GE(distance(scanColour(i), scanColour(j)), 60) << "scans " << i << ", " << j;
}
