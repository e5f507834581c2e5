#include "varnel/registration/dense/dense_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/registration/dense/cloud.h"
#include "varnel/registration/dense/correspondences.h"
#include "varnel/registration/dense/fit_measures.h"
#include "varnel/registration/pairs.h"
#include "varnel/setup/chunks.h"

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

// Every patch cut into tiles × tiles patches.
std::vector<Patch> tiled(const std::vector<Patch> &patches, int tiles) {
    std::vector<Patch> out;
    for (const Patch &p : patches)
        for (int i = 0; i < tiles; ++i)
            for (int k = 0; k < tiles; ++k) {
                Patch t;
                for (int d = 0; d < 3; ++d) {
                    t.u[d] = p.u[d] / tiles;
                    t.v[d] = p.v[d] / tiles;
                    t.origin[d] = p.origin[d] + i * t.u[d] + k * t.v[d];
                }
                out.push_back(t);
            }
    return out;
}

double patchArea(const Patch &p) {
    const double c[3] = {p.u[1] * p.v[2] - p.u[2] * p.v[1], p.u[2] * p.v[0] - p.u[0] * p.v[2],
                         p.u[0] * p.v[1] - p.u[1] * p.v[0]};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// `count` points of the patches (shared by area), as the scanner at (px, py,
// pz) whose recorded yaw is `yawError` too small records them (so its yaw
// correction is -yawError); `noise` along each patch's normal.
std::vector<BovPoint> samplePatches(const std::vector<Patch> &patches, double px, double py,
                                    double pz, double yawError, uint32_t count, uint32_t seed,
                                    double noise = 0, const std::vector<double> &offsets = {}) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> gauss(0, 1);
    const auto unit = [&gen]() { return gen() / 4294967296.0; };
    double total = 0;
    for (const Patch &p : patches)
        total += patchArea(p);
    const double c = std::cos(yawError), s = std::sin(yawError);
    std::vector<BovPoint> out;
    for (size_t at = 0; at < patches.size(); ++at) {
        const Patch &p = patches[at];
        const double shift =
            at < offsets.size() ? offsets[at] : 0; // the whole patch, along its normal
        const uint32_t n = static_cast<uint32_t>(count * patchArea(p) / total);
        const double area = patchArea(p);
        const double normal[3] = {(p.u[1] * p.v[2] - p.u[2] * p.v[1]) / area,
                                  (p.u[2] * p.v[0] - p.u[0] * p.v[2]) / area,
                                  (p.u[0] * p.v[1] - p.u[1] * p.v[0]) / area};
        for (uint32_t k = 0; k < n; ++k) {
            const double a = unit(), b = unit(), e = (noise > 0 ? noise * gauss(gen) : 0) + shift;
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
    return s;
}

constexpr uint32_t kScanPoints = 80000;
constexpr uint32_t kFewPoints = 30000;
// Points a scan where the result is compared with the truth to 1e-8: the
// rounding of the records to floats averages out over many.
constexpr uint32_t kExactPoints = 200000;

// Scan A at (-3, 0) and scan B at (3, 1), both truly 1.5 high; the records
// carry the yaw errors and B's height error (and horizontal error), and the
// workspace holds the raw records as read.
struct PlanePair {
    RunState run;
    PairWorkspace ws;
    PlanePair(const std::vector<Patch> &scene, double yawErrorA, double yawErrorB,
              double heightErrorB, double noise = 0, double xErrorB = 0, double yErrorB = 0,
              uint32_t points = kScanPoints) {
        run.settings.SOLVER = 1;
        run.scans = {scanAt(1, -3, 0, 1.5),
                     scanAt(2, 3 + xErrorB, 1 + yErrorB, 1.5 + heightErrorB)};
        ws.rawA = samplePatches(scene, -3, 0, 1.5, yawErrorA, points, 31, noise);
        ws.rawB = samplePatches(scene, 3, 1, 1.5, yawErrorB, points, 32, noise);
        ws.countA = static_cast<uint32_t>(ws.rawA.size());
        ws.countB = static_cast<uint32_t>(ws.rawB.size());
    }
    DensePairResult solve(uint32_t threads = 1, DenseStageClock *clock = nullptr) {
        int passes = 0;
        const DensePairResult r = solvePairDense(
            run.settings, ws, run.scans[0], run.scans[1], threads,
            [&](double, int32_t) { ++passes; }, clock);
        EXPECT_EQ(passes, r.passes);
        return r;
    }
};

TEST(DenseWindow, NarrowsFromTheInitialToTheFinalDistance) {
    Settings s;
    s.MAXDISTINITIAL = 0.4;
    s.MAXDISTFINAL = 0.1;
    EXPECT_DOUBLE_EQ(denseWindow(s, 0), 0.4);
    EXPECT_DOUBLE_EQ(denseWindow(s, 1), 0.2);
    EXPECT_EQ(denseWindow(s, 2), 0.1);
    EXPECT_EQ(denseWindow(s, 30), 0.1);
    s.MAXDISTINITIAL = 0.05; // below the final one: the final window throughout
    EXPECT_EQ(denseWindow(s, 0), 0.1);
}

// Exact planes facing many directions: both yaws, the height and (with
// ADJUSTXY 1) B's shift are found to 1e-8, the relative pose with the shift
// free to 1e-7 (the records are floats, rounded by up to 5e-7 at 10 m), also when the misfit at the
// scene's edge exceeds the final window.
TEST(DenseSolver, RecoversYawsHeightAndShiftOnExactPlanes) {
    const double kExact = 1e-8;
    const struct {
        double yawA, yawB, height, x, y; // errors of the records, degrees and metres
        int32_t adjustXY;
        double final; // MAXDISTFINAL
    } cases[] = {
        {-0.3, 0.2, -0.03, 0, 0, 0, 0.02}, // 0.3° is 6 cm at 11 m, more than the final 2 cm
        {0, 0.15, 0, 0, 0, 0, 0.1},
        {0, -0.2, -0.01, -0.02, 0.012, 1, 0.05},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.yawA) + " " + std::to_string(c.yawB) + " xy " +
                     std::to_string(c.x));
        PlanePair pair(kManyPlanes, c.yawA * kRadiansPerDegree, c.yawB * kRadiansPerDegree,
                       c.height, 0, c.x, c.y, kExactPoints);
        Settings &s = pair.run.settings;
        s.MAXDISTFINAL = c.final;
        s.ADJUSTXY = c.adjustXY;
        // Without noise the stop rule's floor holds the last step to a
        // thousandth of a twentieth of MAXDISTFINAL (1 to 5 µm) at the points.
        deriveSettingValues(s);
        const DensePairResult r = pair.solve(8);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.rejection, kPairAccepted);
        if (c.adjustXY == 0) {
            EXPECT_NEAR(r.pose[kYawA], -c.yawA * kRadiansPerDegree, kExact);
            EXPECT_NEAR(r.pose[kYawB], -c.yawB * kRadiansPerDegree, kExact);
            EXPECT_NEAR(r.pose[kShiftZ], c.height, kExact);
            EXPECT_EQ(r.pose[kShiftX], 0);
            EXPECT_EQ(r.pose[kShiftY], 0);
        } else {
            // Alone a pair with its shift free sees only how the scans lie to
            // each other (turning both together changes nothing it measures):
            // B's pose in A's frame is exact, whatever A's yaw.
            const ScanRecord &A = pair.run.scans[0], &B = pair.run.scans[1];
            const auto relative = [&](double yawA, double yawB, double dX, double dY, double dZ,
                                      double out[3]) {
                const double ya = A.Yaw + yawA, yb = B.Yaw + yawB;
                const double tx = B.position.x - dX - A.position.x;
                const double ty = B.position.y - dY - A.position.y;
                out[0] = std::cos(ya) * tx + std::sin(ya) * ty; // B's place in A's frame
                out[1] = -std::sin(ya) * tx + std::cos(ya) * ty;
                out[2] = yb - ya;
                (void)dZ;
            };
            double found[3], truth[3];
            relative(r.pose[kYawA], r.pose[kYawB], r.pose[kShiftX], r.pose[kShiftY], 0, found);
            relative(-c.yawA * kRadiansPerDegree, -c.yawB * kRadiansPerDegree, c.x, c.y, 0, truth);
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(found[d], truth[d], 10 * kExact) << d;
            EXPECT_NEAR(r.pose[kShiftZ], c.height, kExact);
        }
        EXPECT_LT(r.rms, 1e-5);
        EXPECT_GT(r.count, kExactPoints / 4);
        const auto e = informationEntry;
        for (int u : {0, 1, 2})
            EXPECT_GT(r.information[e(u, u)], 0) << u;
        for (int u : {3, 4})
            EXPECT_EQ(r.information[e(u, u)] > 0, c.adjustXY == 1) << u;
    }
}

