#include "varnel/registration/survey_adjustment.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/angles.h"

using namespace varnel;

namespace {

// A scan whose GPS height differs from its placed height by `gpsDifference`.
ScanRecord scanWith(int32_t PID, double SDGZ, double gpsDifference) {
    ScanRecord s{};
    s.position = s.adjustedPosition = Vec3{0, 0, 1.5};
    s.GZ = 1.5 + gpsDifference;
    s.SDGZ = SDGZ;
    s.PID = PID;
    s.Yaw = s.loadedYaw = 0.25;
    return s;
}

// Stores a pair result of scans i < k as the plane solver leaves it.
void pairUp(RunState &run, uint32_t i, uint32_t k, double yawI, double yawK, double dZ,
            const double information[6], double rms = 0.01, uint32_t numpts = 5000) {
    DensePairResult r;
    r.pose[kYawA] = yawI;
    r.pose[kYawB] = yawK;
    r.pose[kShiftZ] = dZ;
    r.rms = rms;
    r.count = static_cast<int32_t>(numpts);
    // information over (yaw A, yaw B, dZ), upper triangle row by row
    const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int e = 0; e < 6; ++e)
        r.information[informationEntry(upper[e][0], upper[e][1])] = information[e];
    densePairSlots(r, pairResultSlot(run.scans[i], k), pairResultSlot(run.scans[k], i));
}

// Two scans, one pair that sees only heights and yaws apart: the yaws are
// the pair's, the heights split the pair's dZ against both GPS priors. With
// weights wA = 1/0.02², wB = 1/0.04² and the pair's W, the heights solve
// wA·zA + W·(zA − zB − h) = 0 and wB·zB − W·(zA − zB − h) = 0.
TEST(SurveyAdjustment, TwoScansSplitThePairsHeightByGpsAndPairWeights) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0), scanWith(2, 0.04, 0)};
    const double W = 1e4, h = 0.03;
    const double information[6] = {1e6, 0, 0, 1e6, 0, W};
    pairUp(run, 0, 1, 0.001, -0.002, h, information);
    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(run);
    const double wA = 2500, wB = 625, D = wA * wB + W * (wA + wB);
    ASSERT_TRUE(a[0].adjusted && a[1].adjusted);
    EXPECT_NEAR(a[0].dYaw, 0.001, 1e-14);
    EXPECT_NEAR(a[1].dYaw, -0.002, 1e-14);
    EXPECT_NEAR(a[0].dZ, W * h * wB / D, 1e-12);
    EXPECT_NEAR(a[1].dZ, -W * h * wA / D, 1e-12);
}

// Four scans in a ring (and one diagonal), each pair reporting the applied
// corrections exactly with a full information matrix, and GPS heights that
// agree: every correction is recovered, in whichever order each slot keeps
// it. A fifth scan's only pair is above RMSTHRESH: no row, no change. Scan
// 3's SDGZ is 0: its GPS height adds nothing, its pairs still place it.
using SurveyAdjustmentReport = ScratchTest;
TEST_F(SurveyAdjustmentReport, ARingWithConsistentPairsRecoversTheAppliedCorrections) {
    const double yaw[4] = {0.0012, -0.0007, 0.0031, -0.0018};
    const double dz[4] = {0.021, -0.013, 0.034, -0.042};
    RunState run;
    for (int s = 0; s < 4; ++s)
        run.scans.push_back(scanWith(s + 1, s == 2 ? 0 : 0.02, dz[s]));
    run.scans.push_back(scanWith(5, 0.02, 0.05));
    const int pairs[5][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}};
    for (int p = 0; p < 5; ++p) {
        const int i = pairs[p][0], k = pairs[p][1];
        // symmetric positive definite, correlated, different per pair
        const double information[6] = {4e8 + p, 1e8, 2e5 * (p + 1), 3e8, -1e5, 2e6 + 1e5 * p};
        pairUp(run, i, k, yaw[i], yaw[k], dz[i] - dz[k], information);
    }
    const double some[6] = {1e8, 0, 0, 1e8, 0, 1e6};
    pairUp(run, 3, 4, 0.5, 0.5, 0.5, some, 0.09);

    ASSERT_TRUE(writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str()).ok());
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(run.scans[s].Yaw, 0.25 + yaw[s], 1e-10) << s;
        EXPECT_NEAR(run.scans[s].adjustedPosition.z, 1.5 + dz[s], 1e-10) << s;
    }
    EXPECT_EQ(run.scans[4].Yaw, 0.25);
    EXPECT_EQ(run.scans[4].adjustedPosition.z, 1.5);
    EXPECT_EQ(slurp(dir / "AdjustmentReport.csv"), "ID,dYAW,dZ\n"
                                                   "1,0.068755,0.021000\n"
                                                   "2,-0.040107,-0.013000\n"
                                                   "3,0.177617,0.034000\n"
                                                   "4,-0.103132,-0.042000\n");
}

TEST_F(SurveyAdjustmentReport, AReportThatCannotBeCreatedChangesNoScan) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0), scanWith(2, 0.02, 0)};
    const double information[6] = {1e6, 0, 0, 1e6, 0, 1e4};
    pairUp(run, 0, 1, 0.001, -0.002, 0.03, information);
    fs::create_directory(dir / "AdjustmentReport.csv");
    const Outcome o = writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str());
    EXPECT_EQ(o.kind, Outcome::NotOpened);
    EXPECT_EQ(run.scans[0].Yaw, 0.25);
    EXPECT_EQ(run.scans[1].adjustedPosition.z, 1.5);
}

