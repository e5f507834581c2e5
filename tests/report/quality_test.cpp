// The survey's quality as the report judges it: each scan's standard
// deviations against the tolerance, each pair's measured fit (its colour,
// its verdict, its histogram), the tables they come from, and the page of a
// small survey that has them all.
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/fit_histogram.h"
#include "report/network_svg.h"
#include "report/quality.h"
#include "report/run_record.h"
#include "report/tables.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

using namespace report;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

ScanEntry scanWith(double sdYAW, double sdZ, bool xy = false, double sdX = 0, double sdY = 0) {
    ScanEntry s;
    s.hasSigma = true;
    s.sigma = SigmaRow{1, sdYAW, sdZ, xy, sdX, sdY};
    return s;
}

PairEntry pairWith(double before, double after, double rmsAfter = 0.048) {
    PairEntry p;
    p.hasFit = true;
    p.fitBefore = before;
    p.fitAfter = after;
    p.fit = 0;
    p.hasBefore = p.hasAfter = true;
    p.rmsBefore = 0.09;
    p.rmsAfter = rmsAfter;
    return p;
}

// Deviations worked out by hand: 0.01° at 30 m is 30 × 0.01 × π / 180 =
// 5.236 mm, 0.02° is 10.472 mm, and at 25 m 8.727 mm.
TEST(Verdicts, AScanIsJudgedByItsLargestDeviation) {
    const struct {
        const char *name;
        ScanEntry scan;
        double tolerance, range;
        double deviation; // metres
        Verdict verdict;
    } cases[] = {
        {"yaw within", scanWith(0.01, 0.005), 0.010, 30, 0.0052360, Verdict::Within},
        {"yaw outside at 30 m", scanWith(0.02, 0.005), 0.010, 30, 0.0104720, Verdict::Outside},
        {"the same yaw at 25 m", scanWith(0.02, 0.005), 0.010, 25, 0.0087266, Verdict::Within},
        {"the height decides", scanWith(0.001, 0.0101), 0.010, 30, 0.0101, Verdict::Outside},
        {"at the tolerance is within", scanWith(0, 0.010), 0.010, 30, 0.010, Verdict::Within},
        {"a tighter tolerance", scanWith(0.01, 0.004), 0.005, 30, 0.0052360, Verdict::Outside},
        {"x of ADJUSTXY 1", scanWith(0.01, 0.005, true, 0.012, 0.002), 0.010, 30, 0.012,
         Verdict::Outside},
        {"nothing fixes the yaw", scanWith(kInf, 0.005), 0.010, 30, kInf, Verdict::Outside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::isinf(c.deviation))
            EXPECT_TRUE(std::isinf(scanDeviation(c.scan, c.range)));
        else
            EXPECT_NEAR(scanDeviation(c.scan, c.range), c.deviation, 5e-8);
        SurveyModel model;
        model.scans = {c.scan};
        EXPECT_EQ(scanVerdict(model, 0, Tolerance{c.tolerance, c.range}), c.verdict);
    }
    SurveyModel none;
    none.scans = {ScanEntry()};
    EXPECT_EQ(scanVerdict(none, 0, Tolerance()), Verdict::NotJudged);
}

// Two scans 20 m apart, each with absolute and inner deviations, joined by
// one pair with a fit, under the run record's adjustment.
struct NetworkCase {
    SurveyModel model;
    NetworkCase(double sdYAW, double rsdYAW, double rsdZ, double fitAfter) {
        for (int pid = 1; pid <= 2; ++pid) {
            ScanEntry s = scanWith(sdYAW, 0.004);
            s.PID = pid;
            s.sigma.PID = pid;
            s.sigma.hasInner = true;
            s.sigma.rsdYAW = rsdYAW;
            s.sigma.rsdZ = rsdZ;
            s.gnssXY = s.gnssZ = true;
            s.gnssX = 480000 + 20 * pid;
            s.gnssY = 5000000;
            model.scans.push_back(s);
        }
        PairEntry p = pairWith(0.05, fitAfter);
        p.a = 0;
        p.b = 1;
        model.pairs = {p};
        model.hasRecord = true;
        model.record.adjustment.present = model.record.adjustment.tested = true;
        model.record.adjustment.varianceFactor = 1.1;
        model.record.adjustment.bound = 1.9;
    }
};

