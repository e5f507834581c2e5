/*
 * Checks how buildCubeGrid lays cubes over a box and how assignCubeIndex numbers them. The box is
 * widened to whole numbers, z is limited to a band, and each axis gets its extent divided by the
 * cube size, cut to an integer. Indexes run along x first, then z, then y, and cubeCount itself
 * serves as the index of points outside. A grid without cubes therefore gives index 0 to its
 * points, so an index means a cube only when it is below cubeCount.
 */
#include "varnel/geometry/cube_grid.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

using namespace pointfiles;
using namespace varnel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWide = 1e10; // a z band that cuts nothing

CloudSummary box(double x0, double x1, double y0, double y1, double z0, double z1) {
    return CloudSummary{0, x0, x1, y0, y1, z0, z1};
}

// Passes no points, so only the grid's geometry is computed; tests that need indexes written into
// points call buildCubeGrid themselves.
CubeGrid gridOver(const CloudSummary &b, double size = 1, double zmin = -kWide,
                  double zmax = kWide) {
    const double sizes[3] = {size, size, size};
    return buildCubeGrid(nullptr, 0, b, sizes, zmin, zmax);
}

// The grid of the worked example: x 0.2..9.7, y 0.5..4.2, z 1.3..2.9, cubes of 1.
const CloudSummary kExampleBox = box(0.2, 9.7, 0.5, 4.2, 1.3, 2.9);

TEST(CubeGrid, ExampleGridFields) {
    const CubeGrid g = gridOver(kExampleBox);
    // Lower edges are rounded down and upper edges up: x 0.2 to 9.7 becomes 0 to 10, z 1.3 to 2.9
    // becomes 1 to 3.
    EXPECT_EQ(g.origin[0], 0);
    EXPECT_EQ(g.origin[1], 0);
    EXPECT_EQ(g.origin[2], 1);
    EXPECT_EQ(g.upper[0], 10);
    EXPECT_EQ(g.upper[1], 5);
    EXPECT_EQ(g.upper[2], 3);
    EXPECT_EQ(g.countX, 10u);
    EXPECT_EQ(g.countY, 5u);
    EXPECT_EQ(g.countZ, 2u);
    // A layer is one step in y and holds countX · countZ = 10 · 2 cubes, not countX · countY.
    EXPECT_EQ(g.layerSize, 20u);
    EXPECT_EQ(g.cubeCount, 100u);
}

TEST(CubeGrid, ExampleIndexes) {
    const CubeGrid g = gridOver(kExampleBox);
    struct Row {
        double x, y, z;
        uint32_t index;
    };
    // Each offset from the origin is divided by the cube size and cut toward zero. So -0.5 still
    // gives 0 and lands in the first cube, while -1.0 gives -1 and is outside. NaN and huge values
    // need their own rows because converting such a quotient to an integer is undefined in C++.
    const Row rows[] = {
        {3.5, 2.5, 2.5, 53},  // 3 + 20·2 + 10·1
        {0, 0, 1, 0},         // the origin
        {9.9, 4.9, 2.9, 99},  // the last cube
        {10, 2, 2, 100},      // upper x face: outside
        {-0.5, 2.5, 2.5, 50}, // less than one cube below: truncated into the first
        {-1.0, 2.5, 2.5, 100},
        {3.5, -0.99, 0.01, 3}, // below on y and z by less than a cube
        {3.5, 5, 2.5, 100},    // upper y face
        {3.5, 2.5, 3, 100},    // upper z face
        {kNaN, 2.5, 2.5, 100},
        {1e300, 2.5, 2.5, 100}, // a quotient beyond 32 bits
        {-1e300, 2.5, 2.5, 100},
    };
    for (const Row &r : rows)
        EXPECT_EQ(assignCubeIndex(g, r.x, r.y, r.z), r.index)
            << "(" << r.x << ", " << r.y << ", " << r.z << ")";
}

TEST(CubeGrid, WritesEveryPointsIndex) {
    // The cube fields start at 7, an index none of these points should get, so a point that was
    // skipped would be noticed.
    GridPoint points[] = {{3.5, 2.5, 2.5, 7}, {10, 2, 2, 7}, {0, 0, 1, 7}};
    const double sizes[3] = {1, 1, 1};
    const CubeGrid g = buildCubeGrid(points, 3, kExampleBox, sizes, -kWide, kWide);
    EXPECT_EQ(points[0].cube, 53u);
    EXPECT_EQ(points[1].cube, g.cubeCount);
    EXPECT_EQ(points[2].cube, 0u);
}