// Compasses are off by degrees and GPS heights by decimetres: the coarse
// search brings the pair in and the passes converge within the default
// MAXPASSES, from either side.
TEST(DenseSolver, ConvergesFromLargeStartErrors) {
    const struct {
        double yawA, yawB, height;
    } cases[] = {{3, -3, 0.2}, {-5, 4, -0.3}, {0, 5, 0.3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.yawA) + " " + std::to_string(c.yawB));
        PlanePair pair(kManyPlanes, c.yawA * kRadiansPerDegree, c.yawB * kRadiansPerDegree,
                       c.height, 0.002);
        const DensePairResult r = pair.solve(4);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.rejection, kPairAccepted);
        EXPECT_NEAR(r.pose[kYawA], -c.yawA * kRadiansPerDegree, 0.0005 * kRadiansPerDegree);
        EXPECT_NEAR(r.pose[kYawB], -c.yawB * kRadiansPerDegree, 0.0005 * kRadiansPerDegree);
        EXPECT_NEAR(r.pose[kShiftZ], c.height, 0.0005);
    }
}

// The result depends on the points alone: not on the number of threads, nor
// on the order the records come in (the cube sort of the preparation leaves
// them in an order that depends on the cube size).
TEST(DenseSolver, SameBytesForEveryThreadCountAndRecordOrder) {
    PlanePair first(kManyPlanes, 0.1 * kRadiansPerDegree, -0.2 * kRadiansPerDegree, 0.03, 0.003, 0,
                    0, kFewPoints);
    const DensePairResult one = first.solve(1);
    for (uint32_t threads : {2u, 3u, 8u, 15u}) {
        for (bool reversed : {false, true}) {
            PlanePair pair(kManyPlanes, 0.1 * kRadiansPerDegree, -0.2 * kRadiansPerDegree, 0.03,
                           0.003, 0, 0, kFewPoints);
            if (reversed) {
                std::reverse(pair.ws.rawA.begin(), pair.ws.rawA.end());
                std::rotate(pair.ws.rawB.begin(), pair.ws.rawB.begin() + 12345, pair.ws.rawB.end());
            }
            const DensePairResult many = pair.solve(threads);
            SCOPED_TRACE(std::to_string(threads) + (reversed ? " reordered" : ""));
            EXPECT_EQ(0, std::memcmp(many.pose, one.pose, sizeof one.pose));
            EXPECT_EQ(0, std::memcmp(many.information, one.information, sizeof one.information));
            EXPECT_EQ(many.rms, one.rms);
            EXPECT_EQ(many.count, one.count);
            EXPECT_EQ(many.passes, one.passes);
            EXPECT_EQ(many.movement, one.movement) << "the stop rule's figures too";
            EXPECT_EQ(many.movementBound, one.movementBound);
        }
    }
}