// What the adjustment leaves out: pairs by RMSTHRESH and by MINNUMPTS with
// their ranges; a pair that fails both counts in both; a pair never
// registered counts nowhere; one registered with nothing to compare (rms 999,
// no points) fails both.
TEST(AdjustmentSummary, CountsTheScansAdjustedAndThePairsLeftOut) {
    RunState run;
    for (int s = 0; s < 6; ++s)
        run.scans.push_back(scanWith(s + 1, 0.02, 0));
    const double none[6] = {};
    pairUp(run, 0, 1, 0, 0, 0, none, 0.01, 5000); // good
    pairUp(run, 1, 2, 0, 0, 0, none, 0.12, 4000); // rms
    pairUp(run, 2, 3, 0, 0, 0, none, 0.05, 3000); // rms
    pairUp(run, 3, 4, 0, 0, 0, none, 0.01, 800);  // points
    pairUp(run, 4, 5, 0, 0, 0, none, 999.0, 0);   // both
    const AdjustmentSummary s = summarizeAdjustment(run);
    EXPECT_EQ(s.scans, 6u);
    EXPECT_EQ(s.adjusted, 2u);
    EXPECT_EQ(s.byRms.pairs, 3u);
    EXPECT_EQ(s.byRms.rmsLow, 0.05);
    EXPECT_EQ(s.byRms.rmsHigh, 999.0);
    EXPECT_EQ(s.byRms.pointsLow, 0u);
    EXPECT_EQ(s.byRms.pointsHigh, 4000u);
    EXPECT_EQ(s.byCount.pairs, 2u);
    EXPECT_EQ(s.byCount.pointsLow, 0u);
    EXPECT_EQ(s.byCount.pointsHigh, 800u);
    EXPECT_EQ(s.byCount.rmsLow, 0.01);
    EXPECT_EQ(s.leftWithPairs, (std::vector<uint32_t>{2, 3, 4, 5}));
}

// ---- Horizontal shifts (ADJUSTXY 1) and standard deviations ----

// A scan at (x, y, 1.5) whose GPS position lies `gps` (x, y, z) from it,
// with standard deviations SDGX = SDGY = `sdXY` and SDGZ = `sdZ`.
ScanRecord scanAt(int32_t PID, double x, double y, double sdXY, double sdZ, const double gps[3]) {
    ScanRecord s = scanWith(PID, sdZ, gps[2]);
    s.position = s.adjustedPosition = Vec3{x, y, 1.5};
    s.GX = x + gps[0];
    s.GY = y + gps[1];
    s.SDGX = s.SDGY = sdXY;
    return s;
}

// Fills both slots of scans s < t by hand: `obs` is (yaw s, yaw t, dZ, dX,
// dY) seen from s with the 5 x 5 information P; t's slot sees the yaws
// swapped and the differences negated, its information turned alike.
void pairUpXY(RunState &run, uint32_t s, uint32_t t, const double obs[5], const double P[5][5]) {
    PairResult &a = pairResultSlot(run.scans[s], t);
    PairResult &b = pairResultSlot(run.scans[t], s);
    a = PairResult{obs[3], obs[4], obs[2], obs[0], 0.01, 5000};
    b = PairResult{-obs[3], -obs[4], -obs[2], obs[1], 0.01, 5000};
    const int from[5] = {1, 0, 2, 3, 4};
    const double sign[5] = {1, 1, -1, -1, -1};
    for (int r = 0; r < 5; ++r) {
        for (int c = r; c < 5; ++c) {
            a.information[informationEntry(r, c)] = P[r][c];
            b.information[informationEntry(r, c)] = sign[r] * sign[c] * P[from[r]][from[c]];
        }
    }
}

// P += w·g·gᵀ
void addOuter(double P[5][5], double w, const double g[5]) {
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            P[r][c] += w * g[r] * g[c];
}

