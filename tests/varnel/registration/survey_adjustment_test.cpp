#include "varnel/registration/survey_adjustment.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/dense/dense_solver.h"

using namespace varnel;

namespace {

// A scan whose GPS height differs from its placed height by `gpsDifference`.
ScanRecord scanWith(int32_t PID, double SDGZ, double gpsDifference, size_t scanCount) {
    ScanRecord s{};
    s.position = s.adjustedPosition = Vec3{0, 0, 1.5};
    s.GZ = 1.5 + gpsDifference;
    s.SDGZ = SDGZ;
    s.PID = PID;
    s.Yaw = s.loadedYaw = 0.25;
    s.pairResults.assign(scanCount, PairResult{});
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
    densePairSlots(r, run.scans[i].pairResults[k], run.scans[k].pairResults[i]);
}

// Two scans, one pair that sees only heights and yaws apart: the yaws are
// the pair's, the heights split the pair's dZ against both GPS priors. With
// weights wA = 1/0.02², wB = 1/0.04² and the pair's W, the heights solve
// wA·zA + W·(zA − zB − h) = 0 and wB·zB − W·(zA − zB − h) = 0.
TEST(SurveyAdjustment, TwoScansSplitThePairsHeightByGpsAndPairWeights) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0, 2), scanWith(2, 0.04, 0, 2)};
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
        run.scans.push_back(scanWith(s + 1, s == 2 ? 0 : 0.02, dz[s], 5));
    run.scans.push_back(scanWith(5, 0.02, 0.05, 5));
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
    run.scans = {scanWith(1, 0.02, 0, 2), scanWith(2, 0.02, 0, 2)};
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
        run.scans.push_back(scanWith(s + 1, 0.02, 0, 6));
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
ScanRecord scanAt(int32_t PID, double x, double y, double sdXY, double sdZ, const double gps[3],
                  size_t scanCount) {
    ScanRecord s = scanWith(PID, sdZ, gps[2], scanCount);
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
    PairResult &a = run.scans[s].pairResults[t];
    PairResult &b = run.scans[t].pairResults[s];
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

// Two scans L apart along x, one pair, every GPS axis a prior. Scan 0 at
// (0, 0), scan 1 at (L, 0). The pair's information (relativePoseInformation
// with v = (L, 0)) is a·g1g1ᵀ + c·e_dZ e_dZᵀ + b·e_dX e_dXᵀ + d·g2g2ᵀ with
// g1 = (−1, 1, 0, 0, 0) and g2 = (L, 0, 0, 0, 1): it observes
// ρ1 = θ1 − θ0, ρ2 = L·θ0 + dY, dZ and dX, nothing of a common turn. With
// gz, gx, gy the GPS differences and w the prior weights (1 / SD²), the
// least squares split into three independent problems:
// - height: min wz0 (z0 − gz0)² + wz1 (z1 − gz1)² + c (z0 − z1 − hz)².
//   With z = gz + u and h' = hz − (gz0 − gz1) it is the two-scan split:
//   u0 = c·h'·wz1 / D, u1 = −c·h'·wz0 / D, D = wz0 wz1 + c (wz0 + wz1), and
//   the inverse of [[wz0 + c, −c], [−c, wz1 + c]] gives var z0 = (wz1 + c) / D,
//   var z1 = (wz0 + c) / D.
// - x: the same with b, hx and the x priors.
// - yaw and y: four unknowns θ0, θ1, y0, y1 and four residuals, ρ1, ρ2 and
//   the two y priors, so all four vanish: y0 = gy0, y1 = gy1,
//   θ0 = (ρ2 − gy0 + gy1) / L, θ1 = θ0 + ρ1. As linear functions of
//   independent values of variances 1/a, 1/d, 1/wy0, 1/wy1:
//   var θ0 = (1/d + 1/wy0 + 1/wy1) / L², var θ1 = var θ0 + 1/a,
//   var y0 = 1/wy0, var y1 = 1/wy1.
struct TwoScanCase {
    double L = 6;
    double a = 1e8, b = 1e6, c = 4e6, d = 1e6;
    double sdXY[2] = {0.01, 0.02}, sdZ[2] = {0.02, 0.04};
    double gps[2][3] = {{0.004, 0.002, 0.001}, {-0.003, -0.001, -0.002}};
    double obs[5] = {0.0003, 0.0008, 0.03, 0.012, -0.004};
};

RunState twoScanSurvey(const TwoScanCase &k) {
    RunState run;
    run.settings.ADJUSTXY = 1;
    run.scans = {scanAt(1, 0, 0, k.sdXY[0], k.sdZ[0], k.gps[0], 2),
                 scanAt(2, k.L, 0, k.sdXY[1], k.sdZ[1], k.gps[1], 2)};
    double P[5][5];
    const double w[4] = {k.a, k.c, k.b, k.d};
    relativePoseInformation(P, k.L, 0, w);
    pairUpXY(run, 0, 1, k.obs, P);
    return run;
}

// The closed form above: corrections (yaw, z, x, y) and standard deviations.
struct TwoScanExpected {
    double change[2][4], sd[2][4];
};

// One axis of two scans: priors of weights w0, w1 at differences g0, g1 and
// the pair's difference h of weight p; change and sd of each scan.
void splitAxis(double w0, double w1, double g0, double g1, double p, double h, int axis,
               TwoScanExpected &e) {
    const double D = w0 * w1 + p * (w0 + w1), hp = h - (g0 - g1);
    e.change[0][axis] = g0 + p * hp * w1 / D;
    e.change[1][axis] = g1 - p * hp * w0 / D;
    e.sd[0][axis] = std::sqrt((w1 + p) / D);
    e.sd[1][axis] = std::sqrt((w0 + p) / D);
}

TwoScanExpected closedForm(const TwoScanCase &k) {
    TwoScanExpected e{};
    const double wxy[2] = {1 / (k.sdXY[0] * k.sdXY[0]), 1 / (k.sdXY[1] * k.sdXY[1])};
    const double wz[2] = {1 / (k.sdZ[0] * k.sdZ[0]), 1 / (k.sdZ[1] * k.sdZ[1])};
    splitAxis(wz[0], wz[1], k.gps[0][2], k.gps[1][2], k.c, k.obs[2], 1, e);
    splitAxis(wxy[0], wxy[1], k.gps[0][0], k.gps[1][0], k.b, k.obs[3], 2, e);
    const double rho1 = k.obs[1] - k.obs[0], rho2 = k.L * k.obs[0] + k.obs[4];
    e.change[0][3] = k.gps[0][1];
    e.change[1][3] = k.gps[1][1];
    e.change[0][0] = (rho2 - k.gps[0][1] + k.gps[1][1]) / k.L;
    e.change[1][0] = e.change[0][0] + rho1;
    const double var0 = (1 / k.d + 1 / wxy[0] + 1 / wxy[1]) / (k.L * k.L);
    e.sd[0][0] = std::sqrt(var0);
    e.sd[1][0] = std::sqrt(var0 + 1 / k.a);
    e.sd[0][3] = 1 / std::sqrt(wxy[0]);
    e.sd[1][3] = 1 / std::sqrt(wxy[1]);
    return e;
}

TEST(SurveyAdjustmentXY, TwoScansMatchTheClosedFormLeastSquares) {
    const TwoScanCase k;
    const RunState run = twoScanSurvey(k);
    std::vector<ScanSigma> sigmas;
    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(run, &sigmas);
    const TwoScanExpected e = closedForm(k);
    ASSERT_EQ(sigmas.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(a[s].adjusted);
        const double got[4] = {a[s].dYaw, a[s].dZ, a[s].dX, a[s].dY};
        const double sd[4] = {sigmas[s].yaw, sigmas[s].z, sigmas[s].x, sigmas[s].y};
        for (int u = 0; u < 4; ++u) {
            EXPECT_NEAR(got[u], e.change[s][u], 1e-9) << "scan " << s << " unknown " << u;
            // the hold toward 0 moves a variance by about 1e-12 of its scaled size
            EXPECT_NEAR(sd[u], e.sd[s][u], 1e-8 * e.sd[s][u]) << "scan " << s << " unknown " << u;
        }
        EXPECT_EQ(sigmas[s].PID, s + 1);
    }
    // the turn is not the pair's own yaw: the GPS y priors decide it
    EXPECT_GT(std::fabs(a[0].dYaw - k.obs[0]), 1e-4);
}

// The report gains dX and dY, the positions move by them, and the sigma
// file holds the closed form's values (yaw in degrees) to its six digits.
using SurveyAdjustmentXYFiles = ScratchTest;
TEST_F(SurveyAdjustmentXYFiles, ReportAndSigmaFileCarryTheShiftsAndTheirDeviations) {
    const TwoScanCase k;
    RunState run = twoScanSurvey(k);
    const TwoScanExpected e = closedForm(k);
    const std::string report = (dir / "AdjustmentReport.csv").string();
    const std::string sigma = (dir / "survey_sigma.csv").string();
    ASSERT_TRUE(writeSurveyAdjustment(run, report.c_str(), sigma.c_str()).ok());
    const std::string rows = slurp(report);
    ASSERT_EQ(rows.rfind("ID,dYAW,dZ,dX,dY\n", 0), 0u) << rows;
    char expected[200];
    snprintf(expected, sizeof expected, "1,%lf,%lf,%lf,%lf\n", e.change[0][0] * 57.29577951308232,
             e.change[0][1], e.change[0][2], e.change[0][3]);
    EXPECT_NE(rows.find(expected), std::string::npos) << rows;
    EXPECT_NEAR(run.scans[1].adjustedPosition.x, k.L + e.change[1][2], 1e-9);
    EXPECT_NEAR(run.scans[1].adjustedPosition.y, e.change[1][3], 1e-9);
    EXPECT_EQ(run.scans[1].position.x, k.L) << "the placed position stays";

    const std::string table = slurp(sigma);
    ASSERT_EQ(table.rfind("ID,sdYAW,sdZ,sdX,sdY\n", 0), 0u) << table;
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(parsed(table, s + 1, 0), s + 1.0);
        const double degrees[4] = {57.29577951308232, 1, 1, 1};
        const size_t column[4] = {1, 2, 3, 4};
        for (int u = 0; u < 4; ++u)
            EXPECT_NEAR(parsed(table, s + 1, column[u]), e.sd[s][u] * degrees[u],
                        1e-5 * e.sd[s][u] * degrees[u])
                << table;
    }
}