// A stage clock changes no byte of the result, on one thread or several;
// every stage takes time on it, and the stages that follow each other take
// no more than the whole call.
TEST(VarnelDenseStageClock, TimesEveryStageAndChangesNoResult) {
    const auto pair = [] {
        return PlanePair(kManyPlanes, 0.1 * kRadiansPerDegree, -0.2 * kRadiansPerDegree, 0.03,
                         0.003, 0, 0, kFewPoints);
    };
    for (uint32_t threads : {1u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        PlanePair plain = pair(), timed = pair();
        const DensePairResult without = plain.solve(threads);
        DenseStageClock clock;
        const auto start = std::chrono::steady_clock::now();
        const DensePairResult with = timed.solve(threads, &clock);
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(0, std::memcmp(with.pose, without.pose, sizeof with.pose));
        EXPECT_EQ(0, std::memcmp(with.information, without.information, sizeof with.information));
        EXPECT_EQ(0, std::memcmp(with.sigma, without.sigma, sizeof with.sigma));
        EXPECT_EQ(with.passes, without.passes);
        const std::pair<const char *, DenseStageTime> stages[] = {
            {"prepare", clock.prepare},
            {"keep", clock.keep},
            {"order", clock.order},
            {"tree", clock.tree},
            {"normals", clock.normals},
            {"placed", clock.placed},
            {"coarse", clock.coarse},
            {"passes", clock.passes},
            {"information", clock.information},
            {"registered", clock.registered}};
        for (const auto &[name, time] : stages) {
            EXPECT_GT(time.wallMs, 0) << name;
            EXPECT_GT(time.cpuMs, 0) << name;
        }
        EXPECT_LE(clock.prepare.wallMs + clock.placed.wallMs + clock.coarse.wallMs +
                      clock.passes.wallMs + clock.information.wallMs + clock.registered.wallMs,
                  wall);
    }
}

// Two scans of flat ground cannot fix a yaw: the height is found, both yaws
// are held at their start and carry no information.
TEST(DenseSolver, FlatGroundFindsTheHeightAndHoldsBothYaws) {
    PlanePair pair(kFlatGround, 0.1 * kRadiansPerDegree, -0.2 * kRadiansPerDegree, 0.03, 0.002);
    const DensePairResult r = pair.solve();
    EXPECT_NEAR(r.pose[kShiftZ], 0.03, 1e-4);
    EXPECT_EQ(r.held & ((1u << kYawA) | (1u << kYawB)), (1u << kYawA) | (1u << kYawB));
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.rms, 0.002 * std::sqrt(2.0), 0.0007);
    const auto e = informationEntry;
    EXPECT_GT(r.information[e(2, 2)], 0);
    for (int u : {0, 1})
        for (int v = 0; v < 5; ++v)
            EXPECT_EQ(r.information[e(u, v)], 0) << u << v;
}

// Scans that share no surface, or whose yaw is beyond any capture range,
// are refused with their reason and never adjust a scan.
TEST(DenseSolver, APairThatCannotBeBroughtInIsRejected) {
    {
        PlanePair apart(kManyPlanes, 0, 0, 0, 0.002);
        apart.run.scans[1].position.x = apart.run.scans[1].adjustedPosition.x = 60;
        const DensePairResult r = apart.solve();
        EXPECT_NE(r.rejection, kPairAccepted);
        EXPECT_EQ(r.count, 0);
    }
    {
        PlanePair above(kManyPlanes, 0, 0, 0, 0.002);
        above.run.settings.ZMIN = 100; // no point of either scan in the z band
        const DensePairResult r = above.solve();
        EXPECT_EQ(r.rejection, kPairOverlapLost);
        EXPECT_EQ(r.count, 0);
    }
    {
        PlanePair turned(kManyPlanes, 0, 100 * kRadiansPerDegree, 0, 0.002);
        const DensePairResult r = turned.solve(4);
        EXPECT_NE(r.rejection, kPairAccepted)
            << r.rejection << " " << r.shareStart << " " << r.shareEnd;
        PairResult slotOfA, slotOfB;
        densePairSlots(r, slotOfA, slotOfB);
        EXPECT_EQ(slotOfA.rejection, r.rejection);
        EXPECT_EQ(slotOfB.rejection, r.rejection);
    }
}