// The information a pair of scans a vector v = (vx, vy) apart has with
// ADJUSTXY 1: only their relative pose, four functionals of (yaw s, yaw t,
// dZ, dX, dY), each with its own weight: the yaw between them, dZ,
// dX − vy·yaw s and dY + vx·yaw s. Turning both scans by ω about s (t's
// position moving by ω·(−vy, vx)) changes (1, 1, 0, vy, −vx)·ω, which all
// four miss.
void relativePoseInformation(double P[5][5], double vx, double vy, const double w[4]) {
    const double g[4][5] = {{-1, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {-vy, 0, 0, 1, 0}, {vx, 0, 0, 0, 1}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            P[r][c] = 0;
    for (int f = 0; f < 4; ++f)
        addOuter(P, w[f], g[f]);
}

double parsed(const std::string &text, size_t row, size_t column) {
    std::istringstream in(text);
    std::string line;
    for (size_t r = 0; r <= row; ++r)
        std::getline(in, line);
    std::istringstream fieldsIn(line);
    std::string field;
    for (size_t c = 0; c <= column; ++c)
        std::getline(fieldsIn, field, ',');
    return std::stod(field);
}

// The slots of scans s < t as the plane solver leaves them with ADJUSTXY 1
// when the scans truly lie at their corrections `ts` and `tt` (yaw, z, x, y
// from the database yaw and the placed position) and the solver held s's yaw
// at `gauge`: t's yaw then differs by the true relative yaw, and the shift
// puts t where the true relative position, turned by s's held yaw, says. The
// information has weights w of the relative yaw, the height and the two
// horizontal functionals that miss the common turn of the pair's own
// geometry, plus `spurious` on s's yaw alone; `noise` is added to those four
// functionals.
void pairUpExact(RunState &run, uint32_t s, uint32_t t, const double ts[4], const double tt[4],
                 double gauge, const double w[4], const double noise[4] = nullptr,
                 double spurious = 0) {
    const ScanRecord &A = run.scans[s], &B = run.scans[t];
    const double e[4] = {noise ? noise[0] : 0, noise ? noise[1] : 0, noise ? noise[2] : 0,
                         noise ? noise[3] : 0};
    const double dx = (B.position.x + tt[2]) - (A.position.x + ts[2]);
    const double dy = (B.position.y + tt[3]) - (A.position.y + ts[3]);
    const double ys = A.loadedYaw + ts[0];
    const double ux = std::cos(ys) * dx + std::sin(ys) * dy;
    const double uy = -std::sin(ys) * dx + std::cos(ys) * dy;
    const double phi = A.loadedYaw + gauge;
    const double wx = std::cos(phi) * ux - std::sin(phi) * uy;
    const double wy = std::sin(phi) * ux + std::cos(phi) * uy;
    const double obs[5] = {gauge, gauge + (tt[0] - ts[0]) + e[0], ts[1] - tt[1] + e[1],
                           (B.position.x - A.position.x) - wx + e[2],
                           (B.position.y - A.position.y) - wy + e[3]};
    double P[5][5];
    relativePoseInformation(P, wx, wy, w);
    P[0][0] += spurious;
    pairUpXY(run, s, t, obs, P);
}

// The weighted fit of the scans' true relative geometry onto their GPS
// positions: the turn α about the weighted centroid and the shift that
// bring the true positions q closest to the GPS positions g, weights wi.
struct GpsFit {
    double alpha, cq[2], cg[2];
};

GpsFit fitOnto(const std::vector<std::array<double, 2>> &q,
               const std::vector<std::array<double, 2>> &g, const std::vector<double> &w) {
    GpsFit f{0, {0, 0}, {0, 0}};
    double W = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        W += w[i];
        for (int c = 0; c < 2; ++c) {
            f.cq[c] += w[i] * q[i][c];
            f.cg[c] += w[i] * g[i][c];
        }
    }
    for (int c = 0; c < 2; ++c) {
        f.cq[c] /= W;
        f.cg[c] /= W;
    }
    double dot = 0, cross = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        const double ax = q[i][0] - f.cq[0], ay = q[i][1] - f.cq[1];
        const double bx = g[i][0] - f.cg[0], by = g[i][1] - f.cg[1];
        dot += w[i] * (ax * bx + ay * by);
        cross += w[i] * (ax * by - ay * bx);
    }
    f.alpha = std::atan2(cross, dot);
    return f;
}

// A survey of scans placed at `placed` (x, y) with database yaws `yaw0`
// (plus `yawTurn`), truly at placed + `truth` (yaw, z, x, y corrections),
// GPS positions `gpsOff` (x, y, z) away from the true ones with SDGX = SDGY
// = sdXY[i] and SDGZ 0.02, and exact pairs between the listed scans.
struct NetworkCase {
    std::vector<std::array<double, 2>> placed;
    std::vector<std::array<double, 4>> truth;
    std::vector<std::array<double, 3>> gpsOff;
    std::vector<double> sdXY;
    std::vector<std::array<int, 2>> pairs;
    double yaw0 = 0.25;
    std::vector<double> yawTurn; // added to yaw0 scan by scan, where given
    double gauge = 0.0;          // the pair solver's held yaw of each pair's first scan
    double spurious = 0;         // information on that held yaw
    double pairWeight = 1e9;     // of every functional, lengths; the yaw's times 100
};

RunState networkSurvey(const NetworkCase &k,
                       const std::vector<std::array<double, 4>> *noise = nullptr) {
    RunState run;
    run.settings.ADJUSTXY = 1;
    const size_t n = k.placed.size();
    for (size_t i = 0; i < n; ++i) {
        const double *t = k.truth[i].data();
        const double gps[3] = {t[2] + k.gpsOff[i][0], t[3] + k.gpsOff[i][1], t[1] + k.gpsOff[i][2]};
        ScanRecord scan = scanAt(static_cast<int32_t>(i + 1), k.placed[i][0], k.placed[i][1],
                                 k.sdXY[i], 0.02, gps);
        scan.Yaw = scan.loadedYaw = k.yaw0 + (i < k.yawTurn.size() ? k.yawTurn[i] : 0);
        run.scans.push_back(scan);
    }
    const double w[4] = {100 * k.pairWeight, k.pairWeight, k.pairWeight, k.pairWeight};
    for (size_t p = 0; p < k.pairs.size(); ++p) {
        const uint32_t s = static_cast<uint32_t>(k.pairs[p][0]);
        const uint32_t t = static_cast<uint32_t>(k.pairs[p][1]);
        pairUpExact(run, s, t, k.truth[s].data(), k.truth[t].data(), k.gauge, w,
                    noise ? (*noise)[p].data() : nullptr, k.spurious);
    }
    return run;
}

