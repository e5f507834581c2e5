#include "varnel/registration/cube_walk.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace pointfiles;
using namespace varnel;

namespace {

// One sample as the walk hands it over: its position in A and B's run.
struct Sample {
    uint32_t a, fB, lB;
    bool operator==(const Sample &o) const { return a == o.a && fB == o.fB && lB == o.lB; }
};

std::ostream &operator<<(std::ostream &os, const Sample &s) {
    return os << "{A " << s.a << ", B " << s.fB << "+" << s.lB << "}";
}

// Decides which samples end their cube's sampling: the same rule for both
// walks, so that cutting a cube short is compared too.
using StopRule = bool (*)(uint32_t position);
bool neverStop(uint32_t) { return false; }
bool stopAtSevens(uint32_t position) { return position % 7 == 3; }

std::vector<Sample> walk(const std::vector<GridPoint> &A, uint32_t countA,
                         const std::vector<GridPoint> &B, uint32_t countB, uint32_t outside,
                         int32_t NUMPPC, StopRule stop = neverStop) {
    std::vector<Sample> got;
    walkCubeSamples(A.data(), countA, B.data(), countB, outside, NUMPPC,
                    [&](const GridPoint &s, uint32_t fB, uint32_t lB) {
                        const uint32_t a = static_cast<uint32_t>(&s - A.data());
                        got.push_back({a, fB, lB});
                        return !stop(a);
                    });
    return got;
}

// The walk step by step, every cube index from the start to the outside
// index visited in turn, written straight from its description.
std::vector<Sample> literalWalk(const std::vector<GridPoint> &A, uint32_t countA,
                                const std::vector<GridPoint> &B, uint32_t countB, uint32_t outside,
                                int32_t NUMPPC, StopRule stop = neverStop) {
    std::vector<Sample> got;
    if (countA == 0 || countB == 0)
        return got;
    uint32_t i = std::max(A[0].cube, B[0].cube);
    if (i >= outside)
        return got;
    uint32_t a = 0, b = 0;
    for (;;) {
        if (a >= countA || b >= countB || A[a].cube == outside || B[b].cube == outside)
            return got;
        auto scan = [i](const std::vector<GridPoint> &P, uint32_t from, uint32_t count, uint32_t &f,
                        uint32_t &l) {
            f = from;
            l = 0;
            for (uint32_t p = from; p < count; ++p) {
                if (P[p].cube == i) {
                    if (l == 0)
                        f = p;
                    ++l;
                } else if (P[p].cube > i) {
                    break;
                }
            }
        };
        uint32_t fA, lA, fB, lB;
        scan(A, a, countA, fA, lA);
        scan(B, b, countB, fB, lB);
        if (NUMPPC >= 1 && lA >= static_cast<uint32_t>(NUMPPC) &&
            lB >= static_cast<uint32_t>(NUMPPC)) {
            for (uint32_t h = 0; h < static_cast<uint32_t>(NUMPPC); ++h) {
                const uint32_t at =
                    fA + static_cast<uint32_t>(uint64_t{h} * lA / static_cast<uint32_t>(NUMPPC));
                got.push_back({at, fB, lB});
                if (stop(at))
                    break;
            }
        }
        ++i;
        a = fA + lA;
        b = fB + lB;
        if (i == outside)
            return got;
    }
}

std::vector<GridPoint> cloudOfCubes(const std::vector<uint32_t> &cubes) {
    std::vector<GridPoint> v;
    for (uint32_t c : cubes)
        v.push_back(GridPoint{0, 0, 0, c});
    return v;
}

std::vector<uint32_t> run(uint32_t cube, uint32_t length) {
    return std::vector<uint32_t>(length, cube);
}

TEST(CubeWalk, SamplesSpreadOverTheRun) {
    // lA = 25 at NUMPPC 10, the run starting at position 3 behind cube 1's points.
    std::vector<uint32_t> a = run(1, 3), b = run(2, 10);
    const std::vector<uint32_t> cube2 = run(2, 25);
    a.insert(a.end(), cube2.begin(), cube2.end());
    a.push_back(9);
    b.push_back(9);
    const std::vector<GridPoint> A = cloudOfCubes(a), B = cloudOfCubes(b);
    const std::vector<Sample> got = walk(A, 29, B, 11, 9, 10);
    const uint32_t offsets[] = {0, 2, 5, 7, 10, 12, 15, 17, 20, 22};
    ASSERT_EQ(got.size(), 10u);
    for (int h = 0; h < 10; ++h)
        EXPECT_EQ(got[h], (Sample{3 + offsets[h], 0, 10})) << "h " << h;
}

TEST(CubeWalk, CubesWithTooFewPointsAreNotSampled) {
    struct Row {
        const char *what;
        uint32_t lA, lB;
        int32_t NUMPPC;
        size_t samples;
    };
    const Row rows[] = {
        {"lA 10, lB 9", 10, 9, 10, 0},    {"lA 9, lB 10", 9, 10, 10, 0},
        {"lA 10, lB 10", 10, 10, 10, 10}, {"NUMPPC 0", 10, 10, 0, 0},
        {"NUMPPC 1", 10, 10, 1, 1},
    };
    for (const Row &r : rows) {
        const std::vector<GridPoint> A = cloudOfCubes(run(4, r.lA)), B = cloudOfCubes(run(4, r.lB));
        EXPECT_EQ(walk(A, r.lA, B, r.lB, 5, r.NUMPPC).size(), r.samples) << r.what;
    }
}

TEST(CubeWalk, StartsAtTheLaterFirstCube) {
    // A holds cubes 7 to 12, B cubes 12 and 13: A's cubes before 12 never count.
    std::vector<uint32_t> a, b = run(12, 2);
    for (uint32_t c = 7; c <= 12; ++c) {
        const std::vector<uint32_t> r = run(c, 2);
        a.insert(a.end(), r.begin(), r.end());
    }
    const std::vector<uint32_t> b13 = run(13, 2);
    b.insert(b.end(), b13.begin(), b13.end());
    const std::vector<GridPoint> A = cloudOfCubes(a), B = cloudOfCubes(b);
    const std::vector<Sample> got = walk(A, 12, B, 4, 20, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Sample{10, 0, 2}));
    EXPECT_EQ(got[1], (Sample{11, 0, 2}));
}

