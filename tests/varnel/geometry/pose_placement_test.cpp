// Pose matrices and the GPS placement of scans.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/geometry/placement.h"
#include "varnel/geometry/pose.h"

using namespace varnel;

namespace {

// Radians per degree, pi / 180, so 10 * kDeg is about 0.1745. The placement cases are written in
// degrees and converted with it.
constexpr double kDeg = 0.017453292519943295;

using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 multiply(const Mat3 &a, const Mat3 &b) {
    // The braces zero all nine elements, which the loop needs because it adds into them with +=.
    Mat3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                c[r][k] += a[r][j] * b[j][k];
    return c;
}

// Rz(yaw) · Ry(pitch) · Rx(roll) from the elementary rotations.
Mat3 oracleRotation(double roll, double pitch, double yaw) {
    const Mat3 rx = {{{1, 0, 0}, {0, cos(roll), -sin(roll)}, {0, sin(roll), cos(roll)}}};
    const Mat3 ry = {{{cos(pitch), 0, sin(pitch)}, {0, 1, 0}, {-sin(pitch), 0, cos(pitch)}}};
    const Mat3 rz = {{{cos(yaw), -sin(yaw), 0}, {sin(yaw), cos(yaw), 0}, {0, 0, 1}}};
    // With column vectors the rightmost factor acts first, so a point is rolled, then pitched,
    // then yawed. Swapping the factors gives a different rotation as soon as two angles are
    // non-zero.
    return multiply(rz, multiply(ry, rx));
}

} // namespace

