#include "varnel/registration/correspondence.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace pointfiles;
using namespace varnel;

namespace {

constexpr int32_t kPointToPoint = 0, kPointToPlane = 1;

GridPoint pt(double x, double y, double z, uint32_t tag = 0) { return GridPoint{x, y, z, tag}; }

const GridPoint kUntouched = pt(-7, -7, -7, 777);

// Two B points at the same squared distance: the later one is the best.
TEST(FindCorrespondence, EqualBestGoesToTheLaterPoint) {
    const GridPoint B[] = {pt(1, 0, 0, 10), pt(0, 1, 0, 11), pt(0, 0, 3, 12)};
    GridPoint match = kUntouched;
    EXPECT_EQ(findCorrespondence(pt(0, 0, 0), B, 0, 3, kPointToPoint, match), 1.0);
    EXPECT_EQ(match.cube, 11u) << "the whole point of B is copied, cube included";
    EXPECT_EQ(match.y, 1.0);
}

// Point to plane tells which three points became the candidates: the plane
// through them sets the distance.
TEST(FindCorrespondence, CandidateTieRules) {
    const GridPoint sample = pt(0, 0, 0);
    struct Row {
        const char *what;
        std::vector<GridPoint> B;
        double distance;
    };
    const Row rows[] = {
        // Best tie: (0,1,0) takes best, (1,0,0) second; third (0,0,2) sits at
        // distance² 4; (2,0,0) equal to the third is not taken, so the plane
        // is through (1,0,0), (0,1,0), (0,0,2): 2x + 2y + z = 2, distance 2/3.
        {"equal to the third is passed over",
         {pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 2), pt(2, 0, 0)},
         2.0 / 3.0},
        // Control: a point just inside the third slot replaces it; the plane
        // through (1,0,0), (0,1,0), (0,0,1.9) is x + y + z/1.9 = 1.
        {"below the third replaces it",
         {pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 2), pt(0, 0, 1.9)},
         1.9 / std::sqrt(1.9 * 1.9 * 2 + 1)},
        // (A tie with the second slot only changes the order in which the
        // same three points span the plane, so it shows in no distance.)
        // Fewer than three candidates within the bound: no plane.
        {"two candidates", {pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 40)}, kNoResult},
    };
    for (const Row &r : rows) {
        GridPoint match = kUntouched;
        const double d = findCorrespondence(
            sample, r.B.data(), 0, static_cast<uint32_t>(r.B.size()), kPointToPlane, match);
        EXPECT_NEAR(d, r.distance, 1e-12) << r.what;
    }
}

TEST(FindCorrespondence, FarPointsAreNoCandidates) {
    // 40 units: squared distance 1600, beyond the 999 bound.
    const GridPoint B[] = {pt(40, 0, 0), pt(0, 40, 0), pt(0, 0, 40)};
    for (int32_t mode : {kPointToPoint, kPointToPlane}) {
        GridPoint match = kUntouched;
        EXPECT_EQ(findCorrespondence(pt(0, 0, 0), B, 0, 3, mode, match), kNoResult);
        EXPECT_EQ(match.cube, 777u) << "unchanged on no result";
    }
    // Just inside the bound: sqrt(998) is a candidate.
    const GridPoint near[] = {pt(std::sqrt(998.0), 0, 0)};
    GridPoint match = kUntouched;
    EXPECT_NEAR(findCorrespondence(pt(0, 0, 0), near, 0, 1, kPointToPoint, match), std::sqrt(998.0),
                1e-12);
}

TEST(FindCorrespondence, OtherModesGiveNoResult) {
    const GridPoint B[] = {pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 1)};
    for (int32_t mode : {2, -1, 100}) {
        GridPoint match = kUntouched;
        EXPECT_EQ(findCorrespondence(pt(0, 0, 0), B, 0, 3, mode, match), kNoResult) << mode;
        EXPECT_EQ(match.cube, 777u);
    }
}