// What the fit of the true geometry onto the GPS makes of each scan: its
// yaw correction, height, x and y corrections.
std::vector<std::array<double, 4>> fittedCorrections(const NetworkCase &k) {
    const size_t n = k.placed.size();
    std::vector<std::array<double, 2>> q(n), g(n);
    std::vector<double> w(n);
    double zShift = 0, W = 0;
    for (size_t i = 0; i < n; ++i) {
        q[i] = {k.placed[i][0] + k.truth[i][2], k.placed[i][1] + k.truth[i][3]};
        g[i] = {q[i][0] + k.gpsOff[i][0], q[i][1] + k.gpsOff[i][1]};
        w[i] = 1 / (k.sdXY[i] * k.sdXY[i]);
        zShift += k.gpsOff[i][2];
        W += 1;
    }
    const GpsFit f = fitOnto(q, g, w);
    std::vector<std::array<double, 4>> out(n);
    const double c = std::cos(f.alpha), sn = std::sin(f.alpha);
    for (size_t i = 0; i < n; ++i) {
        const double ax = q[i][0] - f.cq[0], ay = q[i][1] - f.cq[1];
        out[i] = {k.truth[i][0] + f.alpha, k.truth[i][1] + zShift / W,
                  f.cg[0] + c * ax - sn * ay - k.placed[i][0],
                  f.cg[1] + sn * ax + c * ay - k.placed[i][1]};
    }
    return out;
}

NetworkCase triangle() {
    NetworkCase k;
    k.placed = {{{0, 0}}, {{8, 1}}, {{3, 7}}};
    k.truth = {{{0.0012, 0.021, 0.011, -0.007}},
               {{-0.0007, -0.013, -0.004, 0.009}},
               {{0.0031, 0.034, 0.014, 0.006}}};
    k.gpsOff = {{{0.006, -0.004, 0.01}}, {{-0.009, 0.003, -0.02}}, {{0.002, 0.008, 0.004}}};
    k.sdXY = {0.01, 0.02, 0.015};
    k.pairs = {{{0, 1}}, {{1, 2}}, {{0, 2}}};
    return k;
}

void expectCorrections(const std::vector<ScanAdjustment> &a,
                       const std::vector<std::array<double, 4>> &e, double yawTolerance,
                       double lengthTolerance, const char *what) {
    ASSERT_EQ(a.size(), e.size());
    for (size_t s = 0; s < a.size(); ++s) {
        ASSERT_TRUE(a[s].adjusted) << what;
        EXPECT_NEAR(a[s].dYaw, e[s][0], yawTolerance) << what << " scan " << s;
        EXPECT_NEAR(a[s].dZ, e[s][1], lengthTolerance) << what << " scan " << s;
        EXPECT_NEAR(a[s].dX, e[s][2], lengthTolerance) << what << " scan " << s;
        EXPECT_NEAR(a[s].dY, e[s][3], lengthTolerance) << what << " scan " << s;
    }
}

// Pairs far more certain than the GPS: the survey is the pairs' geometry
// fitted onto the GPS positions by the weighted turn and shift, computed
// here on its own, for two scans and for a triangle, whatever yaw the pair
// solver held the first scan of each pair at and whatever it knew of that
// yaw alone.
TEST(SurveyAdjustmentXY, PairsFarMoreCertainThanTheGpsGiveTheGpsFitOfTheirGeometry) {
    NetworkCase two = triangle();
    two.placed.pop_back();
    two.truth.pop_back();
    two.gpsOff.pop_back();
    two.sdXY.pop_back();
    two.pairs = {{{0, 1}}};
    struct Variant {
        const char *what;
        double gauge, spurious;
    } variants[] = {{"held at 0", 0, 0},
                    {"held 3 degrees off", 0.05, 0},
                    {"held off, with information of its own", -0.03, 1e6}};
    for (const NetworkCase &base : {two, triangle()}) {
        const std::vector<std::array<double, 4>> e = fittedCorrections(base);
        for (const Variant &v : variants) {
            NetworkCase k = base;
            k.gauge = v.gauge;
            k.spurious = v.spurious;
            std::vector<ScanSigma> sigmas;
            const std::vector<ScanAdjustment> a =
                computeSurveyAdjustment(networkSurvey(k), &sigmas);
            expectCorrections(a, e, 3e-8, 3e-7, v.what);
            for (const ScanSigma &sg : sigmas)
                EXPECT_TRUE(std::isfinite(sg.yaw) && std::isfinite(sg.x)) << v.what;
        }
    }
}

