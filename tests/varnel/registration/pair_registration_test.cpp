#include "varnel/registration/pairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/varnel/registration/plane_scene.h"
#include "tests/varnel/registration/step_clouds.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/registration/correspondence.h"

using namespace pointfiles;
using namespace varnel;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
const std::string k36Blanks(36, ' ');

ScanRecord scanAt(int32_t PID, double x, double y, double z) {
    ScanRecord s{};
    s.position = Vec3{x, y, z};
    s.adjustedPosition = s.position;
    s.PID = PID;
    s.SDGZ = 0.02;
    return s;
}

StepResult pass(double rms, double yaw1, double yaw2, double dz, int32_t count) {
    StepResult r{};
    r.rms = rms;
    r.pointCount = count;
    r.offset[2] = dz;
    r.yaw1 = yaw1;
    r.yaw2 = yaw2;
    return r;
}

TEST(ApplyPass, APassAboveTheLimitEndsThePairAndTheBestIsKept) {
    // 0.050 sets the limit to 0.055; 0.052 is applied without being a best;
    // 0.056 exceeds the limit and changes nothing.
    Settings settings;
    settings.MAXITER = 5;
    YawHistories h;
    PairProgress p;
    p.centreB = Vec3{3, 4, 1.5};
    ASSERT_TRUE(applyPass(settings, pass(0.050, 0.001, -0.002, 0.010, 900), p, h));
    EXPECT_DOUBLE_EQ(p.rmsLimit, 0.055);
    ASSERT_TRUE(applyPass(settings, pass(0.052, 0.0005, -0.001, 0.004, 950), p, h));
    const PairProgress before = p;
    EXPECT_FALSE(applyPass(settings, pass(0.056, 0.5, 0.5, 0.5, 999), p, h));

    EXPECT_EQ(p.applied, 2);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.bestRms, 0.050);
    EXPECT_EQ(p.bestCount, 900);
    EXPECT_EQ(p.bestYawA, 0.001);
    EXPECT_EQ(p.bestYawB, -0.002);
    EXPECT_EQ(p.bestHeight, 0.010);
    // The clouds stay where the second pass put them.
    EXPECT_DOUBLE_EQ(p.yawA, 0.0015);
    EXPECT_DOUBLE_EQ(p.height, 0.014);
    EXPECT_DOUBLE_EQ(p.centreB.z, 1.5 - 0.014);
    EXPECT_EQ(p.centreB.z, before.centreB.z);
    EXPECT_EQ(yawAt(h.A, 0), 0.001);
    EXPECT_EQ(yawAt(h.B, 1), -0.001);
    EXPECT_EQ(yawAt(h.A, 2), 0) << "the rejected pass is not stored";
    EXPECT_EQ(h.A.entries.size(), 2u);
}

// A workspace whose clouds never share a cube: every pass counts nothing.
PairWorkspace disjointWorkspace() {
    PairWorkspace ws;
    ws.gridA = ws.gridB = unitGrid(4, 1, 1);
    ws.rawA = {BovPoint{0.5f, 0.5f, 0.5f, 0}};
    ws.rawB = {BovPoint{2.5f, 0.5f, 0.5f, 0}};
    ws.pointsA = sortedCloud({pointAt(0.5, 0.5, 0.5)}, ws.gridA);
    ws.pointsB = sortedCloud({pointAt(2.5, 0.5, 0.5)}, ws.gridB);
    ws.countA = ws.countB = 1;
    return ws;
}

RunState twoScans() {
    RunState run;
    run.scans = {scanAt(3, 0, 0, 0), scanAt(4, 50, 0, 0)};
    return run;
}

TEST(RegisterPair, NoIterationsLeaveTheStartValues) {
    RunState run = twoScans();
    run.settings.MAXITER = 0;
    PairWorkspace ws = disjointWorkspace();
    YawHistories h;
    const PairRegistration r = registerPair(run, ws, 0, 1, 50, h);
    EXPECT_EQ(r.row,
              "3,0.000000,4,0.000000,0.000000,0.000000,0.000000,9999.000000,0,0,50.000000\n");
    EXPECT_EQ(r.console, "RMS for Scans 3 and 4: 9999.000000" + k36Blanks + "\n\n");
    EXPECT_EQ(r.slotOfA.rms, 9999.0);
    EXPECT_EQ(r.slotOfA.numpts, 0u);
}

