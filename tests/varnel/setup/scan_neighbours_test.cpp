// The pairs within the GPS window through the grid of cells: the same pairs,
// spacings and order as a walk over every pair, whatever the layout, the
// window and the positions that are not numbers.
#include "varnel/setup/scan_neighbours.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The walk over every pair, as the pair driver always made it.
std::vector<ScanSpacing> everyPair(const std::vector<ScanRecord> &scans, double lo, double hi) {
    std::vector<ScanSpacing> pairs;
    for (uint32_t i = 0; i < scans.size(); ++i)
        for (uint32_t k = i + 1; k < scans.size(); ++k) {
            const double dx = scans[k].position.x - scans[i].position.x;
            const double dy = scans[k].position.y - scans[i].position.y;
            const double spacing = sqrt(dy * dy + dx * dx);
            if (spacing >= lo && spacing <= hi)
                pairs.push_back(ScanSpacing{i, k, spacing});
        }
    return pairs;
}

ScanRecord at(double x, double y) {
    ScanRecord s{};
    s.position = Vec3{x, y, 0};
    return s;
}

std::vector<ScanRecord> line(uint32_t n, double step) {
    std::vector<ScanRecord> scans;
    for (uint32_t i = 0; i < n; ++i)
        scans.push_back(at(step * i, 0));
    return scans;
}

// Scattered over a square, in no particular order, some scans on one spot.
std::vector<ScanRecord> scatter(uint32_t n, double side, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> where(-side / 2, side / 2);
    std::vector<ScanRecord> scans;
    for (uint32_t i = 0; i < n; ++i)
        scans.push_back(i % 17 == 5 && i > 0 ? scans[i - 3] : at(where(random), where(random)));
    return scans;
}

// Scans on the lines of a grid whose pitch is the reach: spacings of exactly
// the reach, points on cell edges, and a far-off scan that widens the cells.
std::vector<ScanRecord> onCellEdges(double pitch, bool farOff) {
    std::vector<ScanRecord> scans;
    for (int i = -6; i <= 6; ++i)
        for (int k = -6; k <= 6; ++k)
            scans.push_back(at(i * pitch * 1.001, k * pitch));
    if (farOff)
        scans.push_back(at(3e12, -2e12));
    return scans;
}

// Positions that are not numbers, mixed into a line.
std::vector<ScanRecord> withNonNumbers() {
    std::vector<ScanRecord> scans = line(60, 2.5);
    scans[3].position.x = kNaN;
    scans[10].position.y = kInf;
    scans[11].position.y = kInf;
    scans[20].position.x = -kInf;
    scans[40].position = Vec3{kNaN, kNaN, 0};
    return scans;
}

void expectSamePairs(const std::vector<ScanRecord> &scans, double lo, double hi,
                     const std::string &what) {
    const std::vector<ScanSpacing> want = everyPair(scans, lo, hi);
    const std::vector<ScanSpacing> got = scanPairsWithin(scans, lo, hi);
    ASSERT_EQ(got.size(), want.size()) << what << " [" << lo << ", " << hi << "]";
    for (size_t p = 0; p < want.size(); ++p) {
        ASSERT_EQ(got[p].i, want[p].i) << what << " pair " << p;
        ASSERT_EQ(got[p].k, want[p].k) << what << " pair " << p;
        // bit for bit: the spacing goes into the table rows
        ASSERT_EQ(std::memcmp(&got[p].spacing, &want[p].spacing, sizeof(double)), 0)
            << what << " pair " << p;
    }
}

TEST(ScanNeighbours, GiveThePairsOfTheWalkOverEveryPairInItsOrder) {
    struct Layout {
        std::string name;
        std::vector<ScanRecord> scans;
    };
    const std::vector<Layout> layouts = {
        {"line 3 m apart", line(2000, 3.0)},
        {"scatter", scatter(1500, 400, 7)},
        {"dense scatter", scatter(400, 10, 8)},
        {"on cell edges", onCellEdges(6.0, false)},
        {"on cell edges, one far off", onCellEdges(6.0, true)},
        {"not numbers", withNonNumbers()},
        {"one scan", line(1, 1)},
        {"none", {}},
    };
    const double windows[][2] = {
        {0, 24},      {2.5, 6},   {6, 6},         {0, 0},      {0, 1e-9},    {0, 1e300},
        {0, kInf},    {-5, 6},    {7, 6},         {kNaN, 6},   {0, kNaN},    {0, -1},
        {-kInf, 6.0}, {0, 100.0}, {12.0, 12.006}, {0.0, 0.01}, {1e-3, 1e-2},
    };
    for (const Layout &layout : layouts)
        for (const auto &w : windows)
            expectSamePairs(layout.scans, w[0], w[1], layout.name);
}

// A long line with the usual window: every scan finds its sixteen
// neighbours, and the pairs are all there is to hold.
TEST(ScanNeighbours, ALineOfThousandsOfScansGivesSixteenPairsAScan) {
    const uint32_t n = 20000;
    const std::vector<ScanSpacing> pairs = scanPairsWithin(line(n, 3.0), 0, 24);
    ASSERT_EQ(pairs.size(), size_t{8} * n - 36); // eight ahead of each scan, fewer at the end
    EXPECT_EQ(pairs[0].i, 0u);
    EXPECT_EQ(pairs[0].k, 1u);
    EXPECT_EQ(pairs[7].k, 8u);
    EXPECT_EQ(pairs[8].i, 1u);
    EXPECT_EQ(pairs.back().i, n - 2);
    EXPECT_EQ(pairs.back().k, n - 1);
}

} // namespace