// Turning every database yaw by the same angle (several degrees), or each by
// its own, leaves the adjusted survey where it was: the yaws (database yaw +
// correction) and the positions; with GPS priors of a micrometre the
// positions are the GPS ones (to a few micrometres, against pairs that
// disagree with them by 1 cm).
TEST(SurveyAdjustmentXY, TurnedDatabaseYawsLeaveTheAdjustedSurvey) {
    const NetworkCase base = triangle();
    RunState first = networkSurvey(base);
    ASSERT_TRUE(writeSurveyAdjustment(first, "/dev/null").ok());
    const double turns[][3] = {{0.08, 0.08, 0.08}, {-0.12, -0.12, -0.12}, {0.05, -0.09, 0.035}};
    for (const auto &turn : turns) {
        // the same true yaws: every correction smaller by its scan's turn
        NetworkCase k = base;
        for (size_t s = 0; s < 3; ++s) {
            k.truth[s][0] -= turn[s];
            k.yawTurn.push_back(turn[s]);
        }
        RunState turned = networkSurvey(k);
        ASSERT_TRUE(writeSurveyAdjustment(turned, "/dev/null").ok());
        for (size_t s = 0; s < 3; ++s) {
            EXPECT_NEAR(turned.scans[s].Yaw, first.scans[s].Yaw, 1e-10) << turn[s];
            EXPECT_NEAR(turned.scans[s].adjustedPosition.x, first.scans[s].adjustedPosition.x,
                        1e-9);
            EXPECT_NEAR(turned.scans[s].adjustedPosition.y, first.scans[s].adjustedPosition.y,
                        1e-9);
        }
    }
    NetworkCase tight = base;
    tight.sdXY = {1e-6, 1e-6, 1e-6};
    tight.pairWeight = 1e8;
    RunState held = networkSurvey(tight);
    ASSERT_TRUE(writeSurveyAdjustment(held, "/dev/null").ok());
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_NEAR(held.scans[s].adjustedPosition.x, held.scans[s].GX, 5e-6);
        EXPECT_NEAR(held.scans[s].adjustedPosition.y, held.scans[s].GY, 5e-6);
    }
}

// Without a horizontal GPS prior and SDYAW 0 nothing fixes the turn and the
// shift: yaw, x and y deviations are inf, the heights are still fixed, and
// the test says so; SDYAW alone fixes the turn (not the shift).
TEST(SurveyAdjustmentXY, NoHorizontalPriorLeavesTheOrientationFree) {
    NetworkCase k = triangle();
    k.sdXY = {0, 0, 0};
    std::vector<ScanSigma> sigmas;
    NetworkTest test;
    computeSurveyAdjustment(networkSurvey(k), &sigmas, &test);
    ASSERT_EQ(sigmas.size(), 3u);
    EXPECT_FALSE(test.orientationFixed);
    for (const ScanSigma &s : sigmas) {
        EXPECT_TRUE(std::isinf(s.yaw) && std::isinf(s.x) && std::isinf(s.y)) << s.PID;
        EXPECT_TRUE(std::isfinite(s.z)) << s.PID;
        // relative to the network every scan is fixed
        EXPECT_TRUE(std::isfinite(s.rYaw) && std::isfinite(s.rX) && std::isfinite(s.rY)) << s.PID;
    }
    RunState withYaw = networkSurvey(k);
    withYaw.settings.SDYAW = 0.1;
    computeSurveyAdjustment(withYaw, &sigmas, &test);
    EXPECT_TRUE(test.orientationFixed);
    EXPECT_TRUE(std::isfinite(sigmas[0].yaw));
    EXPECT_TRUE(std::isinf(sigmas[0].x));
}

// The report gains dX and dY, the positions move by them, and the sigma
// file has its absolute and inner columns, yaw in degrees, six digits.
using SurveyAdjustmentXYFiles = ScratchTest;
TEST_F(SurveyAdjustmentXYFiles, ReportAndSigmaFileCarryTheShiftsAndTheirDeviations) {
    RunState run = networkSurvey(triangle());
    std::vector<ScanSigma> expected;
    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(run, &expected);
    const std::string report = (dir / "AdjustmentReport.csv").string();
    const std::string sigma = (dir / "survey_sigma.csv").string();
    ASSERT_TRUE(writeSurveyAdjustment(run, report.c_str(), sigma.c_str()).ok());
    const std::string rows = slurp(report);
    ASSERT_EQ(rows.rfind("ID,dYAW,dZ,dX,dY\n", 0), 0u) << rows;
    char line[200];
    snprintf(line, sizeof line, "1,%lf,%lf,%lf,%lf\n", a[0].dYaw * 57.29577951308232, a[0].dZ,
             a[0].dX, a[0].dY);
    EXPECT_NE(rows.find(line), std::string::npos) << rows;
    EXPECT_NEAR(run.scans[1].adjustedPosition.x, 8 + a[1].dX, 1e-12);
    EXPECT_EQ(run.scans[1].position.x, 8) << "the placed position stays";

    const std::string table = slurp(sigma);
    ASSERT_EQ(table.rfind("ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY\n", 0), 0u) << table;
    for (size_t s = 0; s < 3; ++s) {
        const ScanSigma &e = expected[s];
        const double values[9] = {s + 1.0, e.yaw * 57.29577951308232,  e.z,  e.x,
                                  e.y,     e.rYaw * 57.29577951308232, e.rZ, e.rX,
                                  e.rY};
        for (size_t c = 0; c < 9; ++c)
            EXPECT_NEAR(parsed(table, s + 1, c), values[c], 1e-5 * values[c]) << table;
        // the network alone holds a scan closer than the GPS does
        EXPECT_LT(e.rX, e.x);
        EXPECT_LT(e.rZ, e.z);
    }
}