// The network verdict takes the inner deviations, a failed test's variance
// factor, the flagged pairs' misfits and the pairs' fits, the largest
// deciding and naming the reason; the absolute deviations (the datum) do not
// enter it.
TEST(Verdicts, TheNetworkIsJudgedByHowTheScansFitEachOther) {
    NetworkCase passed(0.0477, 0.0008, 0.00025, 0.003);
    NetworkCase failed = passed;
    failed.model.record.adjustment.passed = false;
    failed.model.record.adjustment.varianceFactor = 49;
    failed.model.scans[0].sigma.rsdZ = 0.002; // 2 mm, seven times 14 mm
    NetworkCase flagged = passed;
    flagged.model.record.adjustment.flagged = {
        RecordedMisfit{1, 2, "yaw of the first scan", 9.5, 0.03, 0.0105}};
    NetworkCase badFit(0.0477, 0.0008, 0.00025, 0.012);
    NetworkCase noInner = passed;
    noInner.model.scans[0].sigma.hasInner = false; // the absolute ones judge, as before
    const struct {
        const char *name;
        const SurveyModel &model;
        Verdict first;
        double length; // metres
        const char *reason;
    } cases[] = {
        {"the network fits though the datum is loose", passed.model, Verdict::Within, 0.003, ""},
        {"a failed test scales the inner deviations", failed.model, Verdict::Outside, 0.014,
         "scan 1: its pairs disagree by 14 mm at 30 m"},
        {"a flagged yaw, at the range", flagged.model, Verdict::Outside, 0.0157080,
         "scan 1: its pairs disagree by 16 mm at 30 m (its pair with scan 2 fails its w-test "
         "on the yaw of the first scan)"},
        {"a pair's fit", badFit.model, Verdict::Outside, 0.012,
         "scan 1: its pair with scan 2 fits to 12.0 mm after registration"},
        {"no inner deviations", noInner.model, Verdict::Outside, 0.0249757,
         "scan 1: its pairs fix it only to 25 mm at 30 m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanVerdict(c.model, 0, Tolerance()), c.first);
        EXPECT_NEAR(networkFit(c.model, 0, 30).length, c.length, 5e-8);
        if (c.first == Verdict::Outside) {
            EXPECT_EQ(networkReason(c.model, 0, Tolerance()), c.reason);
        }
    }
}

// The datum is 1.96 times the largest absolute deviation; judged only against
// a datum tolerance, and then named by what holds it back.
// The GNSS baseline the datum's reason names is the widest distance between
// two GNSS positions, whatever their layout; scans without a horizontal GNSS
// prior do not count.
TEST(Verdicts, TheGnssBaselineIsTheWidestDistance) {
    const auto baseline = [](const std::vector<std::pair<double, double>> &at,
                             std::vector<bool> prior = {}) {
        SurveyModel model;
        for (size_t i = 0; i < at.size(); ++i) {
            ScanEntry s = scanWith(0.01, 0.005);
            s.gnssXY = prior.empty() || prior[i];
            s.gnssX = at[i].first;
            s.gnssY = at[i].second;
            model.scans.push_back(s);
        }
        return datumFit(model, 30);
    };
    EXPECT_DOUBLE_EQ(baseline({{0, 0}}).gnssBaseline, 0);
    EXPECT_DOUBLE_EQ(baseline({{1, 1}, {1, 1}}).gnssBaseline, 0);
    EXPECT_DOUBLE_EQ(baseline({{0, 0}, {3, 4}}).gnssBaseline, 5);
    EXPECT_DOUBLE_EQ(baseline({{0, 0}, {2, 0}, {7, 0}, {5, 0}}).gnssBaseline, 7); // in a row
    EXPECT_DOUBLE_EQ(baseline({{0, 0}, {6, 0}, {6, 8}, {0, 8}, {3, 4}, {1, 1}}).gnssBaseline, 10);
    const DatumFit some = baseline({{0, 0}, {100, 0}, {3, 4}}, {true, false, true});
    EXPECT_DOUBLE_EQ(some.gnssBaseline, 5);
    EXPECT_EQ(some.gnssPositions, 2);
    // Scattered positions against every pair compared.
    std::vector<std::pair<double, double>> scattered;
    unsigned seed = 7;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double x = (seed >> 8) % 10000 / 100.0;
        seed = seed * 1103515245u + 12345u;
        scattered.emplace_back(x, (seed >> 8) % 10000 / 100.0);
    }
    const auto everyPair = [](const std::vector<std::pair<double, double>> &at) {
        double widest = 0;
        for (const auto &a : at)
            for (const auto &b : at)
                widest = std::max(widest, std::hypot(a.first - b.first, a.second - b.second));
        return widest;
    };
    EXPECT_DOUBLE_EQ(baseline(scattered).gnssBaseline, everyPair(scattered));
    // Hulls of hundreds of corners: positions on a circle, on an ellipse
    // turned at random, and on a circle with as many inside it.
    std::mt19937 random(17);
    std::uniform_real_distribution<double> turn(0, 2 * M_PI), inside(0, 0.99);
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        for (int round = 0; round < 5; ++round) {
            std::vector<std::pair<double, double>> at;
            const double tilt = turn(random);
            for (int i = 0; i < 600; ++i) {
                const double a = turn(random);
                const double r = shape == 2 && i % 2 == 1 ? inside(random) : 1.0;
                const double x = r * std::cos(a), y = (shape == 1 ? 0.3 : 1.0) * r * std::sin(a);
                at.emplace_back(480000 + 300 * (x * std::cos(tilt) - y * std::sin(tilt)),
                                5000000 + 300 * (x * std::sin(tilt) + y * std::cos(tilt)));
            }
            EXPECT_DOUBLE_EQ(baseline(at).gnssBaseline, everyPair(at));
        }
    }
}

TEST(Verdicts, TheDatumIsJudgedByTheAbsoluteDeviations) {
    NetworkCase yaw(0.0477, 0.0008, 0.00025, 0.003);
    DatumFit fit = datumFit(yaw.model, 30);
    EXPECT_NEAR(fit.length, 1.96 * 0.0249757, 1e-6);
    EXPECT_EQ(fit.part, DatumFit::Part::Yaw);
    EXPECT_EQ(fit.gnssPositions, 2);
    EXPECT_DOUBLE_EQ(fit.gnssBaseline, 20);
    EXPECT_EQ(datumVerdict(fit, Tolerance()), Verdict::NotJudged);
    EXPECT_EQ(datumVerdict(fit, Tolerance{0.010, 30, 0.050}), Verdict::Within);
    EXPECT_EQ(datumVerdict(fit, Tolerance{0.010, 30, 0.040}), Verdict::Outside);
    EXPECT_EQ(datumReason(yaw.model, fit),
              "the survey's orientation is known to 0.048° from 2 GNSS positions 20 m apart: "
              "add a yaw prior or a longer GNSS baseline");

    NetworkCase height(0.001, 0.0008, 0.00025, 0.003);
    height.model.scans[1].sigma.sdZ = 0.030;
    fit = datumFit(height.model, 30);
    EXPECT_NEAR(fit.length, 1.96 * 0.030, 1e-9);
    EXPECT_EQ(datumReason(height.model, fit),
              "the survey's height is known to 30 mm from 2 GNSS heights: add better or more "
              "GNSS heights");

    NetworkCase loose(kInf, 0.0008, 0.00025, 0.003);
    loose.model.record.adjustment.orientationFixed = false;
    fit = datumFit(loose.model, 30);
    EXPECT_TRUE(std::isinf(fit.length));
    EXPECT_EQ(datumVerdict(fit, Tolerance{0.010, 30, 1.0}), Verdict::Outside);
    EXPECT_NE(datumReason(loose.model, fit).find("fixed by nothing"), std::string::npos);

    EXPECT_TRUE(std::isnan(datumFit(SurveyModel(), 30).length));
}

