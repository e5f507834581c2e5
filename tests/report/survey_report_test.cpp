// survey_report run as a user runs it, on small surveys whose answers are
// known: what becomes of every pair, where every scan lands in the network
// plot, the sections of a wall two scans see, the page in a browser, and
// what the report says of tables that are missing or do not read.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pointfiles/bov.h"
#include "report/png_image.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace {

constexpr double kEast = 480000.0, kNorth = 5000000.0; // the survey's local origin

// A scan of the fixture: its true pose (level) and what the database says.
struct FixtureScan {
    int PID;
    double x, y, z;    // true scanner origin, metres from (kEast, kNorth, 0)
    double yaw;        // true yaw, degrees
    double yawError;   // the database's yaw less the true one
    bool placedByGps;  // the row stands at its GPS antenna less GH = 1.5 (GPSCORR 2)
    bool hasPointFile; // a BOV file of the wall
};

// Four scans; 1 and 2 see a wall at x = 10 m, and the database turns scan 2
// by 3 degrees. The settings (GPSMAXDIST 20) make pairs of 1-2, 1-3, 1-4,
// 2-3 and 2-4; 3-4 (27 m) is no pair.
const FixtureScan kFixture[] = {
    {1, 0, 0, 100, 30, 0, true, true},
    {2, 0, 6, 100, -40, 3, false, true},
    {3, 8, -12, 100, 0, 0, false, false},
    {4, -15, 3, 100, 90, 0, false, false},
};

std::string number(double v) {
    char text[64];
    snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// A database row (X, Y, Z are the scanner origin; GPS as placed from it).
std::string databaseRow(const FixtureScan &s, double yaw, bool updated) {
    const bool gps = s.placedByGps && !updated;
    const double gh = gps ? 1.5 : 0;
    return number(kEast + s.x) + "," + number(kNorth + s.y) + "," + number(s.z) + ",0,0," +
           number(yaw) + "," + number(kEast + s.x) + "," + number(kNorth + s.y) + "," +
           number(s.z + gh) + "," + number(gh) + ",0.01,0.01,0.02," + (gps ? "2" : "0") + "," +
           std::to_string(s.PID) + ",1,A\n";
}

const char *const kDatabaseHeader = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,"
                                    "BSID,LID\n";
const char *const kRmsHeader = "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,"
                               "MaxCompDist,dxAB,dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,"
                               "RotB2,num_iters \n";

std::string rmsRow(int a, int b, double rms) {
    return std::to_string(a) + "," + std::to_string(b) + "," + number(rms) + ",400," + number(rms) +
           ",400," + number(rms) + ",1.0,0.000000,0.200000,0,0,0,0,0,0,0,0,0,0,1\n";
}

// The wall x = 10, y from -5 to 11, z from 99.5 to 102.5, in the scanner's
// own frame for its true pose.
void writeWall(const fs::path &path, const FixtureScan &s) {
    std::vector<pointfiles::BovPoint> points;
    const double yaw = s.yaw * M_PI / 180, c = std::cos(yaw), sn = std::sin(yaw);
    for (int i = 0; i <= 1600; ++i) {
        for (int k = 0; k <= 60; ++k) {
            const double dx = 10 - s.x, dy = -5 + i * 0.01 - s.y, dz = 99.5 + k * 0.05 - s.z;
            points.push_back(pointfiles::BovPoint{static_cast<float>(c * dx + sn * dy),
                                                  static_cast<float>(-sn * dx + c * dy),
                                                  static_cast<float>(dz), 0});
        }
    }
    FILE *out = fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(pointfiles::writeBovRecords(out, points.data(), points.size()));
    fclose(out);
}

// The whole run of the fixture: database, settings, both RMS tables, the
// registration table, the adjustment report, the run log and the walls.
void writeFixture(const fs::path &dir) {
    std::string database = kDatabaseHeader, updated = kDatabaseHeader;
    for (const FixtureScan &s : kFixture) {
        database += databaseRow(s, s.yaw + s.yawError, false);
        updated += databaseRow(s, s.yaw, true);
        if (s.hasPointFile)
            writeWall(dir / ("s_" + std::to_string(s.PID) + "_1_A.bov"), s);
    }
    spit(dir / "s.csv", database);
    spit(dir / "s_updated.csv", updated);
    spit(dir / "ipcreg.txt", "# the fixture's settings\nGPSMAXDIST 20\nZEROPAD 0\n"
                             "MINNUMPTS 100\nRMSTHRESH 0.04\n");
    spit(dir / "s_rms.csv",
         std::string(kRmsHeader) + rmsRow(1, 2, 0.08) + rmsRow(1, 4, 0.05) + rmsRow(2, 4, 0.06));
    spit(dir / "s_updated_rms.csv",
         std::string(kRmsHeader) + rmsRow(1, 2, 0.004) + rmsRow(1, 4, 0.045) + rmsRow(2, 4, 0.05));
    spit(dir / "s_reg.csv", "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
                            "1,0.0,2,-3.0,0,0,0.001,0.010000,5000,4,6.0\n"
                            "1,0.0,4,0.0,0,0,0.0,0.050000,5000,4,15.3\n"
                            "2,0.0,4,0.0,0,0,0.0,0.010000,50,4,15.3\n");
    spit(dir / "AdjustmentReport.csv", "ID,dYAW,dZ\n1,0.000000,0.002000\n2,-3.000000,-0.001000\n");
    spit(dir / "s_log.txt", "Unable to open files: s_1_1_A.bov \n and s_3_1_A.bov \n"
                            "Please check your GPS file for an error here. \n");
}

// The rows of a CSV file after its header, split at commas as RFC 4180 reads
// them (a quoted field may hold commas and doubled quotes; no row here holds
// a line end).
std::vector<std::vector<std::string>> csvRows(const fs::path &path) {
    std::vector<std::vector<std::string>> rows;
    const std::string text = slurp(path);
    size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const size_t end = text.find('\n', start + 1);
        const std::string line = text.substr(start + 1, end - start - 1);
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(fields);
        start = end;
    }
    return rows;
}

