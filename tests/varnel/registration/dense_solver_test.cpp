#include "varnel/registration/plane_solver.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/varnel/registration/step_clouds.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/registration/pairs.h"

using namespace pointfiles;
using namespace varnel;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A flat patch of a scene: origin + s·u + t·v for s, t in [0, 1).
struct Patch {
    double origin[3], u[3], v[3];
};

// Ground, four walls, a ramp rising along x, a wall at 45° and a roof
// sloping along y: normals in seven directions.
const std::vector<Patch> kManyPlanes = {
    {{-8, -8, 0.25}, {16, 0, 0}, {0, 16, 0}},    {{7.5, -7.5, 0.25}, {0, 15, 0}, {0, 0, 3}},
    {{-7.5, -7.5, 0.25}, {0, 15, 0}, {0, 0, 3}}, {{-7.5, 7.5, 0.25}, {15, 0, 0}, {0, 0, 3}},
    {{-7.5, -7.5, 0.25}, {15, 0, 0}, {0, 0, 3}}, {{1, -6, 0.5}, {4, 0, 1.2}, {0, 4, 0}},
    {{2, 5, 0.25}, {3, -3, 0}, {0, 0, 2.5}},     {{-6, 2, 2.5}, {4, 0, 0}, {0, 3, -0.9}},
};
const std::vector<Patch> kFlatGround = {{{-8, -8, 0.25}, {16, 0, 0}, {0, 16, 0}}};

double patchArea(const Patch &p) {
    const double c[3] = {p.u[1] * p.v[2] - p.u[2] * p.v[1], p.u[2] * p.v[0] - p.u[0] * p.v[2],
                         p.u[0] * p.v[1] - p.u[1] * p.v[0]};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// `count` points of the patches (shared by area), as the scanner at (px, py,
// pz) whose recorded yaw is `yawError` too small records them; `noise` along
// each patch's normal.
std::vector<BovPoint> samplePatches(const std::vector<Patch> &patches, double px, double py,
                                    double pz, double yawError, uint32_t count, uint32_t seed,
                                    double noise = 0) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> gauss(0, 1);
    const auto unit = [&gen]() { return gen() / 4294967296.0; };
    double total = 0;
    for (const Patch &p : patches)
        total += patchArea(p);
    const double c = std::cos(yawError), s = std::sin(yawError);
    std::vector<BovPoint> out;
    for (const Patch &p : patches) {
        const uint32_t n = static_cast<uint32_t>(count * patchArea(p) / total);
        const double area = patchArea(p);
        const double normal[3] = {(p.u[1] * p.v[2] - p.u[2] * p.v[1]) / area,
                                  (p.u[2] * p.v[0] - p.u[0] * p.v[2]) / area,
                                  (p.u[0] * p.v[1] - p.u[1] * p.v[0]) / area};
        for (uint32_t k = 0; k < n; ++k) {
            const double a = unit(), b = unit(), e = noise > 0 ? noise * gauss(gen) : 0;
            double q[3];
            for (int d = 0; d < 3; ++d)
                q[d] = p.origin[d] + a * p.u[d] + b * p.v[d] + e * normal[d];
            const double dx = q[0] - px, dy = q[1] - py;
            out.push_back(BovPoint{static_cast<float>(c * dx - s * dy),
                                   static_cast<float>(s * dx + c * dy),
                                   static_cast<float>(q[2] - pz), 0});
        }
    }
    return out;
}

ScanRecord scanAt(int32_t PID, double x, double y, double z) {
    ScanRecord s{};
    s.position = s.adjustedPosition = Vec3{x, y, z};
    s.PID = PID;
    s.SDGZ = 0.02;
    s.pairResults.assign(2, PairResult{});
    return s;
}