// A pair is judged and coloured by its fit after registration; without a
// measured fit it keeps the colour of its evaluation RMS and is not judged.
TEST(Verdicts, APairIsJudgedAndColouredByItsFit) {
    PairEntry noFit = pairWith(0, 0);
    noFit.hasFit = false;
    const struct {
        const char *name;
        PairEntry pair;
        Verdict verdict; // at 10 mm
        const char *before, *after;
    } cases[] = {
        {"fits at noise level", pairWith(0.045, 0.0044), Verdict::Within, "#d73027", "#1a9641"},
        {"between 5 and 10 mm", pairWith(0.021, 0.0062), Verdict::Within, "#f46d43", "#73c378"},
        {"above the tolerance", pairWith(0.120, 0.015), Verdict::Outside, "#7b1fa2", "#e6b800"},
        {"no distance after", pairWith(0.03, std::nan("")), Verdict::NotJudged, "#f46d43",
         "#9e9e9e"},
        {"no fit: the evaluation RMS", noFit, Verdict::NotJudged, "#7b1fa2", "#d73027"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pairVerdict(c.pair, Tolerance()), c.verdict);
        EXPECT_STREQ(pairColour(c.pair, false), c.before);
        EXPECT_STREQ(pairColour(c.pair, true), c.after);
    }
}

TEST(SigmaTable, ReadsEveryLayoutAndRefusesWhatVarnelNeverWrites) {
    std::vector<SigmaRow> rows;
    std::string message;
    ASSERT_TRUE(readSigmaTable("s_sigma.csv", {"ID,sdYAW,sdZ", "1,6.33777e-05,0.01", "2,inf,0.01"},
                               rows, message));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].PID, 1);
    EXPECT_DOUBLE_EQ(rows[0].sdYAW, 6.33777e-05);
    EXPECT_FALSE(rows[0].hasXY);
    EXPECT_TRUE(std::isinf(rows[1].sdYAW));
    ASSERT_TRUE(readSigmaTable("s_sigma.csv", {"ID,sdYAW,sdZ,sdX,sdY", "7,0.001,0.002,0.003,0.004"},
                               rows, message));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].hasXY);
    EXPECT_DOUBLE_EQ(rows[0].sdY, 0.004);
    // With the inner deviations after the absolute ones: those read as before.
    ASSERT_TRUE(readSigmaTable(
        "s_sigma.csv", {"ID,sdYAW,sdZ,rsdYAW,rsdZ", "3,0.002,0.01,0.001,inf"}, rows, message));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].hasXY);
    EXPECT_TRUE(rows[0].hasInner);
    EXPECT_DOUBLE_EQ(rows[0].sdYAW, 0.002);
    EXPECT_DOUBLE_EQ(rows[0].sdZ, 0.01);
    EXPECT_DOUBLE_EQ(rows[0].rsdYAW, 0.001);
    EXPECT_TRUE(std::isinf(rows[0].rsdZ));
    ASSERT_TRUE(readSigmaTable("s_sigma.csv",
                               {"ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY",
                                "7,0.001,0.002,0.003,0.004,0.0005,0.0006,0.0007,0.0008"},
                               rows, message));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].hasXY && rows[0].hasInner);
    EXPECT_DOUBLE_EQ(rows[0].sdX, 0.003);
    EXPECT_DOUBLE_EQ(rows[0].sdY, 0.004);
    EXPECT_DOUBLE_EQ(rows[0].rsdX, 0.0007);
    EXPECT_DOUBLE_EQ(rows[0].rsdY, 0.0008);

    const struct {
        const char *name;
        std::vector<std::string> lines;
        const char *said;
    } bad[] = {
        {"empty", {}, "s_sigma.csv: the file is empty"},
        {"another table", {"ID,dYAW,dZ", "1,0,0"}, "s_sigma.csv, line 1: not the header"},
        {"a negative deviation",
         {"ID,sdYAW,sdZ", "1,0.1,0.01", "2,-0.1,0.01"},
         "s_sigma.csv, line 3: not a row of 3"},
        {"NaN", {"ID,sdYAW,sdZ", "1,nan,0.01"}, "s_sigma.csv, line 2"},
        {"x and y missing", {"ID,sdYAW,sdZ,sdX,sdY", "1,0.1,0.01"}, "line 2: not a row of 5"},
        {"inner deviations missing",
         {"ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY", "1,0.1,0.01,0.1,0.1"},
         "line 2: not a row of 9"},
        {"a negative inner deviation",
         {"ID,sdYAW,sdZ,rsdYAW,rsdZ", "1,0.1,0.01,0.1,-1"},
         "line 2: not a row of 5"},
        {"inner columns without their absolute ones", {"ID,sdYAW,rsdYAW", "1,0.1,0.1"}, "line 1"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readSigmaTable("s_sigma.csv", c.lines, rows, message));
        EXPECT_TRUE(rows.empty());
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
}