double attribute(const std::string &svg, const std::string &element, const std::string &name) {
    std::smatch m;
    const std::regex pattern("<" + element + "[^>]*\\b" + name + "=\"([-0-9.e]+)\"");
    if (!std::regex_search(svg, m, pattern))
        return std::nan("");
    return std::stod(m[1]);
}

// Where the plot puts survey point (east, north) in a panel, from the
// frame the SVG states: north up, one scale for both axes.
struct Pixel {
    double column, row;
};
Pixel panelPixel(const std::string &svg, const char *panel, double east, double north) {
    const std::string group = std::string("g id=\"") + panel + "\"";
    const double left = attribute(svg, group, "data-left"), top = attribute(svg, group, "data-top");
    const double minX = attribute(svg, group, "data-min-x");
    const double maxY = attribute(svg, group, "data-max-y");
    const double scale = attribute(svg, group, "data-scale");
    const double ox = attribute(svg, "svg", "data-origin-x");
    const double oy = attribute(svg, "svg", "data-origin-y");
    return Pixel{left + (east - ox - minX) * scale, top + (maxY - (north - oy)) * scale};
}

// The darkest channel sum within one pixel of (column, row).
int darkestNear(const report::RgbImage &image, Pixel p) {
    int darkest = 3 * 255;
    const int c0 = static_cast<int>(std::lround(p.column)),
              r0 = static_cast<int>(std::lround(p.row));
    for (int r = r0 - 1; r <= r0 + 1; ++r)
        for (int c = c0 - 1; c <= c0 + 1; ++c) {
            if (r < 0 || c < 0 || r >= image.height || c >= image.width)
                continue;
            const uint8_t *px = &image.rgb[(static_cast<size_t>(r) * image.width + c) * 3];
            darkest = std::min(darkest, px[0] + px[1] + px[2]);
        }
    return darkest;
}

// The first row of the band below a section picture (its grey line across
// the whole width), or the picture's height when it has none.
int bandTop(const report::RgbImage &image) {
    for (int r = 0; r < image.height; ++r) {
        bool grey = true;
        for (int c = 0; c < image.width && grey; ++c) {
            const uint8_t *px = &image.rgb[(static_cast<size_t>(r) * image.width + c) * 3];
            grey = px[0] == 153 && px[1] == 153 && px[2] == 153;
        }
        if (grey)
            return r;
    }
    return image.height;
}

// Runs of drawn (not white) pixels along each row of a picture, above its band.
std::vector<int> runsPerRow(const report::RgbImage &image) {
    std::vector<int> runs(static_cast<size_t>(bandTop(image)), 0);
    for (int r = 0; r < static_cast<int>(runs.size()); ++r) {
        bool inRun = false;
        for (int c = 0; c < image.width; ++c) {
            const uint8_t *px = &image.rgb[(static_cast<size_t>(r) * image.width + c) * 3];
            const bool drawn = px[0] != 255 || px[1] != 255 || px[2] != 255;
            if (drawn && !inRun)
                ++runs[static_cast<size_t>(r)];
            inRun = drawn;
        }
    }
    return runs;
}

struct SurveyReportTest : ScratchTest {};

TEST_F(SurveyReportTest, EveryPairGetsItsFateAndTheWorstComeFirst) {
    writeFixture(dir);
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Report of 4 scans and 5 pairs"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("s_report/index.html"), std::string::npos) << run.out;
    // Scans 3 and 4 have no point file: the sections leave them out and say so.
    EXPECT_NE(run.err.find("scan 3 left out"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("scan 4 left out"), std::string::npos) << run.err;

    const std::vector<std::vector<std::string>> pairs = csvRows(dir / "s_report" / "pairs.csv");
    // Never worked on first (in table order), then by RMS after, the largest first.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "3", "not prepared"}, {"2", "3", "skipped"},  {"2", "4", "rejected"},
        {"1", "4", "rejected"},     {"1", "2", "accepted"},
    };
    ASSERT_EQ(pairs.size(), expected.size()) << slurp(dir / "s_report" / "pairs.csv");
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_GE(pairs[i].size(), 11u);
        EXPECT_EQ(pairs[i][0], expected[i][0]) << "row " << i;
        EXPECT_EQ(pairs[i][1], expected[i][1]) << "row " << i;
        EXPECT_EQ(pairs[i][9], expected[i][2]) << "row " << i;
    }
    EXPECT_NE(pairs[2][10].find("not more than MINNUMPTS 100"), std::string::npos);
    // Each column once, named with its unit; the lengths in millimetres.
    const std::string csv = slurp(dir / "s_report" / "pairs.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
              "scanA,scanB,spacing_m,evaluation_rms_before_mm,evaluation_rms_after_mm,"
              "evaluation_points_before,evaluation_points_after,registration_rms_mm,"
              "registration_points,fate,why\n");
    EXPECT_EQ((std::vector<std::string>(pairs[4].begin() + 3, pairs[4].begin() + 9)),
              (std::vector<std::string>{"80.000", "4.000", "800", "800", "10.000", "5000"}));
    EXPECT_EQ(csv.find(" \n"), std::string::npos) << "no blank ends a line";
    EXPECT_NE(pairs[3][10].find("not below RMSTHRESH 0.04"), std::string::npos);

    // Scan 2's correction comes from the adjustment report; it has one pair used.
    const std::vector<std::vector<std::string>> scans = csvRows(dir / "s_report" / "scans.csv");
    ASSERT_EQ(scans.size(), 4u);
    bool sawScan2 = false;
    for (const auto &s : scans) {
        if (s[0] != "2")
            continue;
        sawScan2 = true;
        EXPECT_EQ(s[3], "s_2_1_A.bov"); // ZEROPAD 0 from the settings beside the database
        EXPECT_EQ(s[5], "-3.000000");
        EXPECT_EQ(s[7], "1");
    }
    EXPECT_TRUE(sawScan2);
}