TEST(CubeGrid, ZBandNarrowsTheGrid) {
    // The band raises the lower edge from 1 to 2. Its upper limit 2.5 is widened to 3 like a box
    // edge, which leaves one layer in z and 10 · 5 · 1 cubes.
    const CubeGrid g = gridOver(kExampleBox, 1, 2, 2.5);
    EXPECT_EQ(g.origin[2], 2);
    EXPECT_EQ(g.upper[2], 3);
    EXPECT_EQ(g.countZ, 1u);
    EXPECT_EQ(g.cubeCount, 50u);
}

TEST(CubeGrid, CountsTruncateTowardZero) {
    // An extent of 10 in cubes of 0.3 gives 33 cubes covering 9.9; the rest is outside.
    const CubeGrid g = gridOver(box(0, 10, 0, 10, 0, 10), 0.3);
    EXPECT_EQ(g.countX, 33u);
    EXPECT_EQ(g.cubeCount, 33u * 33u * 33u);
    // 9.85 / 0.3 is 32.8, the last cube. 9.95 / 0.3 is 33.2, and 33 equals countX, so the point is
    // outside although it lies below the upper edge of 10. Letting 33 through would give it the
    // first cube of the next row in z.
    EXPECT_EQ(assignCubeIndex(g, 9.85, 0, 0), 32u);
    EXPECT_EQ(assignCubeIndex(g, 9.95, 0, 0), g.cubeCount);
}

TEST(CubeGrid, WholeNumberBoxUpperFaceIsOutside) {
    // Rounding 4 up leaves it at 4, so no spare cube is added and a point exactly on the box's
    // maximum is outside. Such a point is common, since a cloud's own extreme points define its
    // box.
    const CubeGrid g = gridOver(box(0, 4, 0, 4, 0, 4));
    EXPECT_EQ(g.countX, 4u);
    EXPECT_EQ(assignCubeIndex(g, 4, 1, 1), g.cubeCount);
    EXPECT_EQ(assignCubeIndex(g, 3.999, 1, 1), 3u + 16u + 4u);
}

// Grids that hold no cube: every point, even one in the middle of the box,
// carries the outside index 0, and the axes that are fine keep their counts.
TEST(CubeGrid, DegenerateGridsHaveNoCubes) {
    struct Row {
        const char *what;
        CloudSummary b;
        double size[3];
        uint32_t countX, countY, countZ;
    };
    const CloudSummary ok = box(0, 10, 0, 5, 0, 2);
    // The empty box with a negative size needs its own row: its extent of -2 divided by -1 would
    // give a plausible count of 2. In the last row 2 / 3 is cut to 0, so a valid box with a valid
    // size can also end up without cubes.
    const Row rows[] = {
        {"zero cube size on x", ok, {0, 1, 1}, 0, 5, 2},
        {"zero cube size on y", ok, {1, 0, 1}, 10, 0, 2},
        {"negative cube size on z", ok, {1, 1, -1}, 10, 5, 0},
        {"not-a-number cube size", ok, {1, kNaN, 1}, 10, 0, 2},
        {"empty box along x", box(5, 3, 0, 5, 0, 2), {1, 1, 1}, 0, 5, 2},
        {"empty box along x, negative size", box(5, 3, 0, 5, 0, 2), {-1, 1, 1}, 0, 5, 2},
        {"empty box on every axis", box(5, 3, 9, 1, 4, 0), {1, 1, 1}, 0, 0, 0},
        {"not-a-number box", box(kNaN, kNaN, 0, 5, 0, 2), {1, 1, 1}, 0, 5, 2},
        {"box thinner than a cube size", box(0, 10, 0, 5, 0, 2), {1, 1, 3}, 10, 5, 0},
    };
    for (const Row &r : rows) {
        GridPoint points[] = {{4.5, 2.5, 1.5, 9}, {0, 0, 0, 9}};
        const CubeGrid g = buildCubeGrid(points, 2, r.b, r.size, -kWide, kWide);
        EXPECT_EQ(g.cubeCount, 0u) << r.what;
        EXPECT_EQ(g.countX, r.countX) << r.what;
        EXPECT_EQ(g.countY, r.countY) << r.what;
        EXPECT_EQ(g.countZ, r.countZ) << r.what;
        EXPECT_EQ(points[0].cube, 0u) << r.what;
        EXPECT_EQ(points[1].cube, 0u) << r.what;
    }
}

