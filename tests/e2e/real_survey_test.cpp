// varnel on real surfaces: small ground-truth surveys cut from the forest plot
// and the dense terrestrial scan of the shared real data (by the cutting tool
// beside it, in the test's scratch folder), registered with SOLVER 1. Every
// scan must be adjusted and must end nearer the truth than it started,
// relative to the first scan, in yaw, height and (with ADJUSTXY 1 on a cut
// with horizontal GPS error) horizontally. With honest GNSS standard
// deviations in the database, every scan must also end within 3 sigma of the
// truth by the sigma file, and the wrong model (ADJUSTXY 0 on a cut with
// horizontal GPS error) must fail the adjustment's global test. The large
// cuts are the benchmarks' (bench/real_surveys.py, bench/signable_survey.py).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tests/support/run_program.h"

namespace {

// What "toward the truth" means: a scan's error after registration must be
// at most this share of its error before (relative to the first scan).
constexpr double kYawShare = 0.1;
constexpr double kHeightShare = 0.1;
constexpr double kHorizontalShare = 0.3;
// How far a scan may stand from the truth in standard deviations of the sigma file.
constexpr double kSigmas = 3.0;
// The GNSS standard deviation claimed for a cut without horizontal error (metres).
constexpr double kExactGnssSd = 0.002;
// The databases' "%lf" columns hold micrometres: what two equal positions may differ by.
constexpr double kPrintedMm = 0.01;
// And at most this much in the end, whatever the start (degrees, mm).
struct Limits {
    double yawDeg, horizontalMm, heightMm;
};
constexpr Limits kForestLimits{0.01, 1.0, 1.0};
constexpr Limits kDenseLimits{0.005, 1.0, 1.0};
constexpr Limits kDenseHorizontalLimits{0.005, 3.0, 1.0};

// One small cut: the source cloud, every how many of its points are kept on
// conversion, the cutting options and the settings of the run.
struct RealCut {
    const char *name;
    const char *source; // in SURVEY_REALDATA, without ".las"
    const char *every;
    std::vector<std::string> cutOptions;
    const char *settings;
    Limits limits;
};

const RealCut kForest{
    "forest",
    "pine_plot",
    "1",
    {"--scans", "3", "--range", "5", "--spacing", "2,3", "--seed", "6", "--noise", "0.002"},
    "SOLVER 1\n",
    kForestLimits};
// Every 8th point of the dense scan (about 120 000 points a cut scan) keeps
// the cut and the run to a few seconds.
const RealCut kDense{
    "dense",
    "tls_scan",
    "8",
    {"--scans", "3", "--range", "8", "--spacing", "2,4", "--seed", "3", "--noise", "0.003"},
    "SOLVER 1\n",
    kDenseLimits};
const RealCut kDenseHorizontal{"dense with horizontal error",
                               "tls_scan",
                               "8",
                               {"--scans", "3", "--range", "8", "--spacing", "2,4", "--seed", "3",
                                "--noise", "0.003", "--xy-error", "0.015"},
                               "SOLVER 1\nADJUSTXY 1\n",
                               kDenseHorizontalLimits};

// The rows of a comma-separated table with a header, each by column name.
using Row = std::map<std::string, std::string>;
std::vector<Row> readTable(const fs::path &path) {
    std::istringstream in(slurp(path));
    std::string line;
    std::vector<std::string> head;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ','))
            cells.push_back(cell.substr(0, cell.find_last_not_of(" \r") + 1));
        if (head.empty()) {
            head = cells;
            continue;
        }
        Row row;
        for (size_t c = 0; c < cells.size() && c < head.size(); ++c)
            row[head[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

double num(const Row &row, const char *column) { return std::stod(row.at(column)); }

// The value after `name` in a cut's options, or `fallback` when it is not given.
std::string cutOption(const RealCut &cut, const std::string &name, const char *fallback) {
    for (size_t i = 0; i + 1 < cut.cutOptions.size(); ++i)
        if (cut.cutOptions[i] == name)
            return cut.cutOptions[i + 1];
    return fallback;
}

// The GNSS standard deviations of what the cutting tool drew (it writes 0.01,
// 0.01, 0.02 whatever it drew): x and y its --xy-error (a Gaussian of that
// sigma per axis; kExactGnssSd without one), z the root mean square of its
// height error, |e| uniform on [A, B] of --z-error with a random sign.
struct GnssSd {
    double xy, z;
};
GnssSd honestGnssSd(const RealCut &cut) {
    const double xy = std::stod(cutOption(cut, "--xy-error", "0"));
    const std::string z = cutOption(cut, "--z-error", "0.01,0.05");
    const double a = std::stod(z.substr(0, z.find(','))), b = std::stod(z.substr(z.find(',') + 1));
    return {xy > 0 ? xy : kExactGnssSd, std::sqrt((a * a + a * b + b * b) / 3)};
}

// Writes the scan database `rows` with the cutting tool's columns.
void writeDatabase(const fs::path &path, const std::vector<Row> &rows) {
    const char *columns[] = {"X",  "Y",    "Z",    "Roll", "Pitch",   "Yaw", "GX",   "GY", "GZ",
                             "GH", "SDGX", "SDGY", "SDGZ", "GPSCORR", "PID", "BSID", "LID"};
    std::string text;
    for (const char *c : columns)
        text += std::string(text.empty() ? "" : ",") + c;
    text += "\n";
    for (const Row &r : rows) {
        std::string line;
        for (const char *c : columns)
            line += (line.empty() ? "" : ",") + r.at(c);
        text += line + "\n";
    }
    spit(path, text);
}

// A scan's pose error against the truth: x, y, z and yaw (degrees).
struct PoseError {
    double x, y, z, yawDeg;
};

// Where varnel puts each scan of database `rows` less the truth. The cuts
// are level scans with the antenna at the scanner (GH 0), so a GPS-placed
// scan stands at GX, GY, GZ; an updated database's scans (GPSCORR 0) at X, Y, Z.
std::map<std::string, PoseError> poseErrors(const std::vector<Row> &rows,
                                            const std::map<std::string, Row> &truth) {
    std::map<std::string, PoseError> out;
    for (const Row &r : rows) {
        const bool placed = num(r, "GPSCORR") != 0;
        EXPECT_EQ(num(r, "GH"), 0.0);
        const Row &t = truth.at(r.at("PID"));
        const double yaw = std::remainder(num(r, "Yaw") - num(t, "TrueYaw"), 360.0);
        out[r.at("PID")] = {num(r, placed ? "GX" : "X") - num(t, "TrueX"),
                            num(r, placed ? "GY" : "Y") - num(t, "TrueY"),
                            num(r, placed ? "GZ" : "Z") - num(t, "TrueZ"), yaw};
    }
    return out;
}

// Relative to the first scan: |yaw| (degrees), horizontal and |height| (mm).
// The horizontal error is that of the scan's position in the first scan's
// frame (as registered against as true): a registration fixes the survey's
// shape, the GPS where it stands and how it is turned.
struct Relative {
    double yawDeg, horizontalMm, heightMm;
};
std::map<std::string, Relative> relativeErrors(const std::vector<Row> &rows,
                                               const std::map<std::string, Row> &truth) {
    const std::map<std::string, PoseError> e = poseErrors(rows, truth);
    const std::string firstPid = rows.at(0).at("PID");
    const PoseError first = e.at(firstPid);
    const Row &firstTruth = truth.at(firstPid);
    const double degree = 0.017453292519943295;
    const double trueYaw = num(firstTruth, "TrueYaw") * degree;
    const double yaw = trueYaw + first.yawDeg * degree;
    std::map<std::string, Relative> out;
    for (const auto &[pid, v] : e) {
        const Row &t = truth.at(pid);
        // true offset from the first scan, and the one the rows give
        const double tx = num(t, "TrueX") - num(firstTruth, "TrueX");
        const double ty = num(t, "TrueY") - num(firstTruth, "TrueY");
        const double gx = tx + v.x - first.x, gy = ty + v.y - first.y;
        const double fx = std::cos(yaw) * gx + std::sin(yaw) * gy;
        const double fy = -std::sin(yaw) * gx + std::cos(yaw) * gy;
        const double ex = std::cos(trueYaw) * tx + std::sin(trueYaw) * ty;
        const double ey = -std::sin(trueYaw) * tx + std::cos(trueYaw) * ty;
        out[pid] = {std::fabs(std::remainder(v.yawDeg - first.yawDeg, 360.0)),
                    1000 * std::hypot(fx - ex, fy - ey), 1000 * std::fabs(v.z - first.z)};
    }
    return out;
}

// The full path of `name` on PATH ("" when it is not there).
std::string onPath(const char *name) {
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        const fs::path p = fs::path(d) / name;
        if (!d.empty() && access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return "";
}

struct RealSurvey : ScratchTest {
    std::string python;
    fs::path tool = SURVEY_CUT_TOOL;
    void SetUp() override {
        ScratchTest::SetUp();
        SKIP_IF_SLOW_TESTS_OFF();
        python = onPath("python3");
        if (python.empty())
            GTEST_SKIP() << "python3 is missing: it cuts the real surveys (scripts/lib.sh "
                            "installs it)";
        if (!fs::exists(tool / "cut_survey.py"))
            GTEST_SKIP() << "the cutting tool is missing: " << tool;
    }

    // Cuts `cut` into the scratch folder as survey.csv, its scans and its truth.
    void cutSurvey(const RealCut &cut) {
        const fs::path source = fs::path(SURVEY_REALDATA) / (std::string(cut.source) + ".las");
        if (!fs::exists(source))
            GTEST_SKIP() << "the real scans are missing: put " << source
                         << " in place (see shared/realdata/README.md)";
        const ProgramRun xyz = runProgram(
            python,
            {(tool / "las2xyz.py").string(), "--every", cut.every, source.string(), "cloud.xyz"},
            "", dir);
        ASSERT_EQ(xyz.status, 0) << xyz.err;
        std::vector<std::string> args = {(tool / "cut_survey.py").string(), "cloud.xyz", ".",
                                         "--base", "survey"};
        args.insert(args.end(), cut.cutOptions.begin(), cut.cutOptions.end());
        const ProgramRun c = runProgram(python, args, "", dir);
        ASSERT_EQ(c.status, 0) << c.out << c.err;
        fs::remove(dir / "cloud.xyz");
    }

    // Gives the cut survey's database the GNSS standard deviations of what was drawn.
    void makeGnssSdHonest(const RealCut &cut) {
        const GnssSd sd = honestGnssSd(cut);
        std::vector<Row> rows = readTable(dir / "survey.csv");
        char text[32];
        for (Row &r : rows) {
            snprintf(text, sizeof text, "%.6f", sd.xy);
            r["SDGX"] = r["SDGY"] = text;
            snprintf(text, sizeof text, "%.6f", sd.z);
            r["SDGZ"] = text;
        }
        writeDatabase(dir / "survey.csv", rows);
    }

    // Registers the cut survey and checks that every scan's pose stands within
    // kSigmas of the truth by the sigma file's absolute columns (yaw and
    // height; x and y where it has them), each deviation finite.
    void registerAndJudgeSigmas(const RealCut &cut) {
        makeGnssSdHonest(cut);
        spit(dir / "ipcreg.txt", cut.settings);
        const ProgramRun r = runProgram(
            VARNEL_EXE, {"--mode", "1", "--settings", "ipcreg.txt", "survey.csv"}, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, Row> truth;
        for (const Row &t : readTable(dir / "survey_truth.csv"))
            truth[t.at("PID")] = t;
        const std::vector<Row> start = readTable(dir / "survey.csv");
        const std::map<std::string, PoseError> e =
            poseErrors(readTable(dir / "survey_updated.csv"), truth);
        const std::vector<Row> sigmas = readTable(dir / "survey_sigma.csv");
        ASSERT_EQ(sigmas.size(), start.size()) << "a sigma row for every scan\n" << r.err;
        const bool horizontal = sigmas[0].count("sdX") && sigmas[0].count("sdY");
        for (const Row &sig : sigmas) {
            const PoseError &p = e.at(sig.at("ID"));
            struct Axis {
                const char *column;
                double error;
            };
            std::vector<Axis> axes = {{"sdYAW", p.yawDeg}, {"sdZ", p.z}};
            if (horizontal)
                axes.insert(axes.end(), {{"sdX", p.x}, {"sdY", p.y}});
            for (const Axis &a : axes) {
                const double sd = num(sig, a.column);
                EXPECT_TRUE(std::isfinite(sd) && sd > 0)
                    << cut.name << " scan " << sig.at("ID") << " " << a.column << " " << sd;
                EXPECT_LE(std::fabs(a.error), kSigmas * sd)
                    << cut.name << " scan " << sig.at("ID") << ": error " << a.error << " against "
                    << a.column << " " << sd;
            }
        }
    }

    // Registers the cut survey and checks every scan against the truth.
    void registerAndJudge(const RealCut &cut) {
        spit(dir / "ipcreg.txt", cut.settings);
        const ProgramRun r = runProgram(
            VARNEL_EXE, {"--mode", "1", "--settings", "ipcreg.txt", "survey.csv"}, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, Row> truth;
        for (const Row &t : readTable(dir / "survey_truth.csv"))
            truth[t.at("PID")] = t;
        const std::vector<Row> start = readTable(dir / "survey.csv");
        const std::vector<Row> updated = readTable(dir / "survey_updated.csv");
        ASSERT_EQ(updated.size(), start.size());
        const std::map<std::string, Relative> before = relativeErrors(start, truth);
        const std::map<std::string, Relative> after = relativeErrors(updated, truth);
        const std::vector<Row> adjusted = readTable(dir / "AdjustmentReport.csv");
        EXPECT_EQ(adjusted.size(), start.size()) << "every scan adjusted\n" << r.err;
        for (size_t s = 1; s < start.size(); ++s) {
            const std::string pid = start[s].at("PID");
            const Relative &b = before.at(pid), &a = after.at(pid);
            EXPECT_LE(a.yawDeg, kYawShare * b.yawDeg) << cut.name << " scan " << pid;
            EXPECT_LE(a.heightMm, kHeightShare * b.heightMm) << cut.name << " scan " << pid;
            EXPECT_LE(a.horizontalMm, kHorizontalShare * b.horizontalMm + kPrintedMm)
                << cut.name << " scan " << pid;
            EXPECT_LE(a.yawDeg, cut.limits.yawDeg) << cut.name << " scan " << pid;
            EXPECT_LE(a.heightMm, cut.limits.heightMm) << cut.name << " scan " << pid;
            EXPECT_LE(a.horizontalMm, cut.limits.horizontalMm + kPrintedMm)
                << cut.name << " scan " << pid;
        }
    }
};

} // namespace

TEST_F(RealSurvey, ForestPlotScansMoveTowardTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kForest));
    if (IsSkipped())
        return;
    registerAndJudge(kForest);
}

TEST_F(RealSurvey, DenseScanScansMoveTowardTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDense));
    if (IsSkipped())
        return;
    registerAndJudge(kDense);
}