// Only B[first .. first + length) is searched: nearer points around the run
// are ignored.
TEST(FindCorrespondence, SearchesOnlyTheRun) {
    const GridPoint B[] = {pt(0, 0, 0.1), pt(0, 0, 5, 1), pt(0, 0, 6), pt(0, 0, 0.2)};
    GridPoint match = kUntouched;
    EXPECT_EQ(findCorrespondence(pt(0, 0, 0), B, 1, 2, kPointToPoint, match), 5.0);
    EXPECT_EQ(match.cube, 1u);
    EXPECT_EQ(findCorrespondence(pt(0, 0, 0), B, 1, 0, kPointToPoint, match), kNoResult);
}

// Three nearest on one line, or two of them equal: distance 0, foot NaN.
TEST(FindCorrespondence, DegeneratePlaneGivesZeroAndNotANumber) {
    const std::vector<GridPoint> cases[] = {
        {pt(1, 0, 0), pt(2, 0, 0), pt(3, 0, 0)},
        {pt(1, 1, 1), pt(1, 1, 1), pt(0, 5, 0)},
    };
    for (const std::vector<GridPoint> &B : cases) {
        GridPoint match = kUntouched;
        EXPECT_EQ(findCorrespondence(pt(0, 1, 0), B.data(), 0, 3, kPointToPlane, match), 0.0);
        EXPECT_TRUE(std::isnan(match.x) && std::isnan(match.y) && std::isnan(match.z));
        EXPECT_EQ(match.cube, 0u);
    }
}

TEST(FindCorrespondence, SampleOnThePlaneIsItsOwnFoot) {
    const GridPoint B[] = {pt(1, 0, 2), pt(0, 1, 2), pt(1, 1, 2)};
    GridPoint match = kUntouched;
    EXPECT_EQ(findCorrespondence(pt(0.25, 0.5, 2, 9), B, 0, 3, kPointToPlane, match), 0.0);
    EXPECT_EQ(match.x, 0.25);
    EXPECT_EQ(match.y, 0.5);
    EXPECT_EQ(match.z, 2.0);
    EXPECT_EQ(match.cube, 0u);
}

// Against a brute-force search: the distance to the nearest point in point
// to point mode, and the distance to the plane through the three nearest,
// with the foot on that plane at that distance, in point to plane mode.
TEST(FindCorrespondence, AgreesWithBruteForce) {
    std::mt19937 rng(314);
    std::uniform_real_distribution<double> c(-1, 1);
    for (int round = 0; round < 200; ++round) {
        std::vector<GridPoint> B(3 + rng() % 20);
        for (GridPoint &p : B)
            p = pt(c(rng), c(rng), c(rng));
        const GridPoint s = pt(c(rng), c(rng), c(rng));
        std::vector<std::pair<double, size_t>> byDistance;
        for (size_t j = 0; j < B.size(); ++j) {
            const double dx = s.x - B[j].x, dy = s.y - B[j].y, dz = s.z - B[j].z;
            byDistance.push_back({dx * dx + dy * dy + dz * dz, j});
        }
        std::sort(byDistance.begin(), byDistance.end());
        GridPoint match;
        const uint32_t n = static_cast<uint32_t>(B.size());
        EXPECT_EQ(findCorrespondence(s, B.data(), 0, n, kPointToPoint, match),
                  std::sqrt(byDistance[0].first))
            << "round " << round;
        const GridPoint &p1 = B[byDistance[0].second], &p2 = B[byDistance[1].second],
                        &p3 = B[byDistance[2].second];
        const double d = findCorrespondence(s, B.data(), 0, n, kPointToPlane, match);
        // The foot is at distance d from the sample and lies in the plane.
        const double fx = match.x - s.x, fy = match.y - s.y, fz = match.z - s.z;
        EXPECT_NEAR(std::sqrt(fx * fx + fy * fy + fz * fz), d, 1e-9) << "round " << round;
        const double ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
        const double vx = p3.x - p1.x, vy = p3.y - p1.y, vz = p3.z - p1.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        EXPECT_NEAR((nx * (match.x - p1.x) + ny * (match.y - p1.y) + nz * (match.z - p1.z)) / len,
                    0, 1e-9)
            << "round " << round;
        EXPECT_NEAR(d, std::fabs(nx * (s.x - p1.x) + ny * (s.y - p1.y) + nz * (s.z - p1.z)) / len,
                    1e-12)
            << "round " << round;
    }
}