// Scan A at (-3, 0) and scan B at (3, 1), both truly 1.5 high; the records
// carry the yaw errors and B's height error, and the clouds are moved by the
// records into one grid of 1 m cubes.
struct PlanePair {
    RunState run;
    PairWorkspace ws;
    PlanePair(const std::vector<Patch> &scene, double yawErrorA, double yawErrorB,
              double heightErrorB, double noise = 0) {
        run.settings.SOLVER = 1;
        run.settings.NUMPPC = 30; // many samples: the floats of the records round by 5e-7
        run.scans = {scanAt(1, -3, 0, 1.5), scanAt(2, 3, 1, 1.5 + heightErrorB)};
        ws.gridA = unitGrid(18, 18, 6); // cubes of 1 m from (-9, -9, -1)
        ws.gridA.origin[0] = ws.gridA.origin[1] = -9;
        ws.gridA.origin[2] = -1;
        ws.gridB = ws.gridA;
        ws.rawA = samplePatches(scene, -3, 0, 1.5, yawErrorA, 200000, 31, noise);
        ws.rawB = samplePatches(scene, 3, 1, 1.5, yawErrorB, 200000, 32, noise);
        ws.countA = static_cast<uint32_t>(ws.rawA.size());
        ws.countB = static_cast<uint32_t>(ws.rawB.size());
        ws.pointsA.resize(ws.countA);
        ws.pointsB.resize(ws.countB);
        movePlanePairAgain(ws, run.scans[0], run.scans[1], PlanePairResult{});
    }
};

TEST(PlaneWindow, NarrowsFromTheInitialToTheFinalDistance) {
    Settings s;
    s.MAXDISTINITIAL = 0.4;
    s.MAXDISTFINAL = 0.1;
    EXPECT_DOUBLE_EQ(planeWindow(s, 0), 0.4);
    EXPECT_DOUBLE_EQ(planeWindow(s, 1), 0.2);
    EXPECT_EQ(planeWindow(s, 2), 0.1);
    EXPECT_EQ(planeWindow(s, 30), 0.1);
    s.MAXDISTINITIAL = 0.05; // below the final one: the final window throughout
    EXPECT_EQ(planeWindow(s, 0), 0.1);
}

TEST(LocalPlane, FitsTheNearestPointsAndRefusesWhatIsNoPlane) {
    // Sixteen points of the plane z = 0.5 near the sample, and far points
    // off it that must not be among the neighbours.
    std::vector<GridPoint> B;
    for (int k = 0; k < 16; ++k)
        B.push_back(pointAt(0.1 * (k % 4), 0.1 * (k / 4), 0.5));
    for (int k = 0; k < 8; ++k)
        B.push_back(pointAt(0.9, 0.9, 0.1 * k));
    const LocalPlane flat = fitLocalPlane(pointAt(0.15, 0.15, 0.6), B.data(), 0, 24);
    ASSERT_TRUE(flat.planar);
    EXPECT_NEAR(std::fabs(flat.normal[2]), 1, 1e-12);
    EXPECT_NEAR(flat.centroid[2], 0.5, 1e-12);

    // A corner: half the neighbours on a floor, half on a wall.
    std::vector<GridPoint> corner;
    for (int k = 0; k < 8; ++k) {
        corner.push_back(pointAt(0.1 * (k % 4), 0.05 + 0.1 * (k / 4), 0));
        corner.push_back(pointAt(0.1 * (k % 4), 0, 0.05 + 0.1 * (k / 4)));
    }
    EXPECT_FALSE(fitLocalPlane(pointAt(0.15, 0.05, 0.05), corner.data(), 0, 16).planar);
    // Points on one line, and too few points.
    std::vector<GridPoint> line;
    for (int k = 0; k < 10; ++k)
        line.push_back(pointAt(0.1 * k, 0.2 * k, 0));
    EXPECT_FALSE(fitLocalPlane(pointAt(0, 0, 0.1), line.data(), 0, 10).planar);
    EXPECT_FALSE(fitLocalPlane(pointAt(0.15, 0.15, 0.6), B.data(), 0, 4).planar);
}

// Exact planes facing many directions: the three unknowns are found to 1e-9
// within three passes, also when the misfit at the scene's edge exceeds the
// final window, which the wider first window catches.
TEST(PlaneSolver, RecoversAppliedYawsAndHeightOnExactPlanesWithinThreePasses) {
    const struct {
        double yawA, yawB, height, initial, final;
    } cases[] = {
        {0.05, -0.15, 0.04, 0.5, 0.1},
        {-0.3, 0.2, -0.03, 0.5, 0.02}, // 0.3° is 6 cm at 11 m, more than the final 2 cm
        {0, 0.15, 0, 0.1, 0.1},
    };
    for (const auto &c : cases) {
        PlanePair pair(kManyPlanes, c.yawA * kRadiansPerDegree, c.yawB * kRadiansPerDegree,
                       c.height);
        Settings &s = pair.run.settings;
        s.MAXITER = 10;
        s.MAXDISTINITIAL = c.initial;
        s.MAXDISTFINAL = c.final;
        int passes = 0;
        const PlanePairResult r = solvePairByPlanes(
            s, pair.ws, pair.run.scans[0], pair.run.scans[1], [&](double, int32_t) { ++passes; });
        EXPECT_LE(r.passes, 3) << c.yawA << " " << c.yawB;
        EXPECT_EQ(passes, r.passes);
        EXPECT_NEAR(r.yawA, -c.yawA * kRadiansPerDegree, 1e-9) << c.yawA;
        EXPECT_NEAR(r.yawB, -c.yawB * kRadiansPerDegree, 1e-9) << c.yawB;
        EXPECT_NEAR(r.height, c.height, 1e-9) << c.height;
        EXPECT_LT(r.rms, 1e-5);
        EXPECT_GT(r.count, 3000);
        for (int e : {0, 3, 5})
            EXPECT_GT(r.information[e], 0) << e;
    }
}