// Without ADJUSTXY the sigma file has yaw and height, then their inner
// deviations: each of the two scans' yaws is observed on its own (variance
// 1 / 1e6, absolute and inner alike); the heights split as above, and
// relative to their mean each is half the pair's height difference away,
// of variance 1 / (4 W).
TEST_F(SurveyAdjustmentXYFiles, WithoutHorizontalShiftsTheSigmaFileHasYawAndHeight) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0), scanWith(2, 0.04, 0)};
    const double W = 1e4;
    const double information[6] = {1e6, 0, 0, 1e6, 0, W};
    pairUp(run, 0, 1, 0.001, -0.002, 0.03, information);
    const std::string sigma = (dir / "survey_sigma.csv").string();
    ASSERT_TRUE(
        writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str(), sigma.c_str()).ok());
    const double wA = 2500, wB = 625, D = wA * wB + W * (wA + wB);
    char expected[200];
    const double yaw = 1e-3 * 57.29577951308232, inner = std::sqrt(1 / (4 * W));
    snprintf(expected, sizeof expected,
             "ID,sdYAW,sdZ,rsdYAW,rsdZ\n1,%.6g,%.6g,%.6g,%.6g\n2,%.6g,%.6g,%.6g,%.6g\n", yaw,
             std::sqrt((wB + W) / D), yaw, inner, yaw, std::sqrt((wA + W) / D), yaw, inner);
    EXPECT_EQ(slurp(sigma), expected);
    EXPECT_EQ(slurp(dir / "AdjustmentReport.csv").rfind("ID,dYAW,dZ\n", 0), 0u);
}

// A sigma file that cannot be created (a folder in its place) is a failure
// naming it, returned before any scan is changed, as for the report.
TEST_F(SurveyAdjustmentXYFiles, ASigmaFileThatCannotBeCreatedChangesNoScan) {
    RunState run = networkSurvey(triangle());
    fs::create_directory(dir / "survey_sigma.csv");
    const std::string sigma = (dir / "survey_sigma.csv").string();
    const Outcome o =
        writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str(), sigma.c_str());
    EXPECT_EQ(o.kind, Outcome::NotOpened);
    EXPECT_EQ(o.path, sigma);
    EXPECT_EQ(run.scans[1].adjustedPosition.x, 8);
    EXPECT_EQ(run.scans[0].Yaw, 0.25);
}

// Three scans in a ring, every pair seeing only the relative pose, and every
// pair's first yaw held 0.01 rad off (which no pair can see). Scans 1 and 2 have GPS priors that
// agree with the true corrections; scan 3 has none, so its shift and height come through the pairs
// alone, and the two priors fix the turn: every correction is recovered, not the turned ones.
struct RingSurvey {
    double p[3][2] = {{0, 0}, {8, 1}, {3, 7}};
    double truth[3][4] = {{0.0012, 0.021, 0.011, -0.007},
                          {-0.0007, -0.013, -0.004, 0.009},
                          {0.0031, 0.034, 0.014, 0.006}}; // yaw, z, x, y
    double turn = 0.01;
};

// `pairWeight` scales every pair's information.
RunState ringSurvey(const RingSurvey &g, int pairCount, double sdXY = 0.01, double pairWeight = 1) {
    RunState run;
    run.settings.ADJUSTXY = 1;
    for (int s = 0; s < 3; ++s) {
        const double gps[3] = {g.truth[s][2], g.truth[s][3], g.truth[s][1]};
        const double sd = s < 2 ? sdXY : 0;
        run.scans.push_back(scanAt(s + 1, g.p[s][0], g.p[s][1], sd, s < 2 ? 0.02 : 0, gps));
    }
    const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int q = 0; q < pairCount; ++q) {
        const int s = pairs[q][0], t = pairs[q][1];
        const double w[4] = {pairWeight * 1e8 * (q + 1), pairWeight * 4e6,
                             pairWeight * (1e6 + 1e5 * q), pairWeight * 2e6};
        // the pair's own frame turned by `turn`, which no pair can see
        pairUpExact(run, static_cast<uint32_t>(s), static_cast<uint32_t>(t), g.truth[s], g.truth[t],
                    g.truth[s][0] + g.turn, w);
    }
    return run;
}

TEST(SurveyAdjustmentXY, ARingWhoseGpsPriorsFixTheTurnRecoversEveryCorrection) {
    const RingSurvey g;
    const RunState run = ringSurvey(g, 3);
    std::vector<ScanSigma> sigmas;
    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(run, &sigmas);
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(a[s].adjusted);
        EXPECT_NEAR(a[s].dYaw, g.truth[s][0], 1e-9) << s;
        EXPECT_NEAR(a[s].dZ, g.truth[s][1], 1e-9) << s;
        EXPECT_NEAR(a[s].dX, g.truth[s][2], 1e-9) << s;
        EXPECT_NEAR(a[s].dY, g.truth[s][3], 1e-9) << s;
        EXPECT_TRUE(std::isfinite(sigmas[s].yaw) && std::isfinite(sigmas[s].x)) << s;
    }
}