// A fit as varnel records it: `counts` in 1 mm bins from -2 mm.
nlohmann::json fitJson(std::vector<long long> counts, long long under, long long over, double sd) {
    long long total = under + over;
    for (long long c : counts)
        total += c;
    return {{"count", total},
            {"medianAbsolute", sd * 0.67},
            {"robustSd", sd},
            {"histogram",
             {{"low", -0.002},
              {"width", 0.001},
              {"counts", counts},
              {"under", under},
              {"over", over}}}};
}

nlohmann::json pairJson(int a, int b, const nlohmann::json &placed,
                        const nlohmann::json &registered) {
    return {{"scanA", a},
            {"scanB", b},
            {"passes", 4},
            {"converged", true},
            {"rejection", nullptr},
            {"sharePlaced", 0.3},
            {"shareRegistered", 0.31},
            {"placed", placed},
            {"registered", registered}};
}

std::string recordWith(const nlohmann::json &pairs,
                       const nlohmann::json &extra = nlohmann::json::object()) {
    nlohmann::json settings = nlohmann::json::object();
    for (const char *key : {"ZEROPAD", "MINNUMPTS"})
        settings[key] = {{"value", key == std::string("ZEROPAD") ? 0 : 100}, {"source", "default"}};
    for (const char *key : {"GPSMINDIST", "GPSMAXDIST", "RMSTHRESH"})
        settings[key] = {{"value", key == std::string("GPSMAXDIST") ? 30.0 : 0.04},
                         {"source", "default"}};
    settings["GPSMINDIST"]["value"] = 0.0;
    nlohmann::json record = {{"program", "varnel"},
                             {"version", "9.9.9"},
                             {"start", "2026-01-02T03:04:05Z"},
                             {"end", "2026-01-02T03:05:05Z"},
                             {"solver", 1},
                             {"settings", settings},
                             {"outputs", nlohmann::json::array()},
                             {"pairs", pairs}};
    record.update(extra);
    if (record.contains("ADJUSTXY"))
        record["settings"]["ADJUSTXY"] = {{"value", record["ADJUSTXY"]}, {"source", "file"}};
    return record.dump(2);
}

// The survey adjustment's statistics, ADJUSTXY and the coordinate system
// read as varnel writes them; an entry of the wrong shape counts as none and
// leaves the rest of the record readable.
TEST(RecordedAdjustment, ReadsWhatVarnelWritesAndLeavesOutWhatDoesNotRead) {
    const nlohmann::json adjustment = {{"tested", true},
                                       {"vTPv", 123.0},
                                       {"redundancy", 6},
                                       {"varianceFactor", 20.5},
                                       {"probability", 0.99},
                                       {"bound", 2.8},
                                       {"passed", false},
                                       {"orientationFixed", true},
                                       {"largestMisfit", 0.043},
                                       {"wCritical", 3.29},
                                       {"flaggedPairs",
                                        {{{"scans", {1, 3}},
                                          {"observation", "yaw of the second scan"},
                                          {"w", -27.7},
                                          {"residual", -0.83},
                                          {"misfit", 0.0429}}}},
                                       {"loops", nlohmann::json::array()}};
    RunRecordInfo info;
    std::string why;
    ASSERT_TRUE(parseRunRecord(
        recordWith(
            nlohmann::json::array(),
            {{"ADJUSTXY", 0},
             {"adjustment", adjustment},
             {"crs",
              {{"epsg", 25832}, {"name", "ETRS89 / UTM zone 32N"}, {"verticalDatum", nullptr}}}}),
        "s.csv", info, why))
        << why;
    const RecordedAdjustment &a = info.adjustment;
    EXPECT_TRUE(a.present && a.tested && !a.passed && a.orientationFixed);
    EXPECT_EQ(a.redundancy, 6);
    EXPECT_DOUBLE_EQ(a.varianceFactor, 20.5);
    EXPECT_DOUBLE_EQ(a.bound, 2.8);
    EXPECT_DOUBLE_EQ(a.largestMisfit, 0.043);
    ASSERT_EQ(a.flagged.size(), 1u);
    EXPECT_EQ(a.flagged[0].scanA, 1);
    EXPECT_EQ(a.flagged[0].scanB, 3);
    EXPECT_EQ(a.flagged[0].observation, "yaw of the second scan");
    EXPECT_DOUBLE_EQ(a.flagged[0].residual, -0.83);
    EXPECT_EQ(info.adjustXY, 0);
    EXPECT_EQ(info.crs.epsg, 25832);
    EXPECT_EQ(info.crs.name, "ETRS89 / UTM zone 32N");
    EXPECT_EQ(info.crs.verticalDatum, "");

    nlohmann::json noW = adjustment;
    noW["flaggedPairs"][0].erase("w");
    nlohmann::json oneScan = adjustment;
    oneScan["flaggedPairs"][0]["scans"] = {1};
    nlohmann::json textPassed = adjustment;
    textPassed["passed"] = "no";
    const struct {
        const char *name;
        nlohmann::json extra;
    } wrong[] = {
        {"a flagged pair without w", {{"adjustment", noW}}},
        {"a flagged pair of one scan", {{"adjustment", oneScan}}},
        {"passed as text", {{"adjustment", textPassed}}},
        {"an EPSG code as text", {{"crs", {{"epsg", "25832"}, {"name", "x"}}}}},
        {"an EPSG code of 0", {{"crs", {{"epsg", 0}, {"name", "x"}}}}},
        {"no ADJUSTXY", nlohmann::json::object()},
    };
    for (const auto &c : wrong) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            parseRunRecord(recordWith(nlohmann::json::array(), c.extra), "s.csv", info, why))
            << why;
        EXPECT_FALSE(info.adjustment.present);
        EXPECT_EQ(info.crs.epsg, 0);
        EXPECT_EQ(info.adjustXY, -1);
    }
}