TEST(RegisterPair, APairWithNothingToCompareShows999FromNoPoints) {
    // 999 is below the starting limit, becomes the best, and every further
    // pass gives the same: all five passes are applied.
    RunState run = twoScans();
    PairWorkspace ws = disjointWorkspace();
    YawHistories h;
    const PairRegistration r = registerPair(run, ws, 0, 1, 50, h);
    EXPECT_EQ(r.row, "3,0.000000,4,0.000000,0.000000,0.000000,0.000000,999.000000,0,5,50.000000\n");
    std::string console;
    for (int n = 0; n < 5; ++n)
        console += "Registering Scans 3 and 4. Current RMS: 999.000000 npts: 0\r";
    EXPECT_EQ(r.console, console + "RMS for Scans 3 and 4: 999.000000" + k36Blanks + "\n\n");
    EXPECT_EQ(r.slotOfA.rms, 999.0);
    EXPECT_EQ(r.slotOfB.rms, 999.0);
    EXPECT_EQ(r.slotOfB.numpts, 0u);
}

// The scene seen from scan A at (-3, 0) and from scan B at (3, 1), B's yaw
// recorded 0.1° off and its height 2 cm too high, moved into one grid.
struct ScenePair {
    RunState run;
    PairWorkspace ws;
    double yawError;
    double heightError = 0.02;

    explicit ScenePair(double yawErrorDegrees = 0.1)
        : yawError(yawErrorDegrees * kRadiansPerDegree) {
        run.scans = {scanAt(1, -3, 0, 1.6), scanAt(2, 3, 1, 1.6 + heightError)};
        const PlaneScene scene;
        ws.gridA = ws.gridB = unitGrid(22, 22, 4);
        ws.gridA.origin[0] = ws.gridA.origin[1] = -11;
        ws.gridB = ws.gridA;
        ws.rawA = sampleScene(scene, -3, 0, 1.6, 0, 40000, 11);
        ws.rawB = sampleScene(scene, 3, 1, 1.6, yawError, 40000, 12);
        ws.countA = static_cast<uint32_t>(ws.rawA.size());
        ws.countB = static_cast<uint32_t>(ws.rawB.size());
        ws.pointsA.resize(ws.countA);
        ws.pointsB.resize(ws.countB);
        moveAs(run.scans[0], ws.rawA, ws.pointsA);
        moveAs(run.scans[1], ws.rawB, ws.pointsB);
    }
    void moveAs(const ScanRecord &s, const std::vector<BovPoint> &raw,
                std::vector<GridPoint> &out) {
        const PoseMatrix pose =
            buildPoseMatrix(0, 0, s.Yaw, 1.0, s.position.x, s.position.y, s.position.z);
        moveIntoGridSorted(raw.data(), static_cast<uint32_t>(raw.size()), pose, ws.gridA,
                           out.data());
    }
};