// Adding the ring's closing pair to the chain makes no deviation larger and
// scan 3's smaller (with pairs about as uncertain as the GPS, so that the
// pairs count); without horizontal priors nothing fixes the turn and the
// shift: yaw, x and y are not determined, the heights still are.
TEST(SurveyAdjustmentXY, DeviationsShrinkWithPairsAndAreInfiniteWhereNothingFixesThem) {
    const RingSurvey g;
    std::vector<ScanSigma> chain, ring, loose;
    computeSurveyAdjustment(ringSurvey(g, 2, 0.01, 1e-2), &chain);
    computeSurveyAdjustment(ringSurvey(g, 3, 0.01, 1e-2), &ring);
    ASSERT_EQ(chain.size(), 3u);
    ASSERT_EQ(ring.size(), 3u);
    for (int s = 0; s < 3; ++s) {
        const double c[4] = {chain[s].yaw, chain[s].z, chain[s].x, chain[s].y};
        const double r[4] = {ring[s].yaw, ring[s].z, ring[s].x, ring[s].y};
        for (int u = 0; u < 4; ++u)
            EXPECT_LE(r[u], c[u] * (1 + 1e-12)) << "scan " << s << " unknown " << u;
    }
    EXPECT_LT(ring[2].x, 0.9 * chain[2].x);

    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(ringSurvey(g, 3, 0), &loose);
    ASSERT_EQ(loose.size(), 3u);
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(std::isinf(loose[s].yaw) && std::isinf(loose[s].x) && std::isinf(loose[s].y))
            << s;
        EXPECT_TRUE(std::isfinite(loose[s].z)) << s;
        EXPECT_NEAR(a[s].dZ, g.truth[s][1], 1e-9) << s;
    }
}

// ---- The global test, the w-tests and the loops ----

// A 3 x 3 grid of scans 10 m apart, each paired with its neighbours (the
// diagonals too: 20 pairs), truly at small random corrections. Its pairs'
// observations carry noise of exactly the variance their information says
// (1 mm, 0.1 mrad), spurious information on each pair's held yaw, and its
// GPS positions noise of SDGX = SDGY = 1 cm, SDGZ = 2 cm.
struct NoisyGrid {
    NetworkCase k;
    std::vector<std::array<double, 4>> noise;
};

NoisyGrid noisyGrid(uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0, 1);
    NoisyGrid g;
    NetworkCase &k = g.k;
    for (int i = 0; i < 9; ++i) {
        k.placed.push_back({10.0 * (i % 3), 10.0 * (i / 3)});
        k.truth.push_back(
            {0.002 * unit(random), 0.01 * unit(random), 0.01 * unit(random), 0.01 * unit(random)});
        k.gpsOff.push_back({0.01 * unit(random), 0.01 * unit(random), 0.02 * unit(random)});
        k.sdXY.push_back(0.01);
    }
    for (int s = 0; s < 9; ++s)
        for (int t = s + 1; t < 9; ++t)
            if (std::abs(s % 3 - t % 3) <= 1 && std::abs(s / 3 - t / 3) <= 1)
                k.pairs.push_back({s, t});
    k.pairWeight = 1e6;
    k.spurious = 1e5;
    k.gauge = 0.01;
    for (size_t p = 0; p < k.pairs.size(); ++p)
        g.noise.push_back(
            {1e-4 * unit(random), 1e-3 * unit(random), 1e-3 * unit(random), 1e-3 * unit(random)});
    return g;
}

// The same grid with ADJUSTXY 0: each pair sees both yaws (0.1 mrad) and
// the height difference (1 mm) with noise of that size, the GPS heights
// noise of SDGZ = 2 cm.
RunState noisyFixedGrid(uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0, 1);
    RunState run;
    double yaw[9], z[9];
    for (int i = 0; i < 9; ++i) {
        yaw[i] = 0.002 * unit(random);
        z[i] = 0.01 * unit(random);
        run.scans.push_back(scanWith(i + 1, 0.02, z[i] + 0.02 * unit(random)));
        run.scans.back().position.x = 10.0 * (i % 3);
        run.scans.back().position.y = 10.0 * (i / 3);
    }
    const double information[6] = {1e8, 0, 0, 1e8, 0, 1e6};
    for (int s = 0; s < 9; ++s)
        for (int t = s + 1; t < 9; ++t)
            if (std::abs(s % 3 - t % 3) <= 1 && std::abs(s / 3 - t / 3) <= 1)
                pairUp(run, static_cast<uint32_t>(s), static_cast<uint32_t>(t),
                       yaw[s] + 1e-4 * unit(random), yaw[t] + 1e-4 * unit(random),
                       z[s] - z[t] + 1e-3 * unit(random), information);
    return run;
}

// Over 200 noisy surveys the variance factor averages 1 (to its sampling
// spread, about 0.17 to 0.2 a survey at redundancies of 71 and 51, over
// 200), the test at 99 % passes about 99 % of them and the w-tests flag
// about as many pairs as their 0.1 % says, with either model.
TEST(SurveyNetworkTest, TheVarianceFactorOfHonestNoiseIsOne) {
    const struct {
        bool xy;
        int32_t redundancy; // observations less unknowns
    } models[] = {{true, 20 * 4 + 27 - 36}, {false, 20 * 3 + 9 - 18}};
    for (const auto &m : models) {
        double sum = 0;
        int passed = 0, flagged = 0;
        const int seeds = 200;
        for (int seed = 0; seed < seeds; ++seed) {
            RunState run;
            if (m.xy) {
                const NoisyGrid g = noisyGrid(static_cast<uint32_t>(seed));
                run = networkSurvey(g.k, &g.noise);
            } else {
                run = noisyFixedGrid(static_cast<uint32_t>(seed));
            }
            NetworkTest test;
            computeSurveyAdjustment(run, nullptr, &test);
            ASSERT_TRUE(test.made);
            ASSERT_EQ(test.redundancy, m.redundancy) << seed;
            sum += test.varianceFactor;
            passed += test.passed ? 1 : 0;
            flagged += static_cast<int>(test.flagged.size());
            EXPECT_NEAR(test.bound, chiSquareQuantile(0.99, m.redundancy) / m.redundancy, 1e-12);
        }
        EXPECT_NEAR(sum / seeds, 1.0, 0.04) << m.xy;
        EXPECT_GE(passed, 194) << m.xy;
        // a pair's three or four w-tests at 0.1 % each: about 0.3 to 0.4 % of
        // the 4000 pairs flagged
        EXPECT_LT(flagged, 40) << m.xy;
    }
}