// Entries that do not add up or lack a field are left out and counted; the
// rest of the record still reads.
TEST(RecordedPairs, ReadAndLeaveOutWhatDoesNotAddUp) {
    nlohmann::json cut = pairJson(1, 3, fitJson({1, 2}, 0, 0, 0.01), fitJson({3}, 0, 0, 0.01));
    cut["registered"]["count"] = 99; // the bins hold 3
    nlohmann::json negative = pairJson(2, 3, fitJson({1}, 0, 0, 0.01), fitJson({1}, 0, 0, 0.01));
    negative["placed"]["histogram"]["counts"][0] = -1;
    nlohmann::json noShare = pairJson(1, 4, fitJson({1}, 0, 0, 0.01), fitJson({1}, 0, 0, 0.01));
    noShare.erase("shareRegistered");
    const nlohmann::json pairs = {
        pairJson(1, 2, fitJson({0, 5, 9, 4}, 2, 1, 0.02), fitJson({1, 20, 1, 0}, 0, 0, 0.001)), cut,
        negative, noShare, "not an object"};
    RunRecordInfo info;
    std::string why;
    ASSERT_TRUE(parseRunRecord(recordWith(pairs), "s.csv", info, why)) << why;
    ASSERT_EQ(info.pairs.size(), 1u);
    EXPECT_EQ(info.pairsLeftOut, 4);
    const RecordedPair &p = info.pairs[0];
    EXPECT_EQ(p.scanA, 1);
    EXPECT_EQ(p.scanB, 2);
    EXPECT_TRUE(p.converged);
    EXPECT_EQ(p.rejection, "");
    EXPECT_EQ(p.placed.count, 21);
    EXPECT_EQ(p.placed.bins, (std::vector<long long>{0, 5, 9, 4}));
    EXPECT_DOUBLE_EQ(p.registered.robustSd, 0.001);
    // An older record has no pairs at all: nothing left out.
    ASSERT_TRUE(parseRunRecord(recordWith(nlohmann::json::array()), "s.csv", info, why));
    EXPECT_EQ(info.pairsLeftOut, 0);
}

// The sum of data-count of the rects whose class starts with `kind`.
long long barTotal(const std::string &svg, const std::string &kind, int *bars = nullptr) {
    const std::regex rect("<rect class=\"" + kind + "[^\"]*\"[^>]* data-count=\"([0-9]+)\"");
    long long total = 0;
    int n = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
         ++it, ++n)
        total += std::stoll((*it)[1]);
    if (bars)
        *bars = n;
    return total;
}

struct FitHistogram : ScratchTest {};

// Both rows add up to their counts, empty bins draw nothing, and the under
// and over bars stand at the ends; xmllint parses the file.
TEST_F(FitHistogram, IsWellFormedAndItsBarsAddUpToTheCounts) {
    RecordedPair pair;
    pair.scanA = 3;
    pair.scanB = 11;
    const std::vector<long long> placed = {0, 5, 9, 4, 0, 0, 7},
                                 registered = {1, 30, 2, 0, 0, 0, 0};
    RunRecordInfo info;
    std::string why;
    ASSERT_TRUE(parseRunRecord(
        recordWith(nlohmann::json::array(
            {pairJson(3, 11, fitJson(placed, 40, 2, 0.02), fitJson(registered, 0, 1, 0.001))})),
        "s.csv", info, why))
        << why;
    ASSERT_EQ(info.pairs.size(), 1u);
    const std::string svg = drawFitHistogram(info.pairs[0]);
    int placedBars = 0, registeredBars = 0;
    EXPECT_EQ(barTotal(svg, "placed", &placedBars), 40 + 5 + 9 + 4 + 7 + 2);
    EXPECT_EQ(placedBars, 6); // four bins with a count, under and over
    EXPECT_EQ(barTotal(svg, "registered", &registeredBars), 1 + 30 + 2 + 1);
    EXPECT_EQ(registeredBars, 4);
    EXPECT_EQ(barTotal(svg, "placed under"), 40);
    EXPECT_EQ(barTotal(svg, "registered over"), 1);
    EXPECT_NE(svg.find("Scans 3–11"), std::string::npos);
    // The under bar (40) passes the tallest bin (30): it is cut, its count written.
    EXPECT_NE(svg.find(">40</text>"), std::string::npos);
    EXPECT_EQ(fitHistogramName(3, 11), "pair_3_11.svg");
    spit(dir / "pair.svg", svg);
    const ToolRun xmllint = checkSvgWellFormed(dir / "pair.svg");
    SKIP_UNLESS_AVAILABLE(xmllint);
    EXPECT_EQ(xmllint.status, 0) << xmllint.err;
}

struct SurveyQuality : ScratchTest {};