// The largest grids: 65535 · 65536 cubes are laid and their last index
// does not wrap; 2^32 cubes and more are refused with a message.
TEST(CubeGrid, LargestGridIsLaidWithoutWrapping) {
    testing::internal::CaptureStdout();
    // 65535 · 65536 = 4294901760 still fits in 32 bits. The last cube is 65534 + 65535 · 65535 =
    // 4294901759, one below the outside index.
    const CubeGrid g = gridOver(box(0, 65535, 0, 65536, 0, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g.cubeCount, 65535u * 65536u);
    EXPECT_EQ(assignCubeIndex(g, 65534.5, 65535.5, 0.5), g.cubeCount - 1);
    EXPECT_EQ(assignCubeIndex(g, 65535.5, 65535.5, 0.5), g.cubeCount);
}

TEST(CubeGrid, TooManyCubesAreRefusedWithAMessage) {
    struct Row {
        CloudSummary b;
        double size;
        const char *message;
    };
    // The first row has 2^32 cubes, just one more than a 32-bit count can hold; it would wrap to
    // 0. In the second, 0.5 to 99.5 is widened to 0 to 100, giving 100000 cubes per axis and 10^15
    // in all, but the message quotes the box as it was passed in.
    const Row rows[] = {
        {box(0, 65536, 0, 65536, 0, 1), 1,
         "Cube grid of 4294967296 cubes of 1.000000 x 1.000000 x 1.000000 over the box x "
         "0.000000 to 65536.000000, y 0.000000 to 65536.000000, z 0.000000 to 1.000000 exceeds "
         "4294967295 cubes: no cubes laid, nothing is compared\n"},
        {box(0.5, 99.5, 0, 100, 0, 100), 0.001,
         "Cube grid of 1000000000000000 cubes of 0.001000 x 0.001000 x 0.001000 over the box x "
         "0.500000 to 99.500000, y 0.000000 to 100.000000, z 0.000000 to 100.000000 exceeds "
         "4294967295 cubes: no cubes laid, nothing is compared\n"},
    };
    for (const Row &r : rows) {
        GridPoint points[] = {{1.5, 1.5, 0.5, 9}};
        const double sizes[3] = {r.size, r.size, r.size};
        testing::internal::CaptureStdout();
        const CubeGrid g = buildCubeGrid(points, 1, r.b, sizes, -kWide, kWide);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.message);
        EXPECT_EQ(g.cubeCount, 0u);
        // A refusal clears the counts along each axis as well, unlike a degenerate grid, which
        // keeps the counts of its good axes.
        EXPECT_EQ(g.countX, 0u);
        EXPECT_EQ(g.layerSize, 0u);
        EXPECT_EQ(points[0].cube, 0u);
    }
}

// Along one axis alone too many cubes for 32 bits, but another axis has
// none: the grid is simply empty, with nothing to report.
TEST(CubeGrid, HugeAxisOfAnEmptyGridIsQuiet) {
    // x alone would need 1e4 / 1e-6 = 1e10 cubes, but y runs from 3 down to 1 and has none. The
    // total is 0, so the size limit is not reported, yet countX is 0 too because its value does
    // not fit.
    const double sizes[3] = {1e-6, 1, 1};
    testing::internal::CaptureStdout();
    const CubeGrid g = buildCubeGrid(nullptr, 0, box(0, 1e4, 3, 1, 0, 1), sizes, -kWide, kWide);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g.cubeCount, 0u);
    EXPECT_EQ(g.countX, 0u);
}

TEST(CubeGrid, ComparisonsAreThreeWayAndUnsigned) {
    struct Row {
        uint32_t a, b;
        int expected;
    };
    // Returning the difference of the keys would fail here: 1 - 0xffffffff wraps to 2, which says
    // greater instead of less. Comparing as signed numbers would fail for 0x80000000, which would
    // turn negative.
    const Row rows[] = {{3, 7, -1},
                        {7, 3, 1},
                        {7, 7, 0},
                        {0x80000000u, 1, 1},
                        {1, 0xffffffffu, -1},
                        {0xffffffffu, 0xffffffffu, 0}};
    for (const Row &r : rows) {
        const GridPoint ga{0, 0, 0, r.a}, gb{0, 0, 0, r.b};
        const BovPoint ba{0, 0, 0, r.a}, bb{0, 0, 0, r.b};
        EXPECT_EQ(compareGridPoints(&ga, &gb), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(compareBovPoints(&ba, &bb), r.expected) << r.a << " vs " << r.b;
    }
}

TEST(CubeGrid, ComparisonsSortTheExample) {
    GridPoint g[] = {{0, 0, 0, 7}, {0, 0, 0, 0}, {0, 0, 0, 100}, {0, 0, 0, 7}, {0, 0, 0, 3}};
    BovPoint b[] = {{0, 0, 0, 7}, {0, 0, 0, 0}, {0, 0, 0, 100}, {0, 0, 0, 7}, {0, 0, 0, 3}};
    qsort(g, 5, sizeof g[0], compareGridPoints);
    qsort(b, 5, sizeof b[0], compareBovPoints);
    // Only the keys are checked, since qsort promises no order between the two records with key 7.
    const uint32_t expected[] = {0, 3, 7, 7, 100};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g[i].cube, expected[i]);
        EXPECT_EQ(b[i].slot, expected[i]);
    }
}

} // namespace