// The last pass allowed is judged like any other. With the window at
// MAXDISTFINAL from the first pass this pair's third pass moves its points
// by a sixth of the stop rule's bound and its second by five times it: at a
// cap of three passes it is accepted, at two refused with the rule's figures.
TEST(DenseSolver, ThePassAtTheCapCountsWhenItMeetsTheStopRule) {
    const auto pairAtCap = [](int32_t cap) {
        auto pair =
            std::make_unique<PlanePair>(kManyPlanes, 0.2 * kRadiansPerDegree,
                                        -0.3 * kRadiansPerDegree, 0.03, 0.002, 0, 0, kFewPoints);
        Settings &s = pair->run.settings;
        s.MAXDISTINITIAL = s.MAXDISTFINAL = 0.05;
        s.MAXPASSES = cap;
        s.MAXITER = 1; // SOLVER 0's cap: not SOLVER 1's
        return pair;
    };
    {
        const DensePairResult r = pairAtCap(3)->solve(4);
        EXPECT_EQ(r.passes, 3);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.rejection, kPairAccepted);
        EXPECT_LE(r.movement, r.movementBound);
        EXPECT_GT(r.movement, 0);
    }
    {
        const DensePairResult r = pairAtCap(2)->solve(4);
        EXPECT_EQ(r.passes, 2);
        EXPECT_FALSE(r.converged);
        EXPECT_EQ(r.rejection, kPairNotConverged);
        EXPECT_GT(r.movement, r.movementBound);
    }
    for (int32_t cap : {2, 3}) {
        SCOPED_TRACE(cap);
        auto pair = pairAtCap(cap);
        YawHistories unused;
        const PairRegistration reg = registerPair(pair->run, pair->ws, 0, 1, 6.5, unused);
        EXPECT_EQ(reg.slotOfA.rejection, cap == 3 ? kPairAccepted : kPairNotConverged);
        if (cap == 3) {
            EXPECT_EQ(reg.errors, "");
            continue;
        }
        double moved = 0, bound = 0, yawA = 0, yawB = 0;
        char end = 0;
        ASSERT_EQ(sscanf(reg.errors.c_str(),
                         "Pair 1-2 rejected: not converged in 2 passes (the last step moved "
                         "points by up to %lf mm, more than the %lf mm the stop rule allows; yaw "
                         "steps %lf and %lf degrees%c",
                         &moved, &bound, &yawA, &yawB, &end),
                  5)
            << reg.errors;
        EXPECT_EQ(reg.errors.substr(reg.errors.size() - 2), ")\n");
        EXPECT_GT(moved, bound);
        EXPECT_GT(bound, 0.1); // 5 % of the spread of 2 mm noise, both ways
        EXPECT_LT(bound, 0.2);
    }
}

// With the window still narrowing at the cap the pair cannot have
// converged, and the message says so.
TEST(DenseSolver, APairCappedBeforeTheFinalWindowSaysSo) {
    PlanePair pair(kManyPlanes, 0.05 * kRadiansPerDegree, 0, 0, 0.002, 0, 0, kFewPoints);
    pair.run.settings.MAXPASSES = 2;
    YawHistories unused;
    const PairRegistration reg = registerPair(pair.run, pair.ws, 0, 1, 6.5, unused);
    EXPECT_EQ(reg.slotOfA.rejection, kPairNotConverged);
    EXPECT_EQ(reg.errors, "Pair 1-2 rejected: not converged in 2 passes (the window narrows to "
                          "MAXDISTFINAL only in pass 3)\n");
}