// Two scans of flat ground cannot fix a yaw: the height is found, both yaws
// are held at 0 and carry no information.
TEST(PlaneSolver, FlatGroundFindsTheHeightAndHoldsBothYaws) {
    PlanePair pair(kFlatGround, 0.1 * kRadiansPerDegree, -0.2 * kRadiansPerDegree, 0.03, 0.002);
    pair.run.settings.MAXITER = 10;
    const PlanePairResult r = solvePairByPlanes(pair.run.settings, pair.ws, pair.run.scans[0],
                                                pair.run.scans[1], [](double, int32_t) {});
    EXPECT_NEAR(r.height, 0.03, 1e-4);
    EXPECT_EQ(r.yawA, 0);
    EXPECT_EQ(r.yawB, 0);
    EXPECT_LE(r.passes, 3);
    EXPECT_NEAR(r.rms, 0.002 * std::sqrt(1 + 1.0 / kPlaneNeighbours), 0.0005);
    EXPECT_GT(r.information[5], 0);
    for (int e : {0, 1, 2, 3, 4})
        EXPECT_NEAR(r.information[e], 0, 1e-9 * r.information[5]) << e;
}

// Through registerPair: the same lines and row formats as the documented
// solver, the slots from the plane solver, the information turned to each
// owner's order.
TEST(PlaneSolver, RegisterPairGivesTheDocumentedSlotsRowAndLines) {
    PlanePair pair(kManyPlanes, 0, 0.1 * kRadiansPerDegree, 0.02);
    pair.run.settings.MAXITER = 10;
    YawHistories unused;
    const PairRegistration r = registerPair(pair.run, pair.ws, 0, 1, 6.5, unused);
    EXPECT_TRUE(unused.A.entries.empty());
    EXPECT_NEAR(r.slotOfB.rotation, -0.1 * kRadiansPerDegree, 1e-9);
    EXPECT_NEAR(r.slotOfA.rotation, 0, 1e-9);
    EXPECT_EQ(r.slotOfB.dZ, -r.slotOfA.dZ);
    EXPECT_EQ(r.slotOfA.numpts, r.slotOfB.numpts);
    const double *a = r.slotOfA.information, *b = r.slotOfB.information;
    const auto e = informationEntry;
    EXPECT_EQ(b[e(0, 0)], a[e(1, 1)]);
    EXPECT_EQ(b[e(1, 1)], a[e(0, 0)]);
    EXPECT_EQ(b[e(0, 1)], a[e(0, 1)]);
    EXPECT_EQ(b[e(0, 2)], -a[e(1, 2)]);
    EXPECT_EQ(b[e(1, 2)], -a[e(0, 2)]);
    EXPECT_EQ(b[e(2, 2)], a[e(2, 2)]);

    char expected[256];
    snprintf(expected, sizeof expected, "RMS for Scans 1 and 2: %lf%s\n\n", r.slotOfA.rms,
             std::string(36, ' ').c_str());
    const std::string tail = expected;
    ASSERT_GT(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(r.console.find("Registering Scans 1 and 2. Current RMS: "), 0u) << r.console;
    snprintf(expected, sizeof expected, "1,%lf,2,%lf,0.000000,0.000000,%lf,%lf,%u,",
             r.slotOfA.rotation / kRadiansPerDegree, r.slotOfB.rotation / kRadiansPerDegree,
             r.slotOfA.dZ, r.slotOfA.rms, r.slotOfA.numpts);
    EXPECT_EQ(r.row.find(expected), 0u) << r.row << "\n" << expected;
    EXPECT_EQ(r.row.substr(r.row.size() - 10), ",6.500000\n");
}

} // namespace