TEST(PoseMatrix, ZeroAnglesGiveTheIdentityWithTheTranslationInColumnThree) {
    const PoseMatrix p = buildPoseMatrix(0, 0, 0, 1.0, 10.5, -20.25, 3);
    const double expected[4][4] = {{1, 0, 0, 10.5}, {0, 1, 0, -20.25}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    // Exact comparison works because cos(0) is 1 and sin(0) is 0. An element that comes out as
    // -0.0 also passes, since it compares equal to 0.0.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(p.m[r][c], expected[r][c]) << r << "," << c;
}

TEST(PoseMatrix, YawAPlaneQuarterTurnMapsXOntoY) {
    const PoseMatrix p = buildPoseMatrix(0, 0, M_PI / 2, 1.0, 100, 200, 300);
    double out[3];
    // The x unit vector turns to (0, 1, 0), and adding the translation gives (100, 201, 300). The
    // tolerance is needed because M_PI / 2 is rounded and its cosine is about 6e-17, not 0.
    movePoint(p, 1, 0, 0, out);
    EXPECT_NEAR(out[0], 100, 1e-12);
    EXPECT_NEAR(out[1], 201, 1e-12);
    EXPECT_NEAR(out[2], 300, 1e-12);
    // The y unit vector turns to (-1, 0, 0), hence 100 - 1 = 99 in x and an unchanged 200 in y.
    movePoint(p, 0, 1, 0, out);
    EXPECT_NEAR(out[0], 99, 1e-12);
    EXPECT_NEAR(out[1], 200, 1e-12);
}

TEST(PoseMatrix, PitchAndRollSigns) {
    // With the other two angles at 0 their cosines are exactly 1, so the sine stands alone in its
    // element and can be compared exactly. The signs fix the direction of rotation: positive pitch
    // lowers the x axis, positive roll raises the y axis.
    const PoseMatrix pitch = buildPoseMatrix(0, 0.3, 0, 1.0, 0, 0, 0);
    EXPECT_EQ(pitch.m[2][0], -sin(0.3));
    EXPECT_EQ(pitch.m[0][2], sin(0.3));
    const PoseMatrix roll = buildPoseMatrix(0.3, 0, 0, 1.0, 0, 0, 0);
    EXPECT_EQ(roll.m[2][1], sin(0.3));
    EXPECT_EQ(roll.m[1][2], -sin(0.3));
}

TEST(PoseMatrix, ScaleMultipliesTheRotationOnly) {
    const PoseMatrix one = buildPoseMatrix(0.1, -0.2, 0.7, 1.0, 5, 6, 7);
    const PoseMatrix two = buildPoseMatrix(0.1, -0.2, 0.7, 2.0, 5, 6, 7);
    for (int r = 0; r < 3; ++r) {
        // Doubling a double changes just its exponent, so a scale of 2 brings no rounding and the
        // elements can be compared exactly. A scale such as 1.1 would need a tolerance.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(two.m[r][c], 2.0 * one.m[r][c]) << r << "," << c;
        EXPECT_EQ(two.m[r][3], one.m[r][3]);
    }
    EXPECT_EQ(two.m[3][3], 1.0);
    EXPECT_EQ(two.m[3][0], 0.0);
}

TEST(PoseMatrix, AgreesWithTheProductOfTheElementaryRotations) {
    // A fixed seed repeats the same 200 angle triples on each run, and the failure message prints
    // it with the case number.
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    for (int i = 0; i < 200; ++i) {
        const double roll = angle(rng), pitch = angle(rng), yaw = angle(rng);
        const PoseMatrix p = buildPoseMatrix(roll, pitch, yaw, 1.0, 0, 0, 0);
        const Mat3 r = oracleRotation(roll, pitch, yaw);
        // The two sides round their products in different orders, so they may differ in the last
        // bits. ASSERT ends the test at the first mismatch instead of reporting up to 1800
        // elements.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                ASSERT_NEAR(p.m[a][b], r[a][b], 1e-15)
                    << "seed " << seed << " case " << i << " element " << a << "," << b;
    }
}

namespace {

struct PlacementCase {
    const char *what;
    double rollDeg, pitchDeg, yawDeg;
    int32_t GPSCORR;
    double GH;
    Vec3 gps, offset;
    Vec3 expected; // placed position relative to the offset
};

// Fields not set here stay zero. The case's offset and expected are not read, so callers pass the
// offset to placeScansFromGps themselves.
ScanRecord scanWith(const PlacementCase &c) {
    ScanRecord s{};
    s.Roll = c.rollDeg * kDeg;
    s.Pitch = c.pitchDeg * kDeg;
    s.Yaw = c.yawDeg * kDeg;
    s.GPSCORR = c.GPSCORR;
    s.GH = c.GH;
    s.GX = c.gps.x;
    s.GY = c.gps.y;
    s.GZ = c.gps.z;
    s.position = Vec3{-7, -8, -9}; // as loaded; replaced by the placement
    s.adjustedPosition = s.position;
    return s;
}

} // namespace

// The expected values are the GPS point plus the rotated vector (0, 0, -GH), less the offset. For
// roll 10 and GH 2 that vector becomes (0, 2·s10, -2·c10). GPSCORR 1 adds GH back in z, giving 100
// + 2·(1 - c10), so a level scan keeps its GZ. Yaw alone leaves a vertical vector unchanged.
TEST(Placement, PutsTheScannerOriginBelowTheAntennaAlongItsOwnAxis) {
    const double s10 = sin(10 * kDeg), c10 = cos(10 * kDeg);
    const Vec3 g = {1000.5, 2000.5, 100.0}, off = {1000, 2000, 0};
    const PlacementCase cases[] = {
        {"level, GPSCORR 2", 0, 0, 0, 2, 1.5, g, off, {0.5, 0.5, 98.5}},
        {"level, GPSCORR 1 keeps GZ", 0, 0, 0, 1, 1.5, g, off, {0.5, 0.5, 100.0}},
        {"level, GPSCORR -1 acts as 2", 0, 0, 0, -1, 1.5, g, off, {0.5, 0.5, 98.5}},
        {"level, offset in z", 0, 0, 0, 2, 1.5, g, {1000, 2000, 50}, {0.5, 0.5, 48.5}},
        {"roll 10, GPSCORR 2", 10, 0, 0, 2, 2.0, g, off, {0.5, 0.5 + 2 * s10, 100 - 2 * c10}},
        {"roll 10, GPSCORR 1", 10, 0, 0, 1, 2.0, g, off, {0.5, 0.5 + 2 * s10, 100 + 2 * (1 - c10)}},
        {"pitch 10, GPSCORR 2", 0, 10, 0, 2, 2.0, g, off, {0.5 - 2 * s10, 0.5, 100 - 2 * c10}},
        {"pitch 10, yaw 90", 0, 10, 90, 2, 2.0, g, off, {0.5, 0.5 - 2 * s10, 100 - 2 * c10}},
        {"yaw alone moves nothing", 0, 0, 37, 2, 2.0, g, off, {0.5, 0.5, 98.0}},
    };
    for (const PlacementCase &c : cases) {
        std::vector<ScanRecord> scans = {scanWith(c)};
        placeScansFromGps(scans, c.offset);
        const ScanRecord &s = scans[0];
        EXPECT_NEAR(s.position.x, c.expected.x, 1e-12) << c.what;
        EXPECT_NEAR(s.position.y, c.expected.y, 1e-12) << c.what;
        EXPECT_NEAR(s.position.z, c.expected.z, 1e-12) << c.what;
        EXPECT_EQ(s.adjustedPosition.x, s.position.x) << c.what;
        EXPECT_EQ(s.adjustedPosition.z, s.position.z) << c.what;
        // Placement also rewrites the GPS fields, which now hold the scanner origin in global
        // coordinates instead of the antenna's. The sum is formed as here, offset plus position,
        // so it matches to the last bit.
        EXPECT_EQ(s.GX, c.offset.x + s.position.x) << c.what;
        EXPECT_EQ(s.GY, c.offset.y + s.position.y) << c.what;
        EXPECT_EQ(s.GZ, c.offset.z + s.position.z) << c.what;
        EXPECT_EQ(s.GPSCORR, 0) << c.what;
    }
}

TEST(Placement, TheLevelScannerEndsExactlyWhereTheAntennaHeightSays) {
    std::vector<ScanRecord> scans = {
        scanWith({"", 0, 0, 0, 2, 1.5, {1000.5, 2000.5, 100.0}, {}, {}})};
    placeScansFromGps(scans, Vec3{1000, 2000, 0});
    // These inputs and results are exact binary fractions, so no tolerance is needed: 1000.5 -
    // 1000 is 0.5 and 100 - 1.5 is 98.5.
    EXPECT_EQ(scans[0].position.x, 0.5);
    EXPECT_EQ(scans[0].position.y, 0.5);
    EXPECT_EQ(scans[0].position.z, 98.5);
    EXPECT_EQ(scans[0].GX, 1000.5);
    EXPECT_EQ(scans[0].GY, 2000.5);
    EXPECT_EQ(scans[0].GZ, 98.5);
}

TEST(Placement, GpscorrZeroIsLeftAsLoadedAndAScanIsPlacedOnce) {
    std::vector<ScanRecord> scans = {
        scanWith({"", 10, 5, 30, 0, 1.5, {1000.5, 2000.5, 100.0}, {}, {}}),
        scanWith({"", 0, 0, 0, 2, 1.5, {1000.5, 2000.5, 100.0}, {}, {}})};
    placeScansFromGps(scans, Vec3{1000, 2000, 0});
    // The non-zero angles and GH would have moved this scan had it been placed, so the marker
    // values -7 and -9 from scanWith show that it was skipped.
    EXPECT_EQ(scans[0].position.x, -7);
    EXPECT_EQ(scans[0].adjustedPosition.z, -9);
    EXPECT_EQ(scans[0].GX, 1000.5);
    EXPECT_EQ(scans[0].GZ, 100.0);
    EXPECT_EQ(scans[1].position.z, 98.5);
    // Placing again changes nothing: GPSCORR is 0 now.
    placeScansFromGps(scans, Vec3{1000, 2000, 0});
    // GZ already holds the scanner height, so a second placement would take off GH again and give
    // 97.0.
    EXPECT_EQ(scans[1].position.z, 98.5);
    EXPECT_EQ(scans[1].GZ, 98.5);
}