TEST(RegisterPair, TurnsAndLowersTheSecondScanTowardTheScene) {
    ScenePair pair;
    pair.run.settings.MAXITER = 20;
    pair.run.settings.alphaRadians = 1.75e-5 * kRadiansPerDegree;
    const StepResult before = registrationStep(
        pair.run.settings, pair.ws.pointsA.data(), pair.ws.pointsB.data(), pair.ws.gridA,
        pair.ws.countA, pair.ws.countB, pair.run.scans[0].position, pair.run.scans[1].position);
    YawHistories h;
    const double spacing = sqrt(37.0);
    const PairRegistration r = registerPair(pair.run, pair.ws, 0, 1, spacing, h);

    EXPECT_LT(r.slotOfA.rms, before.rms / 2);
    EXPECT_GT(r.slotOfA.numpts, 5000u);
    EXPECT_EQ(r.slotOfA.numpts, r.slotOfB.numpts);
    // Each scan turns about its own position, so the turn is shared at first
    // and only slowly handed to B; the height difference is found at once.
    const double relative = r.slotOfB.rotation - r.slotOfA.rotation;
    EXPECT_LT(relative, -0.3 * pair.yawError);
    EXPECT_GT(relative, -1.1 * pair.yawError);
    EXPECT_LT(fabs(r.slotOfA.rotation), fabs(r.slotOfB.rotation));
    EXPECT_NEAR(r.slotOfA.dZ, pair.heightError, 0.002);
    EXPECT_EQ(r.slotOfB.dZ, -r.slotOfA.dZ);
    EXPECT_EQ(r.slotOfA.dX, 0);
    EXPECT_EQ(r.slotOfB.dY, 0);
    // The workspace holds the clouds as the last applied pass moved them.
    const StepResult after =
        registrationStep(pair.run.settings, pair.ws.pointsA.data(), pair.ws.pointsB.data(),
                         pair.ws.gridA, pair.ws.countA, pair.ws.countB, pair.run.scans[0].position,
                         Vec3{3, 1, 1.6 + pair.heightError - r.slotOfA.dZ});
    EXPECT_LT(after.rms, before.rms / 2);
}

// The pass lines reach the console as each pass ends, the same bytes as when
// they are all kept for the end.
TEST(RegisterPair, ShowsEachPassAsItEnds) {
    ScenePair kept, live;
    kept.run.settings.MAXITER = live.run.settings.MAXITER = 4;
    YawHistories hKept, hLive;
    const PairRegistration all = registerPair(kept.run, kept.ws, 0, 1, 6, hKept);
    FILE *progress = tmpfile();
    ASSERT_NE(progress, nullptr);
    const PairRegistration r = registerPair(live.run, live.ws, 0, 1, 6, hLive, progress);
    std::string shown(static_cast<size_t>(ftell(progress)), '\0');
    rewind(progress);
    ASSERT_EQ(fread(&shown[0], 1, shown.size(), progress), shown.size());
    fclose(progress);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 4) << "one line a pass, shown live";
    EXPECT_EQ(r.console.find('\r'), std::string::npos) << "only the closing lines are kept";
    EXPECT_EQ(shown + r.console, all.console);
    EXPECT_EQ(r.row, all.row);
}

TEST(EvaluatePair, TheRmsRowKeepsEachDirectionInItsColumns) {
    // Centres (0, 0) and (6, 0); two cubes, one point of A in each. A against
    // B matches both, at 0.25 and 0.5; B against A samples the first B point
    // of each cube and the one in the second cube lies beyond MAXDISTFINAL.
    RunState run;
    run.scans = {scanAt(5, 0, 0, 0), scanAt(6, 6, 0, 0)};
    run.settings.REGMODE = 0;
    run.settings.NUMPPC = 1;
    run.settings.MAXDISTFINAL = 0.6;
    PairWorkspace ws;
    ws.gridA = unitGrid(10, 10, 1);
    ws.gridA.origin[1] = -5;
    ws.gridB = ws.gridA;
    ws.pointsA = sortedCloud({pointAt(3, 4, 0.25), pointAt(3, -4, 0.25)}, ws.gridA);
    ws.pointsB =
        sortedCloud({pointAt(3, 4, 0.5), pointAt(3.5, -3.5, 0.95), pointAt(3, -4, 0.75)}, ws.gridB);
    ws.countA = 2;
    ws.countB = 3;
    const PairEvaluation e = evaluatePair(run, ws, 0, 1, 6);
    EXPECT_EQ(e.row, "5,6,0.395285,2,0.250000,1,0.346856,6.000000,0.000000,0.600000,0.000000,"
                     "0.000000,0.375000,0.000000,0.000000,-0.250000,-0.000000,-0.000000,-0.000000,"
                     "-0.000000,1\n");
    EXPECT_EQ(e.console, "RMS for scans 5 and 6 = 0.346856 \n\n");
}