// A survey of `count` scans on a jittered grid, `spacing` metres apart.
void writeGridSurvey(const fs::path &dir, int count, double spacing, std::vector<Pixel> &where) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.2 * spacing, 0.2 * spacing);
    std::string database = kDatabaseHeader;
    const int perRow = static_cast<int>(std::ceil(std::sqrt(count)));
    for (int i = 0; i < count; ++i) {
        const FixtureScan s{i + 1,
                            (i % perRow) * spacing + jitter(random),
                            (i / perRow) * spacing + jitter(random),
                            100,
                            0,
                            0,
                            false,
                            false};
        database += databaseRow(s, 0, false);
        where.push_back(Pixel{kEast + s.x, kNorth + s.y});
    }
    spit(dir / "s.csv", database);
}

// Each scan's marker is drawn where the frame the SVG states puts the
// scan's survey position, in both panels, for 2, 4 and 300 scans.
TEST_F(SurveyReportTest, TheNetworkPlotPutsEveryScanAtItsPixel) {
    struct Case {
        const char *name;
        int scans; // 0: the fixture
    } cases[] = {{"two scans", 2}, {"the fixture", 0}, {"300 scans", 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / (std::string("survey-") + std::to_string(c.scans));
        fs::create_directories(folder);
        std::vector<Pixel> survey; // east, north of each scan
        if (c.scans == 0) {
            writeFixture(folder);
            for (const FixtureScan &s : kFixture)
                survey.push_back(Pixel{kEast + s.x, kNorth + s.y});
        } else {
            writeGridSurvey(folder, c.scans, 25, survey);
        }
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const fs::path svgPath = folder / "s_report" / "network.svg";
        const ToolRun wellFormed = checkSvgWellFormed(svgPath);
        SKIP_UNLESS_AVAILABLE(wellFormed);
        EXPECT_EQ(wellFormed.status, 0) << wellFormed.err;
        const ToolRun rendered = renderSvgToPng(svgPath, folder / "network.png");
        SKIP_UNLESS_AVAILABLE(rendered);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        report::RgbImage image;
        std::string message;
        ASSERT_TRUE(report::readPngFile((folder / "network.png").string(), image, message))
            << message;
        const std::string svg = slurp(svgPath);
        for (const char *panel : {"before", "after"}) {
            for (size_t i = 0; i < survey.size(); ++i) {
                const Pixel p = panelPixel(svg, panel, survey[i].column, survey[i].row);
                ASSERT_TRUE(p.column > 0 && p.column < image.width && p.row > 0 &&
                            p.row < image.height)
                    << panel << " scan " << i + 1;
                EXPECT_LT(darkestNear(image, p), 120)
                    << panel << " scan " << i + 1 << " at " << p.column << "," << p.row;
            }
        }
        // Between scans 1 and 2 of the grid (or the fixture's 1 and 4) the plot is not a blot.
        const Pixel a = panelPixel(svg, "after", survey[0].column, survey[0].row);
        const Pixel b = panelPixel(svg, "after", survey[1].column, survey[1].row);
        EXPECT_GT(std::hypot(a.column - b.column, a.row - b.row), 10.0);
    }
}

// The wall that scans 1 and 2 see: two lines as placed (scan 2 turned by 3
// degrees), one after registration, in the overview and in the crop
// around the worst pair.
TEST_F(SurveyReportTest, TheSectionsShowTwoWallsBeforeAndOneAfter) {
    writeFixture(dir);
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--out", "r"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("sections at 101.00 m"), std::string::npos) << run.out;
    for (const char *picture : {"section", "crop"}) {
        SCOPED_TRACE(picture);
        report::RgbImage before, after;
        std::string message;
        ASSERT_TRUE(report::readPngFile(
            (dir / "r" / (std::string(picture) + "_before.png")).string(), before, message))
            << message;
        ASSERT_TRUE(report::readPngFile(
            (dir / "r" / (std::string(picture) + "_after.png")).string(), after, message))
            << message;
        int rowsAfter = 0, doubledAfter = 0, doubledBefore = 0;
        for (int runs : runsPerRow(after)) {
            rowsAfter += runs > 0;
            doubledAfter += runs > 1;
        }
        for (int runs : runsPerRow(before))
            doubledBefore += runs == 2;
        EXPECT_GT(rowsAfter, 100);
        EXPECT_EQ(doubledAfter, 0);
        EXPECT_GT(doubledBefore, 100);
        // The page shows each picture at its own size: no scaling by the browser.
        const std::string html = slurp(dir / "r" / "index.html");
        for (const report::RgbImage *image : {&before, &after}) {
            const std::string name =
                std::string(picture) + (image == &before ? "_before.png" : "_after.png");
            const std::string size = "src=\"" + name +
                                     "\" style=\"width:" + std::to_string(image->width) +
                                     "px;height:" + std::to_string(image->height) + "px\"";
            EXPECT_NE(html.find(size), std::string::npos) << size;
        }
    }
    // The page states the thickness and that it was chosen from the density.
    const std::string html = slurp(dir / "r" / "index.html");
    EXPECT_TRUE(std::regex_search(html, std::regex("Horizontal slice 0\\.[0-9]{2} m thick")));
    EXPECT_NE(html.find("chosen from the scans' point density"), std::string::npos);
}

TEST_F(SurveyReportTest, ThePageLoadsOfflineInChromiumAndIsNotBlank) {
    writeFixture(dir);
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun page =
        checkPageInChromium(dir / "s_report" / "index.html", dir / "screenshot.png");
    SKIP_UNLESS_AVAILABLE(page);
    EXPECT_EQ(page.status, 0) << page.out << page.err;
    EXPECT_NE(page.out.find("0 missing"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("non-blank"), std::string::npos) << page.out;
    // The page names what it could not draw.
    const std::string html = slurp(dir / "s_report" / "index.html");
    EXPECT_NE(html.find("scan 3 left out"), std::string::npos);
}

// The page prints as a report: its print stylesheet lays it out on A4
// pages, and with --pdf Chromium prints it to report.pdf (when Chromium is
// there); without --pdf the print of an earlier report goes.
TEST_F(SurveyReportTest, ThePagePrintsAsAReportOfA4Pages) {
    writeFixture(dir);
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--pdf"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = slurp(dir / "s_report" / "index.html");
    EXPECT_NE(html.find("@media print {\n@page { size: A4;"), std::string::npos);
    const fs::path pdf = dir / "s_report" / "report.pdf";
    const char *given = getenv("SURVEY_CHROMIUM");
    if (given ? access(given, X_OK) != 0 : findOnPath("chromium").empty()) {
        EXPECT_NE(run.err.find("survey_report: PDF: left out: Chromium was not found: apt-get "
                               "install chromium (or set SURVEY_CHROMIUM)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(pdf));
        GTEST_SKIP() << "Chromium is not installed: apt-get install chromium (or set "
                        "SURVEY_CHROMIUM)";
    }
    EXPECT_NE(run.out.find("PDF of the page written: s_report/report.pdf\n"), std::string::npos)
        << run.out << run.err;
    const std::string bytes = slurp(pdf);
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u) << "not a PDF";
    // Every page is A4 (595 by 842 points), as the print stylesheet asks:
    // Chromium's own paper is Letter.
    const std::regex page("/Type\\s*/Page[^s]"), box("/MediaBox\\s*\\[0 0 ([0-9.]+) ([0-9.]+)\\]");
    const auto pages = std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page),
                                     std::sregex_iterator());
    EXPECT_GE(pages, 1);
    int boxes = 0;
    for (auto m = std::sregex_iterator(bytes.begin(), bytes.end(), box);
         m != std::sregex_iterator(); ++m, ++boxes) {
        EXPECT_NEAR(std::stod((*m)[1]), 595.3, 1) << "wide";
        EXPECT_NEAR(std::stod((*m)[2]), 841.9, 1) << "high";
    }
    EXPECT_EQ(boxes, pages);
    ASSERT_EQ(runProgram(SURVEY_REPORT_EXE, {"s.csv"}, "", dir).status, 0);
    EXPECT_FALSE(fs::exists(pdf)) << "an earlier report's print stays";
}

// Tables that are missing or do not read leave their parts out; the message
// names the file and the line, and so does the page.
TEST_F(SurveyReportTest, BadOrMissingTablesAreNamedOnTheConsoleAndThePage) {
    struct Case {
        const char *name;
        const char *file, *content; // content nullptr: the file is removed
        const char *said;           // on stderr and on the page
        int status;
    } cases[] = {
        {"a registration row that does not parse", "s_reg.csv",
         "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
         "1,0.0,2,-3.0,0,0,0.001,0.010000,5000,4,6.0\n1,0.0,4,oops\n",
         "s_reg.csv, line 3: not a row of 11 comma-separated values", 0},
        {"no RMS table after registration", "s_updated_rms.csv", nullptr,
         "s_updated_rms.csv was not found", 0},
        {"an empty adjustment report", "AdjustmentReport.csv", "",
         "AdjustmentReport.csv: the file is empty", 0},
        {"a folder for the run log's place", "s_log.txt", "folder", "cannot read", 0},
        // Left out as varnel leaves it out: a database of no other row holds no scan.
        {"a scan database row that does not parse", "s.csv", "X,Y\n1,2\n",
         "s.csv: the scan database holds no scan", 1},
        {"no scan database", "s.csv", nullptr, "cannot read", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        writeFixture(folder);
        fs::remove(folder / c.file);
        if (c.content && std::string(c.content) == "folder")
            fs::create_directories(folder / c.file);
        else if (c.content)
            spit(folder / c.file, c.content);
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", folder);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (c.status == 0) {
            const std::string html = slurp(folder / "s_report" / "index.html");
            EXPECT_NE(html.find("Parts that could not be drawn or read"), std::string::npos);
            EXPECT_NE(html.find(c.said), std::string::npos) << html;
        } else {
            EXPECT_FALSE(fs::exists(folder / "s_report" / "index.html"));
        }
    }
}

// The fates of the fixture's registered pairs, by "A-B".
std::map<std::string, std::string> registeredFates(const fs::path &pairsCsv) {
    std::map<std::string, std::string> fates;
    for (const auto &row : csvRows(pairsCsv))
        if (row.size() > 9 && (row[9] == "accepted" || row[9] == "rejected"))
            fates[row[0] + "-" + row[1]] = row[9];
    return fates;
}

// The page and stderr say which run record the report used and judge the
// pairs by the settings the run had, --set included, not by the settings
// file on disk (RMSTHRESH 0.04: 1-2 at 10 mm accepted, 1-4 at 50 mm not).
TEST_F(SurveyReportTest, TheRunRecordsSettingsDecideWhichPairsAreAccepted) {
    struct Case {
        const char *name;
        std::vector<std::string> varnel; // no varnel run: no record
        const char *fate12, *fate14;
        const char *onPage;                         // nullptr: no record named on the page
        const char *notListed = "RMSTHRESH 0.04 ("; // a key the file gives its default
    } cases[] = {
        {"no record: the settings file", {}, "accepted", "rejected", nullptr},
        {"--set RMSTHRESH=0.008 rejects 1-2",
         {"--settings", "ipcreg.txt", "--set", "RMSTHRESH=0.008", "--mode", "3", "s.csv"},
         "rejected",
         "rejected",
         "RMSTHRESH 0.008 (--set RMSTHRESH=0.008)"},
        {"--set RMSTHRESH=0.06 accepts 1-4",
         {"--settings", "ipcreg.txt", "--set", "RMSTHRESH=0.06", "--mode", "3", "s.csv"},
         "accepted",
         "accepted",
         "RMSTHRESH 0.06 (--set RMSTHRESH=0.06)"},
        {"the file's own value, named with its line",
         {"--settings", "ipcreg.txt", "--mode", "3", "s.csv"},
         "accepted",
         "rejected",
         "MINNUMPTS 100 (ipcreg.txt:4)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        writeFixture(folder);
        if (!c.varnel.empty()) {
            const ProgramRun v = runProgram(VARNEL_EXE, c.varnel, "", folder);
            ASSERT_EQ(v.status, 0) << v.err;
            ASSERT_TRUE(fs::exists(folder / "s_run.json"));
        }
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto fates = registeredFates(folder / "s_report" / "pairs.csv");
        EXPECT_EQ(fates.at("1-2"), c.fate12);
        EXPECT_EQ(fates.at("1-4"), c.fate14);
        const std::string html = slurp(folder / "s_report" / "index.html");
        if (!c.onPage) {
            EXPECT_EQ(html.find("Run record"), std::string::npos);
            EXPECT_EQ(html.find("Check before trusting"), std::string::npos);
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_NE(html.find("<b>Run record</b> s_run.json: varnel " SURVEY_VERSION ", run from "),
                  std::string::npos)
            << html;
        EXPECT_NE(html.find("run modes 3 done, SOLVER 0, exit status 0"), std::string::npos);
        EXPECT_NE(html.find(c.onPage), std::string::npos) << html;
        EXPECT_NE(html.find("GPSMAXDIST 20.0 (ipcreg.txt:2)"), std::string::npos) << html;
        // Only the keys whose values differ from varnel's defaults are listed.
        EXPECT_EQ(html.find(c.notListed), std::string::npos) << html;
        EXPECT_EQ(html.find("MAXITER"), std::string::npos) << "never in a file or a --set";
        // A run of matrices wrote no adjustment report: the fixture's is another run's.
        EXPECT_NE(run.err.find("survey_report: warning: adjustment report: AdjustmentReport.csv "
                               "is not among the outputs of the run recorded in s_run.json"),
                  std::string::npos)
            << run.err;
    }
}

// A record as varnel writes one for the fixture, begun at `start` (seconds
// since the epoch) in the folder `ranIn`, listing `outputs` as written.
std::string fixtureRecord(long long start, const fs::path &ranIn,
                          const std::vector<std::string> &outputs) {
    char when[32];
    const time_t t = static_cast<time_t>(start);
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    nlohmann::json files = nlohmann::json::array();
    for (const std::string &path : outputs)
        files.push_back({{"path", path}, {"size", 1}, {"modified", when}});
    const nlohmann::json fromFile = {{"source", "file"}, {"file", "ipcreg.txt"}, {"line", 2}};
    nlohmann::json record = {
        {"program", "varnel"},
        {"version", "9.9.9"},
        {"start", when},
        {"end", when},
        {"directory", ranIn.string()},
        {"settingsFile", "ipcreg.txt"},
        {"solver", 1},
        {"runModes", {{{"mode", 1}, {"status", "done"}}, {{"mode", 2}, {"status", "done"}}}},
        {"exitStatus", 0},
        {"outputs", files},
        {"settings",
         {{"ZEROPAD", {{"value", 0}, {"source", "file"}, {"file", "ipcreg.txt"}, {"line", 3}}},
          {"GPSMINDIST", {{"value", 0.0}, {"source", "default"}}},
          {"GPSMAXDIST",
           {{"value", 20.0}, {"source", "file"}, {"file", "ipcreg.txt"}, {"line", 2}}},
          {"MINNUMPTS", {{"value", 100}, {"source", "file"}, {"file", "ipcreg.txt"}, {"line", 4}}},
          {"RMSTHRESH", {{"value", 0.04}, {"source", "default"}}}}},
    };
    return record.dump(2);
}

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An AdjustmentReport.csv that the recorded run did not write (older than
// the run, or not among its outputs) is flagged on stderr and on the page;
// the record's own, found in the folder varnel ran in, is taken instead of
// the one beside the database.
TEST_F(SurveyReportTest, AnAdjustmentReportNotOfTheRecordedRunIsFlagged) {
    struct Case {
        const char *name;
        long long startOffset; // the run's start less now, seconds
        bool listed;           // the record lists AdjustmentReport.csv
        bool ranElsewhere;     // varnel ran in "ran/": its tables are there
        const char *flag;      // nullptr: no warning
        const char *scan2Yaw;  // scan 2's yaw correction as the report takes it
    } cases[] = {
        {"the run's own", -60, true, false, nullptr, "-3.000000"},
        {"the run's own, where varnel ran", -60, true, true, nullptr, "-1.500000"},
        {"not among its outputs", -60, false, false,
         "AdjustmentReport.csv is not among the outputs of the run recorded in s_run.json",
         "-3.000000"},
        {"older than the run", 3600, true, false,
         "AdjustmentReport.csv is older than the run "
         "recorded in s_run.json (modified ",
         "-3.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder / "ran");
        writeFixture(folder);
        spit(folder / "ran" / "AdjustmentReport.csv", "ID,dYAW,dZ\n2,-1.500000,0.000000\n");
        const fs::path ranIn = c.ranElsewhere ? folder / "ran" : folder;
        std::vector<std::string> outputs = {"s_reg.csv", "s_updated.csv"};
        if (c.ranElsewhere)
            outputs = {"../s_reg.csv", "../s_updated.csv"};
        if (c.listed)
            outputs.push_back("AdjustmentReport.csv");
        spit(folder / "s_run.json", fixtureRecord(nowSeconds() + c.startOffset, ranIn, outputs));
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string html = slurp(folder / "s_report" / "index.html");
        EXPECT_NE(html.find("varnel 9.9.9"), std::string::npos);
        EXPECT_NE(html.find("run modes 1 done, 2 done, SOLVER 1"), std::string::npos);
        if (c.flag) {
            // The path as resolved from the record, then why.
            EXPECT_NE(run.err.find("survey_report: warning: adjustment report: "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.flag), std::string::npos) << run.err;
            EXPECT_NE(html.find("Check before trusting"), std::string::npos);
            EXPECT_NE(html.find(c.flag), std::string::npos) << html;
        } else {
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
            EXPECT_EQ(html.find("Check before trusting"), std::string::npos);
        }
        for (const auto &s : csvRows(folder / "s_report" / "scans.csv"))
            if (s[0] == "2") {
                EXPECT_EQ(s[5], c.scan2Yaw);
            }
    }
}

// A record that cannot be read or does not parse is named and left aside:
// the report goes on with the settings file and the derived names.
TEST_F(SurveyReportTest, ADamagedRunRecordIsNamedAndIgnored) {
    struct Case {
        const char *name;
        const char *content; // "folder", "fifo": a folder or a fifo in the record's place
        const char *said;
    } cases[] = {
        {"cut short", "{\"program\": \"varnel\", \"settings\": {",
         "s_run.json does not parse: not JSON; it is ignored"},
        {"not an object", "[1, 2]", "s_run.json does not parse: not a JSON object"},
        {"another program's", "{\"program\": \"tarvik\"}", "not a record of a varnel run"},
        {"a setting given as text",
         "{\"program\": \"varnel\", \"version\": \"1\", \"start\": \"2024-01-01T00:00:00Z\", "
         "\"outputs\": [], \"settings\": {\"RMSTHRESH\": {\"value\": \"0.008\"}}}",
         "its settings lack a value of ZEROPAD"},
        {"a start that is no time",
         "{\"program\": \"varnel\", \"version\": \"1\", \"start\": \"yesterday\"}",
         "no start time as YYYY-MM-DDTHH:MM:SSZ"},
        {"a folder", "folder",
         "run record: cannot read s_run.json: it is a folder, not a regular file; it is ignored"},
        {"a fifo", "fifo",
         "run record: cannot read s_run.json: it is a fifo, not a regular file; it is ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        writeFixture(folder);
        if (std::string(c.content) == "folder")
            fs::create_directories(folder / "s_run.json");
        else if (std::string(c.content) == "fifo") // no writer: a blocking open would hang
            ASSERT_EQ(mkfifo((folder / "s_run.json").c_str(), 0644), 0);
        else
            spit(folder / "s_run.json", c.content);
        const ProgramRun run =
            runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const std::string html = slurp(folder / "s_report" / "index.html");
        EXPECT_NE(html.find(c.said), std::string::npos);
        EXPECT_EQ(html.find("<b>Run record</b>"), std::string::npos);
        const auto fates = registeredFates(folder / "s_report" / "pairs.csv");
        EXPECT_EQ(fates.at("1-2"), "accepted");
        EXPECT_EQ(fates.at("1-4"), "rejected");
    }
}

TEST_F(SurveyReportTest, AFolderThatCannotBeWrittenStopsWithItsName) {
    writeFixture(dir);
    spit(dir / "taken", "a file, not a folder\n");
    const ProgramRun run =
        runProgram(SURVEY_REPORT_EXE, {"s.csv", "--out", "taken/report"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("taken/report"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(dir / "taken"), "a file, not a folder\n");
}

// A report written into the folder of its inputs never writes over one: a
// database that happens to be called pairs.csv stays as it was.
TEST_F(SurveyReportTest, NoInputIsWrittenOver) {
    writeFixture(dir);
    fs::rename(dir / "s.csv", dir / "pairs.csv");
    const std::string database = slurp(dir / "pairs.csv");
    const ProgramRun run =
        runProgram(SURVEY_REPORT_EXE,
                   {"pairs.csv", "--out", ".", "--no-sections", "--updated", "s_updated.csv",
                    "--registration", "s_reg.csv", "--before", "s_rms.csv", "--after",
                    "s_updated_rms.csv", "--log", "s_log.txt"},
                   "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(dir / "pairs.csv"), database);
    EXPECT_NE(run.err.find("pairs.csv is one of the report's inputs"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(dir / "index.html"));
    EXPECT_TRUE(fs::exists(dir / "scans.csv"));
}

// The horizontal shifts of an ADJUSTXY 1 run: in the scan table, scans.csv
// and, after registration, as an arrow from each shifted scan's marker that
// points the way it moved (north up), all drawn at the one scale of the key.
// An adjustment report without them leaves every output as it was.
TEST_F(SurveyReportTest, ShiftsShowInTheTablesAndAsArrowsAfterRegistration) {
    writeFixture(dir);
    const std::string plainCsv = [&] {
        EXPECT_EQ(runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir).status, 0);
        return slurp(dir / "s_report" / "scans.csv");
    }();
    const std::string plainSvg = slurp(dir / "s_report" / "network.svg");
    EXPECT_EQ(plainSvg.find("shift"), std::string::npos);
    EXPECT_EQ(plainCsv.substr(0, plainCsv.find('\n')),
              "PID,BSID,LID,file,adjusted,dYAW,dZ,pairs_used,rms_before,rms_after");

    spit(dir / "AdjustmentReport.csv", "ID,dYAW,dZ,dX,dY\n1,0.000000,0.002000,-0.030600,0.012000\n"
                                       "2,-3.000000,-0.001000,0.000000,-0.006000\n");
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv = slurp(dir / "s_report" / "scans.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "PID,BSID,LID,file,adjusted,dYAW,dZ,dX,dY,pairs_used,rms_before,rms_after");
    std::map<std::string, std::vector<std::string>> byPID;
    for (const auto &row : csvRows(dir / "s_report" / "scans.csv"))
        byPID[row[0]] = row;
    EXPECT_EQ(byPID.at("1")[7], "-0.030600");
    EXPECT_EQ(byPID.at("1")[8], "0.012000");
    EXPECT_EQ(byPID.at("2")[8], "-0.006000");
    EXPECT_EQ(byPID.at("3")[7], "") << "not adjusted: no shift";
    const std::string html = slurp(dir / "s_report" / "index.html");
    EXPECT_NE(html.find("<th>dX (mm)</th><th>dY (mm)</th>"), std::string::npos);
    EXPECT_NE(html.find("<td>-30.6</td><td>+12.0</td>"), std::string::npos) << html;

    const std::string svg = slurp(dir / "s_report" / "network.svg");
    const std::string after = svg.substr(svg.find("<g id=\"after\""));
    EXPECT_EQ(svg.substr(0, svg.find("<g id=\"after\"")).find("class=\"shift"), std::string::npos)
        << "no arrows as placed";
    const double perMm = attribute(after, "g class=\"shifts\"", "data-pixels-per-mm");
    ASSERT_GT(perMm, 0) << after;
    const struct {
        const char *pid;
        double dX, dY; // millimetres
    } shifted[] = {{"1", -30.6, 12.0}, {"2", 0.0, -6.0}};
    double longest = 0;
    for (const auto &s : shifted) {
        SCOPED_TRACE(s.pid);
        const std::string marker = std::string("circle class=\"scan\" data-pid=\"") + s.pid + "\"";
        const std::string arrow = std::string("g class=\"shift\" data-pid=\"") + s.pid + "\"><line";
        const double cx = attribute(after, marker, "cx"), cy = attribute(after, marker, "cy");
        EXPECT_NEAR(attribute(after, arrow, "x1"), cx, 0.01);
        EXPECT_NEAR(attribute(after, arrow, "y1"), cy, 0.01);
        EXPECT_NEAR(attribute(after, arrow, "x2") - cx, s.dX * perMm, 0.02);
        EXPECT_NEAR(attribute(after, arrow, "y2") - cy, -s.dY * perMm, 0.02) << "north is up";
        longest = std::max(longest, std::hypot(s.dX, s.dY) * perMm);
    }
    EXPECT_LE(longest, 40.01) << "the largest arrow stays short of the neighbours";
    EXPECT_EQ(after.find("g class=\"shift\" data-pid=\"3\""), std::string::npos);
    // The key: an arrow of a round length at the same scale, named in mm.
    const std::string key = "g class=\"shift-key\"><line";
    EXPECT_NEAR(attribute(after, key, "x2") - attribute(after, key, "x1"), 20 * perMm, 0.02);
    EXPECT_NE(after.find(">20 mm shift</text>"), std::string::npos) << after;
    const ToolRun wellFormed = checkSvgWellFormed(dir / "s_report" / "network.svg");
    if (wellFormed.available) {
        EXPECT_EQ(wellFormed.status, 0) << wellFormed.err;
    }
    // The page with its arrows loads and draws in a headless browser.
    const ToolRun page = checkPageInChromium(dir / "s_report" / "index.html", dir / "page.png");
    if (page.available) {
        EXPECT_EQ(page.status, 0) << page.out << page.err;
    }
}

// A file named by an option that cannot be read leaves its part out as a
// missing table does, but the run fails (status 3): the surveyor asked for it.
// The default tables stay optional: their absence keeps status 0.
TEST_F(SurveyReportTest, AnInputNamedByAnOptionThatCannotBeReadFails) {
    writeFixture(dir);
    spit(dir / "bad_truth.csv", "PID,BSID,LID,file\n1,1,A,s_1_1_A.bov,oops\n");
    spit(dir / "title_only.csv", "this is no truth table\n");
    struct Case {
        std::vector<std::string> options;
        int status;
        const char *said; // the closing line on stderr; nullptr: none
    } cases[] = {
        {{}, 0, nullptr},
        {{"--truth", "bad_truth.csv"},
         3,
         "survey_report: --truth bad_truth.csv could not be read: its part of the page is left "
         "out\n"},
        {{"--truth", "title_only.csv"}, 3, "title_only.csv: the table holds no scan"},
        {{"--truth", "none.csv"}, 3, "survey_report: --truth none.csv could not be read"},
        {{"--after", "none_rms.csv"}, 3, "survey_report: --after none_rms.csv could not be read"},
        {{"--settings", "none.txt"}, 3, "survey_report: --settings none.txt could not be read"},
        {{"--quiet", "--updated", "none.csv"},
         3,
         "survey_report: --updated none.csv could not be read"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"s.csv", "--no-sections"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        const ProgramRun run = runProgram(SURVEY_REPORT_EXE, args, "", dir);
        EXPECT_EQ(run.status, c.status) << line << run.err;
        EXPECT_TRUE(fs::exists(dir / "s_report" / "index.html")) << line;
        if (c.said)
            EXPECT_NE(run.err.find(c.said), std::string::npos) << line << run.err;
        else
            EXPECT_EQ(run.err.find("could not be read"), std::string::npos) << line << run.err;
        const bool quiet = std::find(args.begin(), args.end(), "--quiet") != args.end();
        EXPECT_EQ(run.out.empty(), quiet) << line << run.out;
    }
}

TEST_F(SurveyReportTest, TheCommandLineSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said; // on stdout for 0, on stderr otherwise
    } cases[] = {
        {{"--help"}, 0, "Usage: survey_report DATABASE"},
        {{"--version"}, 0, "survey_report " SURVEY_VERSION},
        {{}, 2, "the scan database is missing"},
        {{"s.csv", "--slice-thickness", "0"}, 2, "--slice-thickness needs a length above 0"},
        {{"s.csv", "--versus", "x.csv"}, 2, "--versus needs --truth"},
        {{"s.csv", "--frobnicate"}, 2, "frobnicate"},
    };
    for (const Case &c : cases) {
        const ProgramRun run = runProgram(SURVEY_REPORT_EXE, c.args, "", dir);
        EXPECT_EQ(run.status, c.status) << c.said;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.said), std::string::npos)
            << run.out << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "s_report"));
}

} // namespace

// Every file under `root` (relative name, then its bytes), links not followed.
static std::map<std::string, std::string> filesUnder(const fs::path &root) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string()] = e.is_symlink()        ? "link"
                                                       : e.is_regular_file() ? slurp(e.path())
                                                                             : "folder";
    return files;
}

// The folders the report writes and removes files in are its own: the
// report folder, or its fits/ or view/, as a link to a folder elsewhere is
// refused before anything is written, and that folder keeps what it held
// (ticket: a fits -> ../../elsewhere got the histograms, and a pair_9_9.svg
// found there was deleted).
TEST_F(SurveyReportTest, AFolderOfTheReportThatIsALinkIsRefused) {
    for (const std::string sub : {"fits", "view", ""}) {
        SCOPED_TRACE(sub.empty() ? "the report folder" : sub);
        const fs::path folder = dir / (sub.empty() ? "folder" : sub);
        fs::create_directories(folder / "elsewhere");
        writeFixture(folder);
        spit(folder / "elsewhere" / "pair_9_9.svg", "<svg/>");
        if (sub.empty()) {
            fs::create_directory_symlink("elsewhere", folder / "s_report");
        } else {
            fs::create_directories(folder / "s_report");
            fs::create_directory_symlink("../elsewhere", folder / "s_report" / sub);
        }
        const std::string linked = sub.empty() ? "s_report" : "s_report/" + sub;
        const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv"}, "", folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("survey_report: cannot write into " + linked +
                               ": it is a symbolic link (the report writes and removes files "
                               "only in folders of its own)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(filesUnder(folder / "elsewhere"),
                  (std::map<std::string, std::string>{{"pair_9_9.svg", "<svg/>"}}));
    }
}

// Ticket: on a full disk the report ended with status 0, its reasons lacked
// the system's error, the earlier view.html was removed and a degraded page
// replaced the good one. Now a file that cannot be written stops the report
// with status 1 and the reason, and the earlier report stays file for file;
// nothing of the new one is left, not even its folder in the making.
TEST_F(SurveyReportTest, OnAFullDiskTheEarlierReportStaysWhole) {
    writeFixture(dir);
    const ProgramRun good = runProgram(SURVEY_REPORT_EXE, {"s.csv"}, "", dir);
    ASSERT_EQ(good.status, 0) << good.err;
    const std::map<std::string, std::string> earlier = filesUnder(dir / "s_report");
    ASSERT_TRUE(earlier.count("index.html") && earlier.count("section_before.png"));
    // The view is there wherever three.js is (the page says so otherwise).
    EXPECT_EQ(earlier.count("view.html") == 1,
              good.err.find("three.js was not found") == std::string::npos)
        << good.err;
    // Nothing written; the pictures cut; only the biggest file (three.js or a cloud) cut.
    for (const uint64_t limit : {0, 4000, 200000}) {
        SCOPED_TRACE(limit);
        const ProgramRun run =
            runWithFileSizeLimit(SURVEY_REPORT_EXE, {"s.csv"}, "", dir, limit, false);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(": File too large"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the earlier report in s_report stays as it was\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(".survey_report."), std::string::npos) << run.err;
        EXPECT_EQ(filesUnder(dir / "s_report"), earlier);
    }
}

// A new file that cannot take its place (a folder stands under its name)
// after others have: status 3, and the reason names the file.
TEST_F(SurveyReportTest, AReportPutInPlaceOnlyInPartIsIncomplete) {
    writeFixture(dir);
    fs::create_directories(dir / "s_report" / "pairs.csv" / "inside");
    const ProgramRun run = runProgram(SURVEY_REPORT_EXE, {"s.csv", "--no-sections"}, "", dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("survey_report: incomplete: cannot move the new s_report/pairs.csv "
                           "into place: Is a directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(dir / "s_report" / "network.svg")) << "moved before pairs.csv";
    EXPECT_FALSE(fs::exists(dir / "s_report" / "index.html")) << "the page goes last";
    for (const auto &e : fs::directory_iterator(dir / "s_report"))
        EXPECT_EQ(e.path().filename().string().rfind(".survey_report.", 0), std::string::npos);
}