// Without ADJUSTXY the sigma file has yaw and height only; each of the two
// scans' yaws is observed on its own (variance 1 / 1e6), the heights split
// as above.
TEST_F(SurveyAdjustmentXYFiles, WithoutHorizontalShiftsTheSigmaFileHasYawAndHeight) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0, 2), scanWith(2, 0.04, 0, 2)};
    const double W = 1e4;
    const double information[6] = {1e6, 0, 0, 1e6, 0, W};
    pairUp(run, 0, 1, 0.001, -0.002, 0.03, information);
    const std::string sigma = (dir / "survey_sigma.csv").string();
    ASSERT_TRUE(
        writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str(), sigma.c_str()).ok());
    const double wA = 2500, wB = 625, D = wA * wB + W * (wA + wB);
    char expected[200];
    snprintf(expected, sizeof expected, "ID,sdYAW,sdZ\n1,%.6g,%.6g\n2,%.6g,%.6g\n",
             1e-3 * 57.29577951308232, std::sqrt((wB + W) / D), 1e-3 * 57.29577951308232,
             std::sqrt((wA + W) / D));
    EXPECT_EQ(slurp(sigma), expected);
    EXPECT_EQ(slurp(dir / "AdjustmentReport.csv").rfind("ID,dYAW,dZ\n", 0), 0u);
}