// Through registerPair: the same lines and row formats as the documented
// solver, the slots from the dense solver, the information turned to each
// owner's order, the shifts in the table's dX and dY columns.
TEST(DenseSolver, RegisterPairGivesTheDocumentedSlotsRowAndLines) {
    PlanePair pair(kManyPlanes, 0, 0.1 * kRadiansPerDegree, 0.02, 0, 0.01, -0.02, kExactPoints);
    pair.run.settings.ADJUSTXY = 1;
    YawHistories unused;
    const PairRegistration r = registerPair(pair.run, pair.ws, 0, 1, 6.5, unused);
    EXPECT_TRUE(unused.A.entries.empty());
    EXPECT_EQ(r.errors, "");
    EXPECT_NEAR(r.slotOfB.rotation - r.slotOfA.rotation, -0.1 * kRadiansPerDegree, 1e-8);
    EXPECT_NEAR(r.slotOfA.dZ, 0.02, 1e-8);
    EXPECT_EQ(r.slotOfB.dZ, -r.slotOfA.dZ);
    EXPECT_EQ(r.slotOfB.dX, -r.slotOfA.dX);
    EXPECT_EQ(r.slotOfB.dY, -r.slotOfA.dY);
    EXPECT_NE(r.slotOfA.dX, 0);
    EXPECT_EQ(r.slotOfA.numpts, r.slotOfB.numpts);
    const double *a = r.slotOfA.information, *b = r.slotOfB.information;
    const auto e = informationEntry;
    EXPECT_EQ(b[e(0, 0)], a[e(1, 1)]);
    EXPECT_EQ(b[e(1, 1)], a[e(0, 0)]);
    EXPECT_EQ(b[e(0, 1)], a[e(0, 1)]);
    EXPECT_EQ(b[e(0, 2)], -a[e(1, 2)]);
    EXPECT_EQ(b[e(1, 2)], -a[e(0, 2)]);
    EXPECT_EQ(b[e(2, 2)], a[e(2, 2)]);
    EXPECT_EQ(b[e(3, 4)], a[e(3, 4)]);
    EXPECT_EQ(b[e(0, 3)], -a[e(1, 3)]);

    char expected[256];
    snprintf(expected, sizeof expected, "RMS for Scans 1 and 2: %lf%s\n\n", r.slotOfA.rms,
             std::string(36, ' ').c_str());
    const std::string tail = expected;
    ASSERT_GT(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(r.console.find("Registering Scans 1 and 2. Current RMS: "), 0u) << r.console;
    snprintf(expected, sizeof expected, "1,%lf,2,%lf,%lf,%lf,%lf,%lf,%u,",
             r.slotOfA.rotation / kRadiansPerDegree, r.slotOfB.rotation / kRadiansPerDegree,
             r.slotOfA.dX, r.slotOfA.dY, r.slotOfA.dZ, r.slotOfA.rms, r.slotOfA.numpts);
    EXPECT_EQ(r.row.find(expected), 0u) << r.row << "\n" << expected;
    EXPECT_EQ(r.row.substr(r.row.size() - 10), ",6.500000\n");
}

// Each tile of the walls and ground carrying its own offset in each scan (a
// wall's own range error, say) makes the residuals of a tile move together:
// the pair's information is divided by far more than when every point's
// error is its own, and the standard errors grow with it.
TEST(DenseInformation, ResidualsCorrelatedByTilesInflateThePairsCovariance) {
    const std::vector<Patch> scene = tiled(kManyPlanes, 4);
    const auto offsets = [&](uint32_t seed) {
        std::mt19937 gen(seed);
        std::normal_distribution<double> gauss(0, 0.002);
        std::vector<double> out(scene.size());
        for (double &o : out)
            o = gauss(gen);
        return out;
    };
    const double yawA = 0.1 * kRadiansPerDegree, yawB = -0.2 * kRadiansPerDegree;
    PlanePair independent(scene, yawA, yawB, 0.03, 0.002, 0, 0, kScanPoints);
    PlanePair correlated(scene, yawA, yawB, 0.03, 0.0005, 0, 0, kScanPoints);
    correlated.ws.rawA =
        samplePatches(scene, -3, 0, 1.5, yawA, kScanPoints, 31, 0.0005, offsets(7));
    correlated.ws.rawB = samplePatches(scene, 3, 1, 1.5, yawB, kScanPoints, 32, 0.0005, offsets(8));
    const DensePairResult free = independent.solve(4), tied = correlated.solve(4);
    ASSERT_EQ(free.rejection, kPairAccepted);
    ASSERT_EQ(tied.rejection, kPairAccepted);
    EXPECT_GE(free.inflation, 1);
    EXPECT_LT(free.inflation, 4);
    EXPECT_GT(tied.inflation, 20 * free.inflation);
    // Honest: the correlated pair's yaws stand within three of their own standard errors.
    for (int u : {kYawA, kYawB}) {
        const double truth = u == kYawA ? -yawA : -yawB;
        EXPECT_LT(std::fabs(tied.pose[u] - truth), 3 * tied.sigma[u]) << u;
        EXPECT_GT(tied.sigma[u], 2 * free.sigma[u]) << u;
    }
}

// The draw of a large scan's points: about kDenseAutoPoints of them, as many
// from every part of the scene, the same points in the same order whatever
// the order of the records and the number of threads, a repeated record kept once.
TEST(DenseCloud, ALargeScanKeepsTheSameEvenDrawForEveryRecordOrderAndThreadCount) {
    const uint32_t count = 1000000;
    std::vector<BovPoint> raw = samplePatches(kManyPlanes, -3, 0, 1.5, 0, count, 41, 0.002);
    raw.insert(raw.end(), raw.begin(), raw.begin() + 1000); // records repeated
    PoseMatrix placed{};
    for (int d = 0; d < 4; ++d)
        placed.m[d][d] = 1;
    std::vector<float> one;
    dense::keepPoints(raw, 0, placed, -1e9, 1e9, 1, one);
    const size_t kept = one.size() / 3;
    EXPECT_NEAR(static_cast<double>(kept), static_cast<double>(kDenseAutoPoints),
                0.01 * kDenseAutoPoints);
    // As many kept below the scanner's height as above, in the scene's share.
    const auto below = [](const std::vector<float> &xyz) {
        size_t n = 0;
        for (size_t i = 2; i < xyz.size(); i += 3)
            n += xyz[i] < 0 ? 1 : 0;
        return static_cast<double>(n) / static_cast<double>(xyz.size() / 3);
    };
    std::vector<float> all;
    for (const BovPoint &p : raw)
        all.insert(all.end(), {p.x, p.y, p.z});
    EXPECT_NEAR(below(one), below(all), 0.005);
    for (size_t i = 1; i < kept; ++i)
        EXPECT_FALSE(one[3 * i] == one[3 * i - 3] && one[3 * i + 1] == one[3 * i - 2] &&
                     one[3 * i + 2] == one[3 * i - 1])
            << i;
    for (uint32_t threads : {2u, 8u}) {
        std::vector<BovPoint> shuffled = raw;
        std::reverse(shuffled.begin(), shuffled.end());
        std::rotate(shuffled.begin(), shuffled.begin() + 54321, shuffled.end());
        std::vector<float> many;
        dense::keepPoints(shuffled, 0, placed, -1e9, 1e9, threads, many);
        EXPECT_EQ(many, one) << threads;
    }
}

// The Morton key of a point's cell of edge `edge`, bit by bit.
uint64_t mortonOf(const float *p, double edge) {
    uint64_t key = 0;
    for (int d = 0; d < 3; ++d) {
        const double c = std::max(-1048576.0, std::min(1048575.0, std::floor(p[d] / edge)));
        const uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(c) + 1048576);
        for (int b = 0; b < 21; ++b)
            key |= ((index >> b) & 1u) << (3 * b + d);
    }
    return key;
}