TEST(ProjectOntoPlane, PicksTheFootOnEitherSide) {
    const Plane z2{0, 0, 4, -8}; // z = 2, normal not normalised
    struct Row {
        double p[3], distance, foot[3];
    };
    const Row rows[] = {
        {{1, 2, 5}, 3, {1, 2, 2}},  // positive side: P − distance·n̂
        {{1, 2, -1}, 3, {1, 2, 2}}, // negative side: P + distance·n̂
        {{1, 2, 2}, 0, {1, 2, 2}},  // on the plane
    };
    for (const Row &r : rows) {
        double out[3];
        projectOntoPlane(z2, r.distance, r.p, out);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(out[a], r.foot[a], 1e-12) << "z " << r.p[2] << ", axis " << a;
    }
    double out[3];
    const double p[3] = {1, 2, 3};
    projectOntoPlane(Plane{0, 0, 0, 0}, 0, p, out);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
}

// computeCloudRms over one cube (cube 0 of a grid of 2): A holds NUMPPC
// points on z = 0, B a plane of points above them.
struct CloudRms : testing::Test {
    Settings s;
    CubeGrid grid{};
    std::vector<GridPoint> A, B;

    void SetUp() override {
        s.NUMPPC = 3;
        s.REGMODE = kPointToPoint;
        s.MAXDISTFINAL = 0.5;
        grid.cubeCount = 2;
        for (int i = 0; i < 3; ++i)
            A.push_back(pt(i, 0, 0));
    }
    void fillB(double height) {
        B.clear();
        for (int i = 0; i < 3; ++i)
            B.push_back(pt(i, 0, height));
        B.push_back(pt(0, 1, height));
    }
    double rms(int32_t &n) {
        return computeCloudRms(s, A.data(), B.data(), grid, static_cast<uint32_t>(A.size()),
                               static_cast<uint32_t>(B.size()), n);
    }
};

TEST_F(CloudRms, DistanceEqualToMaxDistFinalDoesNotCount) {
    int32_t n = -1;
    fillB(0.5); // exactly MAXDISTFINAL
    EXPECT_EQ(rms(n), kNoResult);
    EXPECT_EQ(n, 0);
    fillB(0.25);
    EXPECT_EQ(rms(n), 0.25);
    EXPECT_EQ(n, 3);
}

TEST_F(CloudRms, RootOfTheMeanSquare) {
    int32_t n = 0;
    B = {pt(0, 0, 0.1), pt(1, 0, 0.2), pt(2, 0, 0.3)};
    EXPECT_NEAR(rms(n), std::sqrt((0.01 + 0.04 + 0.09) / 3), 1e-14);
    EXPECT_EQ(n, 3);
}

TEST_F(CloudRms, DegeneratePlaneCountsAsZero) {
    s.REGMODE = kPointToPlane;
    B = {pt(0, 0, 0.3), pt(1, 0, 0.3), pt(2, 0, 0.3)}; // all on one line
    int32_t n = 0;
    EXPECT_EQ(rms(n), 0.0);
    EXPECT_EQ(n, 3);
}

TEST_F(CloudRms, NothingToCompare) {
    fillB(0.25);
    struct Row {
        const char *what;
        int32_t NUMPPC, REGMODE;
        uint32_t countA, countB;
    };
    const Row rows[] = {
        {"NUMPPC 0", 0, 0, 3, 4}, {"NUMPPC negative", -2, 0, 3, 4}, {"REGMODE 2", 3, 2, 3, 4},
        {"A empty", 3, 0, 0, 4},  {"B empty", 3, 0, 3, 0},          {"too few in A", 4, 0, 3, 4},
    };
    for (const Row &r : rows) {
        s.NUMPPC = r.NUMPPC;
        s.REGMODE = r.REGMODE;
        int32_t n = -1;
        EXPECT_EQ(computeCloudRms(s, A.data(), B.data(), grid, r.countA, r.countB, n), kNoResult)
            << r.what;
        EXPECT_EQ(n, 0) << r.what;
    }
}

} // namespace