TEST(EvaluatePair, EachYawColumnComesFromItsPassAndCentre) {
    // The turned scene gives four different yaw corrections: the row must put
    // the one about scan i's position from A against B first, then the one
    // about scan i from B against A, then those about scan k from each pass.
    ScenePair pair;
    const RunState &run = pair.run;
    const PairWorkspace &ws = pair.ws;
    const StepResult ab =
        registrationStep(run.settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA, ws.countA,
                         ws.countB, run.scans[0].position, run.scans[1].position);
    const StepResult ba =
        registrationStep(run.settings, ws.pointsB.data(), ws.pointsA.data(), ws.gridB, ws.countB,
                         ws.countA, run.scans[1].position, run.scans[0].position);
    ASSERT_GT(ab.pointCount, 0);
    ASSERT_GT(ba.pointCount, 0);
    const double degrees = 57.29577951308232;
    char yaws[200];
    snprintf(yaws, sizeof yaws, "%lf,%lf,%lf,%lf,1\n", ab.yaw1 * degrees, ba.yaw2 * degrees,
             ab.yaw2 * degrees, ba.yaw1 * degrees);
    const std::string expected(yaws);
    const PairEvaluation e = evaluatePair(run, ws, 0, 1, sqrt(37.0));
    ASSERT_GE(e.row.size(), expected.size());
    EXPECT_EQ(e.row.substr(e.row.size() - expected.size()), expected) << e.row;
    // The four values differ, so a swapped column would show.
    const double v[4] = {ab.yaw1, ba.yaw2, ab.yaw2, ba.yaw1};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_GT(fabs(v[i] - v[j]) * degrees, 1e-6) << i << " and " << j;
}

TEST(EvaluatePair, NothingCountedEitherWayGivesTheLibrarysNotANumber) {
    RunState run = twoScans();
    const PairWorkspace ws = disjointWorkspace();
    const PairEvaluation e = evaluatePair(run, ws, 0, 1, 50);
    // 0/0 as glibc prints it on this machine
    EXPECT_EQ(e.row, "3,4,999.000000,0,999.000000,0,-nan,50.000000,0.000000,0.100000,0.000000,"
                     "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
                     "0.000000,1\n");
    EXPECT_EQ(e.console, "RMS for scans 3 and 4 = -nan \n\n");
}

// Pairs registered one after the other with the histories handed on, as
// the pairs of a table once were, give exactly what fresh histories per pair
// give, convergence jumps included: after a jump the index is at least
// MAXITER - 4, where the test returns the index whatever it reads. The first
// pair never converges and writes every index, so the pairs that jump after
// it read its entries.
TEST(RegisterPair, FreshHistoriesGiveWhatHistoriesHandedOnGave) {
    const double yawErrors[] = {0.1, 0.3, -0.2, 0.05};
    YawHistories handedOn;
    bool jumped = false;
    for (double yawError : yawErrors) {
        ScenePair shared(yawError), fresh(yawError);
        const bool first = yawError == yawErrors[0];
        for (ScenePair *p : {&shared, &fresh}) {
            p->run.settings.MAXITER = 30;
            // 0.01° jumps at the sixth pass; the first pair's threshold is never met.
            p->run.settings.alphaRadians = (first ? 1e-12 : 0.01) * kRadiansPerDegree;
        }
        YawHistories own;
        const PairRegistration a = registerPair(shared.run, shared.ws, 0, 1, 6, handedOn);
        const PairRegistration b = registerPair(fresh.run, fresh.ws, 0, 1, 6, own);
        EXPECT_EQ(a.row, b.row) << yawError;
        EXPECT_EQ(a.console, b.console) << yawError;
        for (const auto &[x, y] :
             {std::make_pair(a.slotOfA, b.slotOfA), std::make_pair(a.slotOfB, b.slotOfB)}) {
            EXPECT_EQ(x.rotation, y.rotation) << yawError;
            EXPECT_EQ(x.dZ, y.dZ) << yawError;
            EXPECT_EQ(x.rms, y.rms) << yawError;
            EXPECT_EQ(x.numpts, y.numpts) << yawError;
        }
        if (first) {
            EXPECT_GE(handedOn.A.entries.size(), 26u) << "the first pair wrote the late indexes";
        } else {
            jumped = jumped || own.A.entries.size() < 20;
        }
    }
    EXPECT_TRUE(jumped) << "a later pair skipped iteration indexes";
}

} // namespace