// Three scans in a row 10 m apart, all pairs registered, with the record's
// fits and the sigma table: scan 1's deviations are 5.2 mm (yaw 0.01° at
// 30 m) and 5 mm, scan 2's yaw 10.5 mm, scan 3's height 12 mm; pair 1-2
// fits to 4 mm after registration, 2-3 to 6 mm, 1-3 to 15 mm.
void writeSurvey(const fs::path &dir) {
    std::string database = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
    for (int pid = 1; pid <= 3; ++pid)
        database += std::to_string(480000 + 10 * pid) + ",5000000,100,0,0,0," +
                    std::to_string(480000 + 10 * pid) + ",5000000,100,0,0.01,0.01,0.02,0," +
                    std::to_string(pid) + ",1,A\n";
    spit(dir / "s.csv", database);
    spit(dir / "ipcreg.txt", "GPSMAXDIST 30\nZEROPAD 0\nMINNUMPTS 100\n");
    spit(dir / "s_reg.csv", "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
                            "1,0.0,2,0.0,0,0,0,0.010000,5000,4,10.0\n"
                            "1,0.0,3,0.0,0,0,0,0.010000,5000,4,20.0\n"
                            "2,0.0,3,0.0,0,0,0,0.010000,5000,4,10.0\n");
    spit(dir / "s_sigma.csv", "ID,sdYAW,sdZ\n1,0.01,0.005\n2,0.02,0.005\n3,0.001,0.012\n");
    const nlohmann::json pairs = {
        pairJson(1, 2, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.004)),
        pairJson(3, 1, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.015)),
        pairJson(2, 3, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.006))};
    spit(dir / "s_run.json", recordWith(pairs));
}

// The stroke of the pair line titled "scans A-B" in the network plot's
// panel `panel` ("before" or "after").
std::string lineColour(const std::string &svg, const char *panel, const char *pair) {
    const size_t start = svg.find(std::string("<g id=\"") + panel + "\"");
    const std::regex line(std::string("stroke=\"(#[0-9a-f]{6})\"[^>]*><title>scans ") + pair + ",");
    std::smatch m;
    const std::string part = svg.substr(start, svg.find("</g>\n</g>", start) - start);
    return std::regex_search(part, m, line) ? m[1].str() : "";
}