TEST_F(RealSurvey, DenseScanWithHorizontalErrorMovesTowardTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDenseHorizontal));
    if (IsSkipped())
        return;
    registerAndJudge(kDenseHorizontal);
}

// Every scan within 3 sigma of the truth, with the GNSS standard deviations
// the cuts really have: the dense cut with exact GPS (ADJUSTXY 0), with 1.5 cm
// of horizontal error (ADJUSTXY 1, x and y judged too) and the forest cut.
TEST_F(RealSurvey, DenseScanPosesLieWithinThreeSigmaOfTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDense));
    if (IsSkipped())
        return;
    registerAndJudgeSigmas(kDense);
}

TEST_F(RealSurvey, DenseScanWithHorizontalErrorPosesLieWithinThreeSigmaOfTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDenseHorizontal));
    if (IsSkipped())
        return;
    registerAndJudgeSigmas(kDenseHorizontal);
}

TEST_F(RealSurvey, ForestPlotPosesLieWithinThreeSigmaOfTheTruth) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kForest));
    if (IsSkipped())
        return;
    registerAndJudgeSigmas(kForest);
}

// Horizontal GPS error adjusted as if there were none: the residuals cannot
// pass the global test, so the run ends incomplete (status 3), says so naming
// ADJUSTXY and records the failed test.
TEST_F(RealSurvey, HorizontalErrorWithoutAdjustXYFailsTheGlobalTest) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDenseHorizontal));
    if (IsSkipped())
        return;
    makeGnssSdHonest(kDenseHorizontal);
    spit(dir / "ipcreg.txt", "SOLVER 1\nADJUSTXY 0\n");
    const ProgramRun r =
        runProgram(VARNEL_EXE, {"--mode", "1", "--settings", "ipcreg.txt", "survey.csv"}, "", dir);
    EXPECT_EQ(r.status, 3) << r.err;
    bool named = false;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        named = named || line.find("ADJUSTXY") != std::string::npos;
    EXPECT_TRUE(named) << "no line of standard error names ADJUSTXY:\n" << r.err;
    const nlohmann::json record = nlohmann::json::parse(slurp(dir / "survey_run.json"));
    ASSERT_TRUE(record.contains("adjustment")) << "the run record has no adjustment";
    EXPECT_EQ(record["adjustment"].value("passed", true), false);
    EXPECT_EQ(record.value("exitStatus", 0), 3);
}

