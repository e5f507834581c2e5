/*
 * Checks one registration step from the inside out: first the geometry of two crossing circles,
 * then whole steps over small clouds, then the rule that skips iterations. The step tests build
 * clouds A and B with known partners, give the points their cube indexes, sort them by cube and
 * hand both to registrationStep with a shared grid and two scan centres. The clouds are laid out
 * so that the count, turns, offset and rms can be worked out by hand. Points have to pass through
 * sortedCloud first, because pointAt leaves their cube at 0.
 */
#include "varnel/registration/registration_step.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/varnel/registration/step_clouds.h"
#include "varnel/registration/correspondence.h"

using namespace pointfiles;
using namespace varnel;

namespace {

const Vec3 kOrigin{0, 0, 0};

TEST(IntersectCircles, ChoosesThePointNearerToBoth) {
    // About (0, 0) through (3, 4) and about (10, 0) through (3, 4): the circles
    // meet at (3, 4) and (3, −4); the shared point itself is chosen.
    const CircleIntersection x =
        intersectCircles(kOrigin, Vec3{10, 0, 0}, pointAt(3, 4, 0), pointAt(3, 4, 0));
    EXPECT_EQ(x.noIntersection, 0);
    EXPECT_DOUBLE_EQ(x.r1, 5);
    // The second radius runs from (10, 0) to (3, 4): sqrt(7² + 4²).
    EXPECT_DOUBLE_EQ(x.r2, sqrt(65.0));
    EXPECT_NEAR(x.chosen[0], 3, 1e-12);
    EXPECT_NEAR(x.chosen[1], 4, 1e-12);
    EXPECT_NEAR(x.other[0], 3, 1e-12);
    EXPECT_NEAR(x.other[1], -4, 1e-12);
}

TEST(IntersectCircles, ATieGoesToTheSecondCandidate) {
    // P = (3, 4) and Q = (3, −4) are the two intersections, each at squared
    // distance 64 from the other: the sums tie, and the tie takes (3, 4).
    const CircleIntersection x =
        intersectCircles(kOrigin, Vec3{6, 0, 0}, pointAt(3, 4, 0), pointAt(3, -4, 0));
    ASSERT_EQ(x.noIntersection, 0);
    // Radii 5 and 5 with centres 6 apart put the crossings 3 along and 4 across, all whole
    // numbers, so exact comparison works here.
    EXPECT_EQ(x.chosen[0], 3);
    EXPECT_EQ(x.chosen[1], 4);
    EXPECT_EQ(x.other[1], -4);
}

TEST(IntersectCircles, CirclesThatDoNotMeet) {
    struct Case {
        const char *what;
        Vec3 c1, c2;
        GridPoint P, Q;
    };
    // P sets the radius about c1 and Q the radius about c2. Apart: 10.5 + 10.4 = 20.9, less than
    // 21. Nested: radii 10 and 1 differ by 9, more than the distance 1. Same centre: radii 5 and
    // sqrt(2) differ while the distance is 0.
    const Case cases[] = {
        {"apart: D > r1 + r2", {0, 0, 0}, {21, 0, 0}, pointAt(10.5, 0, 0), pointAt(10.6, 0, 0)},
        {"nested: |r1 - r2| > D", {0, 0, 0}, {1, 0, 0}, pointAt(10, 0, 0), pointAt(2, 0, 0)},
        {"same centre, different radii", {0, 0, 0}, {0, 0, 0}, pointAt(3, 4, 0), pointAt(1, 1, 0)},
    };
    for (const Case &c : cases) {
        const CircleIntersection x = intersectCircles(c.c1, c.c2, c.P, c.Q);
        EXPECT_EQ(x.noIntersection, 1) << c.what;
        EXPECT_EQ(x.chosen[0], 0) << c.what << ": no point is computed";
        EXPECT_GT(x.r1, 0) << c.what << ": the radii are kept";
    }
    // Same centre, same radius: "meeting", but at not-a-number points.
    const CircleIntersection same =
        intersectCircles(kOrigin, kOrigin, pointAt(3, 4, 0), pointAt(4, 3, 0));
    // Both radii are 5 and the distance is 0, so neither 0 > 10 nor 0 > 0 holds and the circles
    // pass as meeting. Callers cannot take noIntersection == 0 as proof of a finite point.
    EXPECT_EQ(same.noIntersection, 0);
    EXPECT_TRUE(std::isnan(same.chosen[0]));
}

// The tests pass as NUMPPC the number of points their clouds hold in each occupied cube, so the
// limit itself never drops a sample.
Settings pointToPoint(double minDist, double maxDist, int32_t NUMPPC) {
    Settings s;
    s.REGMODE = 0;
    s.MINDISTINITIAL = minDist;
    s.MAXDISTFINAL = maxDist;
    s.NUMPPC = NUMPPC;
    return s;
}

// Three points in each unit cube (i, j, 0) for i in [10, 15), j in [0, 4),
// each at least 0.25 from the cube's faces.
std::vector<GridPoint> spreadCloud() {
    // The margin keeps a slightly turned point in its own cube: 0.004 rad at a radius of about 15
    // moves it by some 0.06. Points are at least 0.47 apart, so the nearest partner of each
    // remains its own turned copy.
    const double offsets[3][2] = {{0.25, 0.25}, {0.5, 0.7}, {0.75, 0.3}};
    std::vector<GridPoint> pts;
    // 5 x 4 cubes of three points give the 60 samples the turn test expects.
    for (int i = 10; i < 15; ++i)
        for (int j = 0; j < 4; ++j)
            for (const auto &o : offsets)
                pts.push_back(pointAt(i + o[0], j + o[1], 0.5));
    return pts;
}

// A positive theta turns counterclockwise seen from above. The height is kept and the cube index
// is not, so the result must be indexed again.
GridPoint turnedAbout(const GridPoint &p, const Vec3 &c, double theta) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return pointAt(c.x + cos(theta) * dx - sin(theta) * dy, c.y + sin(theta) * dx + cos(theta) * dy,
                   p.z);
}