// One pair's relative yaw made 0.1 degrees wrong: the global test fails,
// its w-test is the worst and on that observation, and the loops through
// it close by about 0.1 degrees within their deviations.
TEST(SurveyNetworkTest, APairMadeATenthOfADegreeWrongIsFlagged) {
    NoisyGrid g = noisyGrid(7);
    const size_t bad = 9; // the pair (3, 4)
    ASSERT_EQ(g.k.pairs[bad], (std::array<int, 2>{3, 4}));
    g.noise[bad][0] += 0.1 * kRadiansPerDegree;
    NetworkTest test;
    computeSurveyAdjustment(networkSurvey(g.k, &g.noise), nullptr, &test);
    ASSERT_TRUE(test.made);
    EXPECT_FALSE(test.passed);
    EXPECT_GT(test.varianceFactor, 2 * test.bound);
    ASSERT_FALSE(test.flagged.empty());
    const PairMisfit *worst = &test.flagged[0];
    for (const PairMisfit &p : test.flagged)
        if (std::fabs(p.w) > std::fabs(worst->w))
            worst = &p;
    EXPECT_EQ(worst->PIDs, 4);
    EXPECT_EQ(worst->PIDt, 5);
    EXPECT_STREQ(pairTermName(worst->term, true), "relative yaw");
    EXPECT_GT(std::fabs(worst->w), 10);
    // its misfit is a yaw residual at the pair's 10 m
    EXPECT_NEAR(worst->misfit, 10 * std::fabs(worst->residual), 0.05 * worst->misfit);
    int through = 0;
    for (const LoopMisclosure &l : test.loops) {
        bool closesThroughIt = false;
        for (size_t i = 0; i < l.PIDs.size(); ++i) {
            const int32_t a = l.PIDs[i], b = l.PIDs[(i + 1) % l.PIDs.size()];
            closesThroughIt = closesThroughIt || (a == 4 && b == 5) || (a == 5 && b == 4);
        }
        ASSERT_TRUE(l.horizontal);
        if (closesThroughIt) {
            ++through;
            EXPECT_NEAR(std::fabs(l.yaw), 0.1 * kRadiansPerDegree, 5 * l.sdYaw);
        } else {
            EXPECT_LT(std::fabs(l.yaw), 5 * l.sdYaw);
        }
    }
    EXPECT_GT(through, 0);
}

// A triangle without noise, one pair's yaw made 0.1 degrees wrong: one loop
// of the three scans, closing by that 0.1 degrees and no height, its
// deviations those of its three pairs' observations summed; with ADJUSTXY 0
// the same from both yaws of each pair.
TEST(SurveyNetworkTest, ATriangleWithOneBadPairClosesByItsError) {
    const double bad = 0.1 * kRadiansPerDegree;
    NetworkCase k = triangle();
    k.pairWeight = 1e6;
    const std::vector<std::array<double, 4>> noise = {
        {{0, 0, 0, 0}}, {{bad, 0, 0, 0}}, {{0, 0, 0, 0}}};
    NetworkTest test;
    computeSurveyAdjustment(networkSurvey(k, &noise), nullptr, &test);
    ASSERT_EQ(test.loops.size(), 1u);
    const LoopMisclosure &l = test.loops[0];
    EXPECT_EQ(l.PIDs.size(), 3u);
    EXPECT_NEAR(std::fabs(l.yaw), bad, 1e-9);
    EXPECT_NEAR(l.z, 0, 1e-9);
    EXPECT_NEAR(l.sdYaw, std::sqrt(3 / (100 * k.pairWeight)), 1e-6 * l.sdYaw);
    EXPECT_NEAR(l.sdZ, std::sqrt(3 / k.pairWeight), 1e-6 * l.sdZ);
    EXPECT_TRUE(std::isfinite(l.sdX) && l.sdX > 0);

    RunState fixed;
    for (int s = 0; s < 3; ++s)
        fixed.scans.push_back(scanWith(s + 1, 0.02, 0));
    const double information[6] = {1e8, 0, 0, 1e8, 0, 1e6};
    pairUp(fixed, 0, 1, 0.001, 0.002, 0.01, information);
    pairUp(fixed, 1, 2, 0.002, 0.003 + bad, 0.02, information);
    pairUp(fixed, 0, 2, 0.001, 0.003, 0.03, information);
    computeSurveyAdjustment(fixed, nullptr, &test);
    ASSERT_EQ(test.loops.size(), 1u);
    EXPECT_FALSE(test.loops[0].horizontal);
    EXPECT_NEAR(std::fabs(test.loops[0].yaw), bad, 1e-12);
    EXPECT_NEAR(test.loops[0].z, 0, 1e-12);
    EXPECT_NEAR(test.loops[0].sdYaw, std::sqrt(6 / 1e8), 1e-9 * test.loops[0].sdYaw);
    EXPECT_NEAR(test.loops[0].sdZ, std::sqrt(3 / 1e6), 1e-9 * test.loops[0].sdZ);
    ASSERT_FALSE(test.flagged.empty());
}

} // namespace