// Every stage of a cloud -- the points kept (the even draw, one per voxel,
// every distinct point), their order along the Morton curve, the normals --
// gives the same bytes for any number of threads and any order of the
// records; the order is that of the cells, then of the coordinates.
TEST(VarnelDenseThreads, EveryStageOfACloudGivesTheSameBytesForAnyThreads) {
    std::vector<BovPoint> raw = samplePatches(kManyPlanes, -3, 0, 1.5, 0.2, 760000, 43, 0.002);
    raw.insert(raw.end(), raw.begin() + 5000, raw.begin() + 6000); // records repeated
    raw.push_back(BovPoint{std::nanf(""), 0, 0, 0});
    raw.push_back(BovPoint{1, 1, 50, 0}); // above the band
    PoseMatrix placed{};
    for (int d = 0; d < 4; ++d)
        placed.m[d][d] = 1;
    placed.m[2][3] = 1.5;
    std::vector<BovPoint> shuffled = raw;
    std::mt19937 gen(7);
    std::shuffle(shuffled.begin(), shuffled.end(), gen);
    for (const double voxel : {0.0, 0.02, 0.001}) {
        SCOPED_TRACE(voxel);
        dense::DenseCloud one;
        dense::keepPoints(raw, voxel, placed, -1, 10, 1, one.xyz);
        const size_t n = one.size();
        ASSERT_GT(n, 1000u);
        if (voxel == 0) { // the draw decides every point alone, at the share's own bound
            size_t candidates = 0;
            std::vector<BovPoint> drawn;
            for (const BovPoint &p : raw)
                if (std::isfinite(p.x) && p.z + 1.5 >= -1 && p.z + 1.5 <= 10)
                    ++candidates;
            const double share = static_cast<double>(kDenseAutoPoints) / candidates;
            for (const BovPoint &p : raw)
                if (std::isfinite(p.x) && p.z + 1.5 >= -1 && p.z + 1.5 <= 10 &&
                    static_cast<double>(dense::coordinateDraw(p) >> 11) * 0x1p-53 < share)
                    drawn.push_back(p);
            std::sort(drawn.begin(), drawn.end(), [](const BovPoint &a, const BovPoint &b) {
                return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
            });
            const auto same = [](const BovPoint &a, const BovPoint &b) {
                return a.x == b.x && a.y == b.y && a.z == b.z;
            };
            drawn.erase(std::unique(drawn.begin(), drawn.end(), same), drawn.end());
            EXPECT_EQ(n, drawn.size());
        }
        const double edge = voxel > 0 && voxel >= kDenseAutoCell ? voxel : kDenseAutoCell;
        for (size_t k = 1; k < n; ++k) {
            const float *p = &one.xyz[3 * (k - 1)], *q = &one.xyz[3 * k];
            const uint64_t a = mortonOf(p, edge), b = mortonOf(q, edge);
            ASSERT_TRUE(a < b || (a == b && std::lexicographical_compare(p, p + 3, q, q + 3)))
                << "point " << k << " out of order";
        }
        dense::buildTree(one, 1);
        dense::fitNormals(one, 1);
        for (uint32_t threads : {2u, 3u, 8u, 15u}) {
            dense::DenseCloud many;
            dense::keepPoints(threads == 3 ? raw : shuffled, voxel, placed, -1, 10, threads,
                              many.xyz);
            ASSERT_EQ(many.xyz, one.xyz) << threads;
            dense::buildTree(many, threads);
            dense::fitNormals(many, threads);
            EXPECT_EQ(0, std::memcmp(many.normal.data(), one.normal.data(),
                                     one.normal.size() * sizeof(float)))
                << threads;
        }
    }
}

// Whether two trees are node for node the same: the same cuts, the same
// dividing values, the same leaves over the same places of the index.
bool sameNodes(const dense::Tree::Node *a, const dense::Tree::Node *b) {
    if (!a || !b)
        return a == b;
    if ((a->child1 == nullptr) != (b->child1 == nullptr))
        return false;
    if (!a->child1)
        return a->node_type.lr.left == b->node_type.lr.left &&
               a->node_type.lr.right == b->node_type.lr.right;
    return a->node_type.sub.divfeat == b->node_type.sub.divfeat &&
           std::memcmp(&a->node_type.sub.divlow, &b->node_type.sub.divlow, sizeof(float)) == 0 &&
           std::memcmp(&a->node_type.sub.divhigh, &b->node_type.sub.divhigh, sizeof(float)) == 0 &&
           sameNodes(a->child1, b->child1) && sameNodes(a->child2, b->child2);
}