TEST(CubeWalk, VisitsNothingWithoutPointsOrCubes) {
    const std::vector<GridPoint> A = cloudOfCubes(run(0, 3)), B = cloudOfCubes(run(0, 3));
    EXPECT_TRUE(walk(A, 0, B, 3, 1, 1).empty());
    EXPECT_TRUE(walk(A, 3, B, 0, 1, 1).empty());
    EXPECT_TRUE(walk(A, 3, B, 3, 0, 1).empty()) << "a grid with no cubes";
    const std::vector<GridPoint> outsideA = cloudOfCubes(run(6, 3));
    EXPECT_TRUE(walk(outsideA, 3, B, 3, 6, 1).empty()) << "A starts at the outside index";
}

// The walk that jumps from one shared cube to the next must hand over
// exactly the samples of the walk that visits every cube index, on random
// sorted clouds: sparse and dense cubes, runs before the other cloud's
// first cube, outside points inside and beyond the counted range, counts
// below the array length, every NUMPPC from -1 to 6, cubes cut short, and
// indexes near the top of the 32-bit range.
TEST(CubeWalk, JumpingWalkEqualsTheLiteralWalk) {
    const uint32_t seed = 8675309;
    std::mt19937 rng(seed);
    size_t samples = 0, cutShort = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t base = round % 3 == 0 ? 0xffffffffu - 200 : 0;
        const uint32_t outside = base + 1 + rng() % 150;
        // Both clouds start near one shared cube, so that they overlap.
        const uint32_t shared = base + rng() % (outside - base);
        auto cloud = [&](uint32_t points, uint32_t spread) {
            std::vector<uint32_t> cubes;
            const uint64_t start = shared + rng() % 8;
            for (uint32_t p = 0; p < points; ++p) {
                const uint64_t c = start + rng() % spread;
                cubes.push_back(c >= outside ? outside : static_cast<uint32_t>(c));
            }
            const uint32_t outsideTail = rng() % 3;
            for (uint32_t p = 0; p < outsideTail; ++p)
                cubes.push_back(outside);
            std::sort(cubes.begin(), cubes.end());
            return cloudOfCubes(cubes);
        };
        const std::vector<GridPoint> A = cloud(rng() % 150, 1 + rng() % 40);
        const std::vector<GridPoint> B = cloud(rng() % 150, 1 + rng() % 40);
        // Counted ranges as trimming leaves them (the last record may fall
        // out) or shorter still; the arrays handed over hold exactly the
        // counted records, so a read past a count shows under the sanitizer.
        auto counted = [&](const std::vector<GridPoint> &P) {
            const uint32_t n = static_cast<uint32_t>(P.size());
            const uint32_t cut = rng() % 4 == 0 ? rng() % (n + 1) : (n > 0 && rng() % 2 ? 1 : 0);
            return std::vector<GridPoint>(P.begin(), P.end() - cut);
        };
        const std::vector<GridPoint> cA = counted(A), cB = counted(B);
        const uint32_t nA = static_cast<uint32_t>(cA.size()), nB = static_cast<uint32_t>(cB.size());
        const int32_t NUMPPC = static_cast<int32_t>(rng() % 8) - 1;
        const StopRule stop = rng() % 2 ? neverStop : stopAtSevens;
        const std::vector<Sample> expected = literalWalk(cA, nA, cB, nB, outside, NUMPPC, stop);
        ASSERT_EQ(walk(cA, nA, cB, nB, outside, NUMPPC, stop), expected)
            << "seed " << seed << ", round " << round << ", NUMPPC " << NUMPPC;
        samples += expected.size();
        cutShort += stop == stopAtSevens && !expected.empty();
    }
    // The random clouds must really share sampled cubes, or nothing is compared.
    EXPECT_GT(samples, 5000u);
    EXPECT_GT(cutShort, 100u);
}

} // namespace