// A sigma file that cannot be created (a folder in its place) is a failure
// naming it, returned before any scan is changed, as for the report.
TEST_F(SurveyAdjustmentXYFiles, ASigmaFileThatCannotBeCreatedChangesNoScan) {
    RunState run = twoScanSurvey(TwoScanCase{});
    fs::create_directory(dir / "survey_sigma.csv");
    const std::string sigma = (dir / "survey_sigma.csv").string();
    const Outcome o =
        writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str(), sigma.c_str());
    EXPECT_EQ(o.kind, Outcome::NotOpened);
    EXPECT_EQ(o.path, sigma);
    EXPECT_EQ(run.scans[1].adjustedPosition.x, 6);
    EXPECT_EQ(run.scans[0].Yaw, 0.25);
}

// Three scans in a ring, every pair seeing only the relative pose, and every
// pair's observations those of the survey turned by 0.01 rad about scan 1
// (which no pair can see). Scans 1 and 2 have GPS priors that agree with the
// true corrections; scan 3 has none, so its shift and height come through
// the pairs alone, and the two priors fix the turn: every correction is
// recovered, not the turned ones.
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
        run.scans.push_back(scanAt(s + 1, g.p[s][0], g.p[s][1], sd, s < 2 ? 0.02 : 0, gps, 3));
    }
    const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int q = 0; q < pairCount; ++q) {
        const int s = pairs[q][0], t = pairs[q][1];
        const double vx = g.p[t][0] - g.p[s][0], vy = g.p[t][1] - g.p[s][1];
        const double *a = g.truth[s], *b = g.truth[t];
        const double obs[5] = {a[0] + g.turn, b[0] + g.turn, a[1] - b[1], a[2] - b[2] + g.turn * vy,
                               a[3] - b[3] - g.turn * vx};
        double P[5][5];
        const double w[4] = {pairWeight * 1e8 * (q + 1), pairWeight * 4e6,
                             pairWeight * (1e6 + 1e5 * q), pairWeight * 2e6};
        relativePoseInformation(P, vx, vy, w);
        pairUpXY(run, static_cast<uint32_t>(s), static_cast<uint32_t>(t), obs, P);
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

} // namespace