// The tree built on several threads is the one nanoflann builds on one,
// node for node and index for index, for any number of threads: on a
// scan's planes in Morton order, on points of a coarse lattice (many equal
// coordinates, cut at their own values), on flat ground, and on clouds too
// small to split; and it finds every query's nearest point as a search of
// every point does.
TEST(VarnelDenseTree, TheTreeBuiltSideBySideIsNanoflannsOwn) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::pair<const char *, std::vector<float>>> clouds;
    {
        PoseMatrix placed{};
        for (int d = 0; d < 4; ++d)
            placed.m[d][d] = 1;
        std::vector<float> xyz;
        dense::keepPoints(samplePatches(kManyPlanes, -3, 0, 1.5, 0.2, 300000, 47, 0.002), 0, placed,
                          -1e9, 1e9, 1, xyz);
        clouds.emplace_back("planes", xyz);
    }
    std::vector<float> lattice, flat;
    for (int i = 0; i < 200000; ++i) {
        for (int d = 0; d < 3; ++d)
            lattice.push_back(std::floor(unit(gen) * 33) * 0.25f);
        flat.insert(flat.end(), {unit(gen) * 20, unit(gen) * 8, 1.5f});
    }
    clouds.emplace_back("lattice", lattice);
    clouds.emplace_back("flat", flat);
    clouds.emplace_back("seventeen points",
                        std::vector<float>(lattice.begin(), lattice.begin() + 51));
    clouds.emplace_back("one point", std::vector<float>(lattice.begin(), lattice.begin() + 3));
    clouds.emplace_back("no point", std::vector<float>());
    for (const auto &[name, xyz] : clouds) {
        SCOPED_TRACE(name);
        dense::DenseCloud own;
        own.xyz = xyz;
        own.source.xyz = own.xyz.data();
        own.source.n = own.size();
        own.tree = std::make_unique<dense::Tree>(3, own.source,
                                                 nanoflann::KDTreeSingleIndexAdaptorParams(16));
        for (uint32_t threads : {1u, 2u, 3u, 8u, 15u}) {
            SCOPED_TRACE(threads);
            dense::DenseCloud built;
            built.xyz = xyz;
            dense::buildTree(built, threads);
            ASSERT_EQ(built.tree->vAcc, own.tree->vAcc);
            EXPECT_EQ(built.tree->m_size, own.tree->m_size);
            if (xyz.empty())
                continue;
            for (int d = 0; d < 3; ++d) {
                EXPECT_EQ(built.tree->root_bbox[d].low, own.tree->root_bbox[d].low);
                EXPECT_EQ(built.tree->root_bbox[d].high, own.tree->root_bbox[d].high);
            }
            EXPECT_TRUE(sameNodes(built.tree->root_node, own.tree->root_node));
            for (int q = 0; q < 50; ++q) {
                const float at[3] = {unit(gen) * 8 - 4, unit(gen) * 8 - 4, unit(gen) * 3};
                float best = 4.0f;
                for (size_t i = 0; i < built.size(); ++i) {
                    float d2 = 0;
                    for (int d = 0; d < 3; ++d)
                        d2 += (xyz[3 * i + d] - at[d]) * (xyz[3 * i + d] - at[d]);
                    best = std::min(best, d2);
                }
                float found;
                const uint32_t j = dense::nearestWithin(built, at, 4.0f, found);
                EXPECT_EQ(found, best) << q;
                EXPECT_EQ(j == dense::kNone, best == 4.0f) << q;
            }
        }
    }
}

// Where a scan has more points than the default keeps, the default's yaws
// are those of every point, to within their standard errors.
TEST(DenseSolver, TheDefaultsYawsAreThoseOfEveryPoint) {
    const uint32_t count = 1200000;
    const double yawA = 0.1 * kRadiansPerDegree, yawB = -0.2 * kRadiansPerDegree;
    PlanePair thinned(kManyPlanes, yawA, yawB, 0.03, 0.003, 0, 0, count);
    PlanePair every(kManyPlanes, yawA, yawB, 0.03, 0.003, 0, 0, count);
    every.run.settings.VOXELSIZE = 0.001;
    const DensePairResult d = thinned.solve(8), all = every.solve(8);
    ASSERT_EQ(d.rejection, kPairAccepted);
    ASSERT_EQ(all.rejection, kPairAccepted);
    EXPECT_LT(d.points, 2 * static_cast<int32_t>(kDenseAutoPoints) + 2);
    EXPECT_GT(all.points, static_cast<int32_t>(2 * count) - 100);
    for (int u : {kYawA, kYawB}) {
        EXPECT_LT(std::fabs(d.pose[u] - all.pose[u]), 3 * d.sigma[u]) << u;
        EXPECT_LT(std::fabs(d.pose[u] - (u == kYawA ? -yawA : -yawB)), 3 * d.sigma[u]) << u;
    }
}

} // namespace

// The fit the run record keeps: B placed 30 mm too high over flat ground
// with 2 mm noise meets A 30 mm off as placed (below from A's side, above
// from B's), and at noise level once registered: the point-to-plane
// distance of two noisy points spreads by 2 mm × √2.
TEST(DenseSolver, MeasuresTheFitAsPlacedAndAfterRegistration) {
    PlanePair pair(kFlatGround, 0, 0, 0.03, 0.002);
    const DensePairResult r = pair.solve();
    ASSERT_TRUE(r.converged);
    const auto binsFrom = [](const PairFit &f, int lowMm, int highMm) { // bins of [low, high) mm
        uint64_t n = 0;
        for (int k = lowMm + 50; k < highMm + 50; ++k)
            n += f.bins[k];
        return static_cast<double>(n) / static_cast<double>(f.count);
    };
    for (const PairFit *f : {&r.placedFit, &r.registeredFit}) {
        ASSERT_GT(f->count, 10000u);
        uint64_t total = f->under + f->over;
        for (uint32_t n : f->bins)
            total += n;
        EXPECT_EQ(total, f->count);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(r.placedFit.count) / r.points, r.shareStart);
    EXPECT_NEAR(r.placedFit.medianAbsolute, 0.030, 0.002);
    EXPECT_GT(binsFrom(r.placedFit, -40, -20), 0.45);
    EXPECT_GT(binsFrom(r.placedFit, 20, 40), 0.45);
    EXPECT_NEAR(r.registeredFit.robustSd, 0.002 * std::sqrt(2.0), 0.0005);
    EXPECT_NEAR(r.registeredFit.medianAbsolute, 0.6745 * 0.002 * std::sqrt(2.0), 0.0004);
    EXPECT_GT(binsFrom(r.registeredFit, -8, 8), 0.99);
    EXPECT_EQ(r.registeredFit.under + r.registeredFit.over, 0u);
}

