#include "varnel/geometry/cube_sort.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/geometry/transform.h"

using namespace pointfiles;
using namespace varnel;

namespace {

// Key sets that exercise every number of radix passes: one varying byte, two,
// three, all four, only the highest byte, and a single key shared by all.
struct KeySet {
    const char *what;
    uint32_t mask;  // bits that vary
    uint32_t fixed; // bits set in every key
};
const KeySet kKeySets[] = {
    {"low byte", 0xffu, 0},
    {"two bytes", 0xffffu, 0x5000000u},
    {"three bytes", 0xffffffu, 0},
    {"all four bytes", 0xffffffffu, 0},
    {"high byte only", 0xff000000u, 0x123456u},
    {"one key", 0, 0xdeadbeefu},
    {"few keys, many ties", 0x0303u, 0},
};
const uint32_t kSizes[] = {0, 1, 2, 3, 17, 5000};

std::vector<BovPoint> randomRecords(std::mt19937 &rng, uint32_t n, const KeySet &keys) {
    std::uniform_real_distribution<float> coord(-100, 100);
    std::vector<BovPoint> v(n);
    for (BovPoint &p : v)
        p = BovPoint{coord(rng), coord(rng), coord(rng),
                     (static_cast<uint32_t>(rng()) & keys.mask) | keys.fixed};
    return v;
}

bool sameBytes(const void *a, const void *b, size_t n) { return n == 0 || memcmp(a, b, n) == 0; }

// Stability: the result equals std::stable_sort's record by record.
TEST(CubeSort, BovRecordsSortStablyBySlot) {
    std::mt19937 rng(20240601);
    for (const KeySet &keys : kKeySets) {
        for (uint32_t n : kSizes) {
            std::vector<BovPoint> raw = randomRecords(rng, n, keys);
            std::vector<BovPoint> expected = raw;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const BovPoint &a, const BovPoint &b) { return a.slot < b.slot; });
            std::vector<GridPoint> scratch(n); // the moved points' storage, as a pair uses it
            sortBovBySlot(raw.data(), n, scratch.data());
            EXPECT_TRUE(sameBytes(raw.data(), expected.data(), n * sizeof(BovPoint)))
                << keys.what << ", " << n << " records";
        }
    }
}

TEST(CubeSort, GridPointsSortStablyByCube) {
    std::mt19937 rng(7);
    for (const KeySet &keys : kKeySets) {
        for (uint32_t n : kSizes) {
            const std::vector<BovPoint> raw = randomRecords(rng, n, keys);
            std::vector<GridPoint> points(n);
            for (uint32_t i = 0; i < n; ++i)
                points[i] = GridPoint{raw[i].x, raw[i].y, static_cast<double>(i), raw[i].slot};
            std::vector<GridPoint> expected = points;
            std::stable_sort(
                expected.begin(), expected.end(),
                [](const GridPoint &a, const GridPoint &b) { return a.cube < b.cube; });
            sortGridPointsByCube(points.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(points[i].cube, expected[i].cube) << keys.what << ", at " << i;
                ASSERT_EQ(points[i].z, expected[i].z) << keys.what << ", at " << i;
                ASSERT_EQ(points[i].x, expected[i].x) << keys.what << ", at " << i;
            }
        }
    }
}

TEST(CubeSort, SortsTheExampleKeepingTiesInOrder) {
    GridPoint p[] = {{0, 0, 0, 7}, {1, 0, 0, 0}, {2, 0, 0, 100}, {3, 0, 0, 7}, {4, 0, 0, 3}};
    sortGridPointsByCube(p, 5);
    const uint32_t cubes[] = {0, 3, 7, 7, 100};
    const double from[] = {1, 4, 0, 3, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p[i].cube, cubes[i]);
        EXPECT_EQ(p[i].x, from[i]);
    }
}

// Grids of 27 cubes up to 1.7 billion give keys of one to four varying
// bytes, with outside points among the rest; the finest grid is refused, so
// every point lies outside. moveIntoGridSorted must equal the
// stable sort of transformIntoGrid's result exactly, coordinates included.
TEST(CubeSort, MoveIntoGridSortedIsTheStableSortOfTheMovedCloud) {
    std::mt19937 rng(99);
    const PoseMatrix pose = buildPoseMatrix(0.01, -0.02, 1.1, 1, 3.25, -4.5, 0.75);
    const double edges[] = {40, 9, 2, 0.1, 0.03};
    for (double edge : edges) {
        for (uint32_t n : kSizes) {
            const std::vector<BovPoint> raw =
                randomRecords(rng, n, KeySet{"", 0xffffffffu, 0}); // slots are ignored
            const double sizes[3] = {edge, edge, edge};
            const CloudSummary box{0, -60, 60, -60, 60, -60, 60}; // some points fall outside
            testing::internal::CaptureStdout();                   // the refused grid's message
            const CubeGrid grid = buildCubeGrid(nullptr, 0, box, sizes, -1e10, 1e10);
            testing::internal::GetCapturedStdout();
            std::vector<GridPoint> expected(n);
            transformIntoGrid(raw.data(), pose, n, grid, expected.data());
            std::stable_sort(
                expected.begin(), expected.end(),
                [](const GridPoint &a, const GridPoint &b) { return a.cube < b.cube; });
            std::vector<GridPoint> out(n);
            moveIntoGridSorted(raw.data(), n, pose, grid, out.data());
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(out[i].cube, expected[i].cube) << "edge " << edge << ", at " << i;
                ASSERT_EQ(out[i].x, expected[i].x) << "edge " << edge << ", at " << i;
                ASSERT_EQ(out[i].y, expected[i].y) << "edge " << edge << ", at " << i;
                ASSERT_EQ(out[i].z, expected[i].z) << "edge " << edge << ", at " << i;
            }
        }
    }
}

// A count below the array's length moves only the counted records and
// leaves the rest of `out` alone.
TEST(CubeSort, MoveIntoGridSortedTouchesOnlyTheCountedRecords) {
    const BovPoint raw[] = {{5.5f, 0.5f, 0.5f, 0}, {1.5f, 0.5f, 0.5f, 0}, {3.5f, 0.5f, 0.5f, 0}};
    const double sizes[3] = {1, 1, 1};
    const CubeGrid grid =
        buildCubeGrid(nullptr, 0, CloudSummary{0, 0, 8, 0, 1, 0, 1}, sizes, -1e10, 1e10);
    GridPoint out[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {-9, -9, -9, 77}};
    moveIntoGridSorted(raw, 2, buildPoseMatrix(0, 0, 0, 1, 0, 0, 0), grid, out);
    EXPECT_EQ(out[0].x, 1.5);
    EXPECT_EQ(out[0].cube, 1u);
    EXPECT_EQ(out[1].x, 5.5);
    EXPECT_EQ(out[1].cube, 5u);
    EXPECT_EQ(out[2].cube, 77u);
    EXPECT_EQ(out[2].x, -9);
}

} // namespace