// The two runs of the dense cut with 1.5 cm of horizontal GNSS error as the
// report judges them. ADJUSTXY 0 leaves the relative yaws wrong by tenths of
// a degree: the page says first that the global test failed and puts no scan
// within the network tolerance. ADJUSTXY 1 fits the scans to each other within
// a millimetre at 30 m, while the orientation they share is what the GNSS
// over a few metres gives: every scan fits its neighbours, and only the datum
// is outside a datum tolerance of 20 mm, for its orientation.
TEST_F(RealSurvey, TheReportJudgesTheNetworkApartFromTheDatum) {
    ASSERT_NO_FATAL_FAILURE(cutSurvey(kDenseHorizontal));
    if (IsSkipped())
        return;
    makeGnssSdHonest(kDenseHorizontal);
    const struct {
        const char *settings;
        int status;
        const char *network;
        const char *datum;
    } cases[] = {
        {"SOLVER 1\nADJUSTXY 0\n", 3,
         "<b>Network: 0 of 3 scans fit their neighbours within 10 mm</b>", "<b>Datum: "},
        {"SOLVER 1\nADJUSTXY 1\n", 0,
         "<b>Network: 3 of 3 scans fit their neighbours within 10 mm</b>",
         "<b>outside</b> the datum tolerance of 20 mm: the survey's orientation is known to "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        spit(dir / "ipcreg.txt", c.settings);
        const ProgramRun r = runProgram(
            VARNEL_EXE, {"--mode", "1", "--settings", "ipcreg.txt", "survey.csv"}, "", dir);
        ASSERT_EQ(r.status, c.status) << r.err;
        const ProgramRun report = runProgram(
            SURVEY_REPORT_EXE,
            {"survey.csv", "--no-sections", "--no-view", "--datum-tolerance", "20"}, "", dir);
        ASSERT_EQ(report.status, 0) << report.err;
        const std::string html = slurp(dir / "survey_report" / "index.html");
        const size_t network = html.find(c.network);
        EXPECT_NE(network, std::string::npos) << html;
        EXPECT_NE(html.find(c.datum), std::string::npos) << html;
        const size_t failed = html.find("varnel's global test failed: the survey fails its "
                                        "global test");
        if (c.status == 3) {
            EXPECT_LT(failed, network) << html;
            EXPECT_NE(html.find("<li>scan 2: its pairs disagree by "), std::string::npos);
        } else {
            EXPECT_EQ(failed, std::string::npos) << html;
        }
    }
}