// The fit measures against a sort of every correspondence's distance, on a
// pair whose partners hold many chunks: the same count, histogram and
// medians for any number of threads (found without holding the distances),
// and the count within a tolerance that the choice between two runs takes.
TEST(DenseFit, MeasuresMatchASortOfEveryDistance) {
    const ScanRecord a = scanAt(1, -3, 0, 1.5), b = scanAt(2, 3, 1, 1.53);
    PoseMatrix placedA{}, placedB{};
    for (int d = 0; d < 4; ++d)
        placedA.m[d][d] = placedB.m[d][d] = 1;
    placedA.m[0][3] = -3;
    placedA.m[2][3] = 1.5;
    placedB.m[0][3] = 3;
    placedB.m[1][3] = 1;
    placedB.m[2][3] = 1.53;
    dense::DenseCloud A, B;
    dense::keepPoints(samplePatches(kManyPlanes, -3, 0, 1.5, 0.002, 60000, 51, 0.003), 0.001,
                      placedA, -100, 100, 4, A.xyz);
    dense::keepPoints(samplePatches(kManyPlanes, 3, 1, 1.5, -0.001, 60000, 52, 0.003), 0.001,
                      placedB, -100, 100, 4, B.xyz);
    for (dense::DenseCloud *c : {&A, &B}) {
        dense::buildTree(*c, 4);
        dense::fitNormals(*c, 4);
    }
    dense::Direction dirs[2] = {{&A, &B, true, {}}, {&B, &A, false, {}}};
    const double none[5] = {};
    const dense::PairFrames f = dense::framesOf(a, b, none);
    ASSERT_GT(dense::findPartners(dirs, f, 0.2, 4), 4 * kChunkItems);

    std::vector<float> signedDistances;
    for (const dense::Direction &d : dirs)
        for (size_t i = 0; i < d.partner.size(); ++i)
            if (d.partner[i] != dense::kNone) {
                double J[5];
                signedDistances.push_back(static_cast<float>(dense::residualRow(d, f, i, J)));
            }
    const auto median = [](std::vector<float> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? static_cast<double>(v[n / 2])
                     : 0.5 * (static_cast<double>(v[n / 2]) + v[n / 2 - 1]);
    };
    const double middle = median(signedDistances);
    std::vector<float> absolute, deviation;
    PairFit expected;
    for (float r : signedDistances) {
        absolute.push_back(std::fabs(r));
        deviation.push_back(static_cast<float>(std::fabs(r - middle)));
        const double at = std::floor((r - kFitLow) / kFitWidth);
        if (at < 0)
            ++expected.under;
        else if (at >= kFitBins)
            ++expected.over;
        else
            ++expected.bins[static_cast<int>(at)];
    }
    std::sort(absolute.begin(), absolute.end());

    for (uint32_t threads : {1u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        const PairFit fit = dense::measureFit(dirs, f, threads);
        EXPECT_EQ(fit.count, signedDistances.size());
        EXPECT_EQ(fit.under, expected.under);
        EXPECT_EQ(fit.over, expected.over);
        EXPECT_TRUE(std::equal(fit.bins, fit.bins + kFitBins, expected.bins));
        EXPECT_EQ(fit.medianAbsolute, median(absolute));
        EXPECT_EQ(fit.robustSd, 1.4826 * median(deviation));
        for (const double tolerance : {0.0, 0.004, 0.05}) {
            const size_t within = static_cast<size_t>(
                std::upper_bound(absolute.begin(), absolute.end(), tolerance) - absolute.begin());
            EXPECT_EQ(dense::distancesWithin(dirs, f, tolerance, threads), within) << tolerance;
        }
    }
    // An odd count takes the middle value itself: A's direction alone, less
    // its first partner when its count is even.
    dense::Direction one[2] = {dirs[0], {&B, &A, false, {}}};
    std::vector<uint32_t> &partner = one[0].partner;
    if (std::count_if(partner.begin(), partner.end(),
                      [](uint32_t p) { return p != dense::kNone; }) %
            2 ==
        0)
        *std::find_if(partner.begin(), partner.end(),
                      [](uint32_t p) { return p != dense::kNone; }) = dense::kNone;
    std::vector<float> some;
    for (size_t i = 0; i < partner.size(); ++i)
        if (partner[i] != dense::kNone) {
            double J[5];
            some.push_back(std::fabs(static_cast<float>(dense::residualRow(one[0], f, i, J))));
        }
    ASSERT_EQ(some.size() % 2, 1u);
    EXPECT_EQ(dense::measureFit(one, f, 4).medianAbsolute, median(some));
}