TEST_F(SurveyQuality, ThePageJudgesScansAndPairsAgainstTheTolerance) {
    writeSurvey(dir);
    const struct {
        std::vector<std::string> options;
        const char *scans, *pairs;
    } cases[] = {
        {{}, "1 of 3 scans within</b>, 2 outside", "2 of 3 pairs within</b>, 1 outside"},
        {{"--tolerance", "20"}, "3 of 3 scans within</b>", "3 of 3 pairs within</b>"},
        {{"--range", "10"}, "2 of 3 scans within</b>, 1 outside", "2 of 3 pairs within</b>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scans);
        std::vector<std::string> args = {"s.csv", "--no-sections"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runProgram(SURVEY_REPORT_EXE, args, "", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string html = slurp(dir / "s_report" / "index.html");
        EXPECT_NE(html.find(c.scans), std::string::npos) << html;
        EXPECT_NE(html.find(c.pairs), std::string::npos) << html;
    }
    const std::string html = slurp(dir / "s_report" / "index.html");
    // Both measures are named and the evaluation RMS keeps its name.
    EXPECT_NE(html.find("<p class=\"note\">Fit: the robust standard deviation"), std::string::npos);
    EXPECT_NE(html.find("<th>Evaluation RMS as placed (mm)</th>"), std::string::npos);
    EXPECT_NE(html.find("Solver: plane fits of every point both ways"), std::string::npos);
    // Worst fit first on the page, every pair's picture in the folder.
    const size_t p13 = html.find("fits/pair_3_1.svg"), p23 = html.find("fits/pair_2_3.svg"),
                 p12 = html.find("fits/pair_1_2.svg");
    ASSERT_NE(p12, std::string::npos);
    EXPECT_LT(p13, p23);
    EXPECT_LT(p23, p12);
    for (const char *name : {"pair_1_2.svg", "pair_3_1.svg", "pair_2_3.svg"})
        EXPECT_TRUE(fs::exists(dir / "s_report" / "fits" / name)) << name;
    // An earlier report's picture of a pair this run lacks goes; other files stay.
    spit(dir / "s_report" / "fits" / "pair_8_9.svg", "<svg/>\n");
    spit(dir / "s_report" / "fits" / "notes.txt", "mine\n");
    ASSERT_EQ(runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir).status, 0);
    EXPECT_FALSE(fs::exists(dir / "s_report" / "fits" / "pair_8_9.svg"));
    EXPECT_EQ(slurp(dir / "s_report" / "fits" / "notes.txt"), "mine\n");
    // The lines take the fit's colours: 50 mm as placed, 4 and 15 mm after.
    const std::string svg = slurp(dir / "s_report" / "network.svg");
    EXPECT_EQ(lineColour(svg, "before", "1-2"), "#d73027");
    EXPECT_EQ(lineColour(svg, "after", "1-2"), "#1a9641");
    EXPECT_EQ(lineColour(svg, "after", "1-3"), "#e6b800");
    // The tables as CSV carry the deviations and the verdicts (10 mm at 10 m last run).
    const std::string scans = slurp(dir / "s_report" / "scans.csv");
    EXPECT_NE(scans.find(",sd_yaw,sd_z,tolerance\n"), std::string::npos) << scans;
    EXPECT_NE(scans.find(",0.001000,0.012000,outside\n"), std::string::npos) << scans;
    const std::string pairsCsv = slurp(dir / "s_report" / "pairs.csv");
    EXPECT_NE(pairsCsv.find(",50.000,15.000,10.050,31.00,4,1,outside\n"), std::string::npos)
        << pairsCsv;
    const std::string header = pairsCsv.substr(0, pairsCsv.find('\n'));
    EXPECT_EQ(header.substr(header.find(",why,") + 5),
              "fit_before_mm,fit_after_mm,fit_median_abs_after_mm,share_after_percent,passes,"
              "converged,within_tolerance");
    // One accuracy figure on the page: the fit, defined once; the evaluation RMS is
    // named as what it is, in the pair table only.
    EXPECT_NE(html.find("<p>Accuracy of the pairs (the median of their fit, defined under "
                        "Pairs): "),
              std::string::npos);
    EXPECT_EQ(html.find("Median weighted RMS"), std::string::npos);
    EXPECT_NE(html.find("The fit after registration is a pair's accuracy"), std::string::npos);

    // Every histogram the page shows loads from the folder.
    const ToolRun page = checkPageInChromium(dir / "s_report" / "index.html", dir / "page.png");
    if (page.available) {
        EXPECT_EQ(page.status, 0) << page.out << page.err;
        EXPECT_NE(page.out.find("0 missing"), std::string::npos) << page.out;
    }

    for (const char *wrong : {"0", "-3", "nan"}) {
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--tolerance", wrong}, "", dir);
        EXPECT_EQ(run.status, 2) << wrong;
        EXPECT_NE(run.err.find("--tolerance needs a length above 0"), std::string::npos) << run.err;
    }
}

// The two runs users reported, drawn to scale on the three scans 10 m apart:
// ADJUSTXY 0 over horizontal GNSS error (the pairs' relative yaws wrong by a
// tenth of a degree; the inner deviations small, the test failed, a pair
// flagged) and ADJUSTXY 1 over the same (the scans fit each other to a
// fraction of a millimetre; the orientation the survey shares known only to
// 0.048°, what the GNSS gives it over 20 m).
TEST_F(SurveyQuality, TheNetworkAndTheDatumAreJudgedApart) {
    writeSurvey(dir);
    const nlohmann::json pairs = {
        pairJson(1, 2, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.004)),
        pairJson(1, 3, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.005)),
        pairJson(2, 3, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.003))};
    const auto adjustment = [](bool passed, double factor, const nlohmann::json &flagged) {
        return nlohmann::json{{"tested", true},          {"vTPv", 3 * factor},
                              {"redundancy", 3},         {"varianceFactor", factor},
                              {"probability", 0.99},     {"bound", 3.78},
                              {"passed", passed},        {"orientationFixed", true},
                              {"largestMisfit", 0.014},  {"wCritical", 3.29},
                              {"flaggedPairs", flagged}, {"loops", nlohmann::json::array()}};
    };
    const nlohmann::json flagged = {{{"scans", {1, 3}},
                                     {"observation", "yaw of the first scan"},
                                     {"w", 8.4},
                                     {"residual", 0.12},
                                     {"misfit", 0.042}}};

    // ADJUSTXY 0: nothing outside by the old verdict, outside by how the scans fit.
    spit(dir / "s_sigma.csv", "ID,sdYAW,sdZ,rsdYAW,rsdZ\n1,0.005,0.002,0.004,0.0004\n"
                              "2,0.005,0.002,0.004,0.0004\n3,0.005,0.002,0.004,0.0004\n");
    spit(dir / "s_run.json",
         recordWith(pairs, {{"ADJUSTXY", 0}, {"adjustment", adjustment(false, 41.2, flagged)}}));
    ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string html = slurp(dir / "s_report" / "index.html");
    const size_t failed = html.find(
        "<p class=\"failed\" style=\"color:#c0141e; font-weight:bold\">varnel's global test "
        "failed: the survey fails its global test (variance factor 41.2, 99 % bound 3.78): the "
        "scans' GNSS positions disagree with the clouds by up to 14 mm; with horizontal GNSS "
        "errors of a centimetre or more set ADJUSTXY 1.</p>");
    const size_t network = html.find("<b>Network: 0 of 3 scans fit their neighbours within 10 "
                                     "mm</b> (a yaw taken at 30 m); 3 of 3 pairs within.");
    ASSERT_NE(failed, std::string::npos) << html;
    ASSERT_NE(network, std::string::npos) << html;
    EXPECT_LT(failed, network) << "the failed test comes first";
    EXPECT_EQ(failed, html.find("</h1>\n") + 6) << "right under the heading";
    // Scans 1 and 3 by the flagged yaw (0.12° at 30 m), scan 2 by its deviations
    // scaled by the variance factor (2.09 mm times 6.42).
    EXPECT_NE(html.find("<li>scan 1: its pairs disagree by 63 mm at 30 m (its pair with scan 3 "
                        "fails its w-test on the yaw of the first scan)</li>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<li>scan 2: its pairs disagree by 13 mm at 30 m</li>"), std::string::npos);
    EXPECT_NE(html.find("Datum: the survey sits on the GNSS within 5 mm (95 %)"),
              std::string::npos);
    const std::string scans = slurp(dir / "s_report" / "scans.csv");
    EXPECT_NE(scans.find(",sd_yaw,sd_z,network_m,tolerance\n"), std::string::npos) << scans;

    // ADJUSTXY 1: every scan fits its neighbours; the datum is loose, and
    // outside only against a datum tolerance, with what would tighten it.
    spit(dir / "s_sigma.csv", "ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY\n"
                              "1,0.0477,0.002,0.004,0.004,0.0008,0.00025,0.0003,0.0003\n"
                              "2,0.0477,0.002,0.003,0.003,0.0006,0.00025,0.0002,0.0002\n"
                              "3,0.0477,0.002,0.004,0.004,0.0008,0.00025,0.0003,0.0003\n");
    spit(dir / "s_run.json",
         recordWith(pairs, {{"ADJUSTXY", 1},
                            {"adjustment", adjustment(true, 0.9, nlohmann::json::array())}}));
    const struct {
        std::vector<std::string> options;
        const char *datum;
    } cases[] = {
        {{},
         "<b>Datum: the survey sits on the GNSS within 49 mm (95 %)</b> (a yaw taken at 30 m)."
         "</p>"},
        {{"--datum-tolerance", "50"},
         "(95 %)</b> (a yaw taken at 30 m); within the datum "
         "tolerance of 50 mm.</p>"},
        {{"--datum-tolerance", "20"},
         "(95 %)</b> (a yaw taken at 30 m); <b>outside</b> the datum tolerance of 20 mm: the "
         "survey's orientation is known to 0.048° from 3 GNSS positions 20 m apart: add a yaw "
         "prior or a longer GNSS baseline.</p>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.datum);
        std::vector<std::string> args = {"s.csv", "--no-sections"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run = runProgram(SURVEY_REPORT_EXE, args, "", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        html = slurp(dir / "s_report" / "index.html");
        EXPECT_NE(html.find("<b>Network: 3 of 3 scans fit their neighbours within 10 mm</b>"),
                  std::string::npos)
            << html;
        EXPECT_EQ(html.find("class=\"failed\""), std::string::npos);
        EXPECT_EQ(html.find("class=\"reasons\""), std::string::npos);
        EXPECT_NE(html.find(c.datum), std::string::npos) << html;
    }
    const ToolRun page = checkPageInChromium(dir / "s_report" / "index.html", dir / "page.png");
    if (page.available) {
        EXPECT_EQ(page.status, 0) << page.out << page.err;
        EXPECT_NE(page.out.find("0 missing"), std::string::npos) << page.out;
    }
    for (const char *wrong : {"0", "-3", "nan"}) {
        run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--datum-tolerance", wrong}, "", dir);
        EXPECT_EQ(run.status, 2) << wrong;
        EXPECT_NE(run.err.find("--datum-tolerance needs a length above 0"), std::string::npos)
            << run.err;
    }
}

// The coordinate system the run record names stands under the heading, under
// the network plot and the sections, and in the network plot, whose corners
// carry grid coordinates; a record without one leaves the page as it was.
TEST_F(SurveyQuality, TheRecordsCoordinateSystemIsNamedOnThePageAndThePlots) {
    writeSurvey(dir);
    const nlohmann::json pairs = {
        pairJson(1, 2, fitJson({3, 4}, 10, 10, 0.050), fitJson({3, 4}, 0, 0, 0.004))};
    spit(dir / "s_run.json", recordWith(pairs));
    ASSERT_EQ(runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir).status, 0);
    std::string html = slurp(dir / "s_report" / "index.html");
    std::string svg = slurp(dir / "s_report" / "network.svg");
    EXPECT_EQ(html.find("Coordinate system"), std::string::npos);
    EXPECT_NE(html.find("Coordinates in the plots are survey coordinates less (480010, "
                        "5000000)."),
              std::string::npos)
        << html;
    EXPECT_EQ(svg.find("EPSG"), std::string::npos);

    spit(dir / "s_run.json",
         recordWith(pairs, {{"crs",
                             {{"epsg", 5555},
                              {"name", "ETRS89 / UTM zone 32N + DHHN92 height"},
                              {"verticalDatum", "Deutsches Haupthoehennetz 1992"}}}}));
    ASSERT_EQ(runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir).status, 0);
    html = slurp(dir / "s_report" / "index.html");
    svg = slurp(dir / "s_report" / "network.svg");
    const std::string named = "EPSG:5555 ETRS89 / UTM zone 32N + DHHN92 height, heights on "
                              "Deutsches Haupthoehennetz 1992";
    const size_t heading = html.find("<h1>");
    EXPECT_EQ(html.find("<p class=\"crs\">Coordinate system: " + named + ".</p>"),
              html.find("</h1>\n", heading) + 6)
        << html;
    EXPECT_NE(html.find("<p class=\"note\">In " + named + ".</p>"), std::string::npos);
    EXPECT_NE(html.find("drawn in grid coordinates of EPSG:5555"), std::string::npos);
    // Both panels' corners in grid coordinates, the scans (E 480010 to 480030,
    // N 5000000) between them.
    const std::regex corners("<text x=\"[0-9.]+\" y=\"[0-9.]+\">E ([0-9.]+) N ([0-9.]+)</text>"
                             "<text x=\"[0-9.]+\" y=\"[0-9.]+\" text-anchor=\"end\">E ([0-9.]+) "
                             "N ([0-9.]+)</text><text x=\"[0-9.]+\" y=\"[0-9.]+\">EPSG:5555 "
                             "ETRS89 / UTM zone 32N \\+ DHHN92 height</text>");
    int panels = 0;
    for (std::sregex_iterator m(svg.begin(), svg.end(), corners), end; m != end; ++m, ++panels) {
        EXPECT_LT(std::stod((*m)[1]), 480010);
        EXPECT_GT(std::stod((*m)[3]), 480030);
        EXPECT_GT(std::stod((*m)[2]), 5000000);
        EXPECT_LT(std::stod((*m)[4]), 5000000);
    }
    EXPECT_EQ(panels, 2) << svg;
    const ToolRun page = checkPageInChromium(dir / "s_report" / "index.html", dir / "page.png");
    if (page.available) {
        EXPECT_EQ(page.status, 0) << page.out << page.err;
    }
}

} // namespace