TEST(RegistrationStep, RecoversATurnAboutTheFirstCentre) {
    const CubeGrid grid = unitGrid(20, 10, 1);
    // Turning about c1 keeps a point on its circle about c1, so that circle meets the one about c2
    // through the turned point exactly there. With both centres on the y axis the other crossing
    // is the mirror image at −x, more than 20 away, and cannot be chosen by mistake.
    const Vec3 c1{0, 0, 0}, c2{0, 30, 0};
    for (double theta : {0.004, -0.004}) {
        const std::vector<GridPoint> a = spreadCloud();
        std::vector<GridPoint> b;
        double sumSq = 0, dz = 0, dx = 0;
        for (const GridPoint &p : a) {
            b.push_back(turnedAbout(p, c1, theta));
            const GridPoint &q = b.back();
            sumSq += (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
            dx += q.x - p.x;
        }
        const std::vector<GridPoint> A = sortedCloud(a, grid), B = sortedCloud(b, grid);
        const StepResult r = registrationStep(pointToPoint(0, 1, 3), A.data(), B.data(), grid,
                                              static_cast<uint32_t>(A.size()),
                                              static_cast<uint32_t>(B.size()), c1, c2);
        ASSERT_EQ(r.pointCount, 60) << theta;
        // Every target is the turned point itself, so scan A turns by theta
        // and scan B stays.
        EXPECT_NEAR(r.yaw1, theta, 1e-12);
        EXPECT_NEAR(r.yaw2, 0, 1e-12);
        EXPECT_NEAR(r.rms, sqrt(sumSq / 60), 1e-12);
        EXPECT_NEAR(r.offset[0], dx / 60, 1e-12);
        // The turn leaves heights alone and dz stays 0, so this can be exact.
        EXPECT_EQ(r.offset[2], dz);
        EXPECT_EQ(r.offset[3], 0);
    }
}

// Two cubes of three points each; in cube 0 B lies 0.25 above A, in cube 1
// 0.5 above (all exact in binary).
TEST(RegistrationStep, DistanceWindowIncludesBothBounds) {
    const CubeGrid grid = unitGrid(4, 1, 1);
    std::vector<GridPoint> a, b;
    const double xy[3][2] = {{0.2, 0.2}, {0.8, 0.3}, {0.4, 0.8}};
    for (int cube = 0; cube < 2; ++cube)
        for (const auto &p : xy) {
            a.push_back(pointAt(cube + p[0], p[1], 0.25));
            b.push_back(pointAt(cube + p[0], p[1], cube == 0 ? 0.5 : 0.75));
        }
    const std::vector<GridPoint> A = sortedCloud(a, grid), B = sortedCloud(b, grid);
    struct Case {
        double minDist, maxDist;
        int32_t count;
        double rms;
    };
    // Three squared distances of 0.25² and three of 0.5² have the mean 0.15625, an rms of about
    // 0.395.
    const double both = sqrt((3 * 0.0625 + 3 * 0.25) / 6);
    // A bound equal to a distance keeps that cube, and one 0.0001 past it drops the cube's three
    // pairs. When nothing is counted, also for a window whose upper bound is negative, the rms is
    // kNoResult.
    const Case cases[] = {
        {0, 0.25, 3, 0.25}, {0, 0.2499, 0, kNoResult}, {0.25, 0.5, 6, both},  {0.2501, 0.5, 3, 0.5},
        {0.5, 0.5, 3, 0.5}, {0.5001, 1, 0, kNoResult}, {0, -1, 0, kNoResult},
    };
    for (const Case &c : cases) {
        // A and B agree in x and y, so both circles pass through the sample itself. The centres
        // differ slightly in y to keep every sample off the line joining them, where the circles
        // would only touch.
        const StepResult r =
            registrationStep(pointToPoint(c.minDist, c.maxDist, 3), A.data(), B.data(), grid, 6, 6,
                             Vec3{-5, 0.5, 0}, Vec3{5, 0.6, 0});
        EXPECT_EQ(r.pointCount, c.count) << c.minDist << " .. " << c.maxDist;
        EXPECT_DOUBLE_EQ(r.rms, c.rms) << c.minDist << " .. " << c.maxDist;
        // Targets are the samples themselves: no turn either way.
        EXPECT_NEAR(r.yaw1, 0, 1e-12);
        EXPECT_NEAR(r.yaw2, 0, 1e-12);
        if (c.count == 0) { // a pass that counts nothing writes zeros
            EXPECT_EQ(r.offset[0], 0);
            EXPECT_EQ(r.offset[2], 0);
        } else {
            // The offset is B minus A; the mean heights possible here are 0.25, 0.375 and 0.5.
            EXPECT_GT(r.offset[2], 0.24);
        }
    }
}

TEST(RegistrationStep, CirclesThatDoNotMeetEndTheirCubesSampling) {
    // Centres at (0, 0.5) and (21, 0.5). In cube 10 the third sample (10.5, 0.5)
    // and its match (10.6, 0.5) lie between the centres on their line, on
    // circles that do not meet: samples 1 and 2 count, 4 is never tried.
    // Cube 12 counts all four.
    const CubeGrid grid = unitGrid(20, 1, 1);
    std::vector<GridPoint> a, b;
    // The order matters: the stable sort keeps it, which makes the failing pair third, with one
    // good pair left after it.
    const double firstCube[4][2] = {{10.2, 0.2}, {10.8, 0.2}, {10.5, 0.5}, {10.2, 0.8}};
    for (const auto &p : firstCube) {
        a.push_back(pointAt(p[0], p[1], 0.5));
        // The shift of 0.1 is inside the 0.2 window, so this pair is matched and fails only at the
        // circles: 10.5 + 10.4 < 21.
        b.push_back(p[0] == 10.5 ? pointAt(10.6, 0.5, 0.5) : pointAt(p[0], p[1], 0.55));
    }
    const double secondCube[4][2] = {{12.2, 0.2}, {12.8, 0.2}, {12.2, 0.8}, {12.8, 0.8}};
    for (const auto &p : secondCube) {
        a.push_back(pointAt(p[0], p[1], 0.5));
        b.push_back(pointAt(p[0], p[1], 0.53));
    }
    const std::vector<GridPoint> A = sortedCloud(a, grid), B = sortedCloud(b, grid);
    const StepResult r = registrationStep(pointToPoint(0, 0.2, 4), A.data(), B.data(), grid, 8, 8,
                                          Vec3{0, 0.5, 0}, Vec3{21, 0.5, 0});
    // Skipping just the failing pair would count 7. The heights 0.05 and 0.03 differ per cube so
    // that the mean also shows which samples were counted.
    EXPECT_EQ(r.pointCount, 6);
    EXPECT_NEAR(r.offset[2], (2 * 0.05 + 4 * 0.03) / 6, 1e-12);
}

struct ConvergenceCase {
    const char *what;
    int32_t l, MAXITER;
    // Corrections of the two scans by iteration; shorter lists are filled up with zeros.
    double a[8], b[8];
    int32_t expected;
};

TEST(CheckConvergence, SkipsAheadOnlyOnceFourSmallCorrectionsPrecedeBothScans) {
    const double t = 1e-4; // the threshold in radians
    const double s = 5e-5; // well below it
    // At l = 6 the entries 2 to 5 decide, so the 9s around them do no harm, and the skip goes to
    // MAXITER − 5 = 15. With one entry of 9t the mean of b is about 2.6e-4, above t. A signed mean
    // of four −t would fall below t and skip, which the magnitude prevents.
    const ConvergenceCase cases[] = {
        {"l = 5 is never tested", 5, 20, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}, 5},
        {"l = 5 with small history", 5, 20, {0, s, s, s, s}, {0, s, s, s, s}, 5},
        {"l = 6, MAXITER 20", 6, 20, {9, 9, s, s, s, s, 9}, {9, 9, s, -s, s, s, 9}, 15},
        {"l = 6, MAXITER 8 keeps l", 6, 8, {9, 9, s, s, s, s}, {9, 9, s, s, s, s}, 6},
        {"one scan still turning", 6, 20, {0, 0, s, s, s, s}, {0, 0, s, s, 9 * t, s}, 6},
        {"a mean equal to the threshold is not below it",
         6,
         20,
         {0, 0, t, t, t, t},
         {0, 0, s, s, s, s},
         6},
        {"negative corrections count by magnitude",
         6,
         20,
         {0, 0, -t, -t, -t, -t},
         {0, 0, s, s, s, s},
         6},
        {"MAXITER - 5 below l keeps l", 7, 11, {0, 0, 0, s, s, s, s}, {0, 0, 0, s, s, s, s}, 7},
    };
    Settings settings;
    settings.alphaRadians = t;
    for (const ConvergenceCase &c : cases) {
        settings.MAXITER = c.MAXITER;
        YawHistory a, b;
        for (int32_t i = 0; i < 8; ++i) {
            a.entries[i] = c.a[i];
            b.entries[i] = c.b[i];
        }
        EXPECT_EQ(checkConvergence(settings, a, b, c.l), c.expected) << c.what;
    }
}

} // namespace
