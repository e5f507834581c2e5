// The report's 3D view: how scans are thinned to the point budget, what the
// cloud files hold, and view.html as a surveyor opens it from the folder, in
// headless Chromium with WebGL in software.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "report/view_clouds.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace {

using report::keptRecord;
using report::thinnedCounts;

// The bytes of a base64 text (no padding, as the cloud files are written).
std::vector<uint8_t> fromBase64(const std::string &text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            break;
        bits = bits << 6 | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return bytes;
}

// The points of a cloud file's base64: little-endian float32 x, y, z.
std::vector<float> cloudFloats(const std::string &base64) {
    const std::vector<uint8_t> bytes = fromBase64(base64);
    std::vector<float> xyz(bytes.size() / 4);
    for (size_t i = 0; i < xyz.size(); ++i) {
        const uint32_t bits = static_cast<uint32_t>(bytes[4 * i]) |
                              static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                              static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
                              static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        memcpy(&xyz[i], &bits, sizeof bits);
    }
    return xyz;
}

void writeBov(const fs::path &path, const std::vector<pointfiles::BovPoint> &points) {
    FILE *out = fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(pointfiles::writeBovRecords(out, points.data(), points.size()));
    fclose(out);
}

TEST(ViewThinning, StaysWithinTheBudgetAndKeepsEveryScan) {
    struct Case {
        const char *name;
        std::vector<uint64_t> records;
        uint64_t budget;
    };
    const Case cases[] = {
        {"twelve scans of a million", std::vector<uint64_t>(12, 1000000), 200000},
        {"one huge scan beside small ones", {40000000, 3, 0, 1, 250}, 200000},
        {"more scans than the budget", {5, 5, 5, 5, 5}, 3},
        {"sizes that do not divide", {999999, 1000001, 7, 123457}, 1000},
        {"scans of 4e9 records", {4000000000ULL, 4000000000ULL}, 200000},
    };
    for (const Case &c : cases) {
        const std::vector<uint64_t> kept = thinnedCounts(c.records, c.budget);
        ASSERT_EQ(kept.size(), c.records.size()) << c.name;
        uint64_t sum = 0, scans = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            sum += kept[i];
            EXPECT_LE(kept[i], c.records[i]) << c.name << ", scan " << i;
            if (c.records[i] > 0 && scans < c.budget) {
                EXPECT_GE(kept[i], 1u) << c.name << ": scan " << i << " vanished";
                ++scans;
            }
        }
        EXPECT_LE(sum, c.budget) << c.name;
        // Rounding down loses less than one point a scan.
        EXPECT_GT(sum + kept.size(), c.budget) << c.name;
    }
    // Scans that fit are kept whole; equal scans keep equal shares.
    EXPECT_EQ(thinnedCounts({10, 0, 20}, 30), (std::vector<uint64_t>{10, 0, 20}));
    EXPECT_EQ(thinnedCounts(std::vector<uint64_t>(4, 1000), 2000), std::vector<uint64_t>(4, 500));
}

TEST(ViewThinning, PicksSpreadEvenlyOverTheFile) {
    for (const auto &[records, kept] :
         std::vector<std::pair<uint64_t, uint64_t>>{{10, 10}, {10, 3}, {1000003, 997}, {7, 1}}) {
        uint64_t last = 0;
        for (uint64_t k = 0; k < kept; ++k) {
            const uint64_t index = keptRecord(k, records, kept);
            ASSERT_LT(index, records) << records << "/" << kept << " k " << k;
            if (k > 0) {
                ASSERT_GT(index, last) << records << "/" << kept << " k " << k;
            }
            // Each pick lies in its own equal run of the file.
            EXPECT_GE(index * kept, k * records) << records << "/" << kept << " k " << k;
            EXPECT_LT(index * kept, (k + 1) * records) << records << "/" << kept << " k " << k;
            last = index;
        }
    }
    EXPECT_EQ(keptRecord(0, 7, 1), 3u) << "a single pick sits in the middle";
}

struct ViewCloudFile : ScratchTest {};

// The cloud holds the picked records as they are in the BOV file (in the
// scan's frame), a record with a NaN passed over, and nothing else.
TEST_F(ViewCloudFile, HoldsThePickedRecordsAsLittleEndianFloats) {
    std::vector<pointfiles::BovPoint> points;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-80, 80);
    for (int i = 0; i < 200000; ++i) // more than one chunk of the reader
        points.push_back({coordinate(random), coordinate(random), coordinate(random), 7});
    const uint64_t kept = 1000;
    const uint64_t nanAt = keptRecord(500, points.size(), kept);
    points[nanAt].y = std::nanf("");
    writeBov(dir / "scan.bov", points);

    uint64_t records = 0;
    std::string message;
    ASSERT_TRUE(report::bovRecordCount((dir / "scan.bov").string(), records, message)) << message;
    ASSERT_EQ(records, points.size());
    FILE *out = fopen((dir / "cloud.txt").string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    report::ThinnedCloud cloud;
    ASSERT_TRUE(report::writeThinnedCloud((dir / "scan.bov").string(), records, kept, out, cloud))
        << cloud.message;
    fclose(out);
    EXPECT_TRUE(cloud.read);
    EXPECT_EQ(cloud.kept, kept - 1);

    const std::string text = slurp(dir / "cloud.txt");
    ASSERT_EQ(text.size(), (kept - 1) * 16) << "16 characters a point, nothing else";
    const std::vector<float> xyz = cloudFloats(text);
    size_t at = 0;
    for (uint64_t k = 0; k < kept; ++k) {
        const pointfiles::BovPoint &p = points[keptRecord(k, records, kept)];
        if (k == 500)
            continue;
        ASSERT_EQ(xyz[at], p.x) << "pick " << k;
        ASSERT_EQ(xyz[at + 1], p.y) << "pick " << k;
        ASSERT_EQ(xyz[at + 2], p.z) << "pick " << k;
        at += 3;
    }
}

TEST_F(ViewCloudFile, AFileThatIsNoBovIsNamed) {
    fs::create_directory(dir / "folder.bov");
    uint64_t records = 1;
    std::string message;
    EXPECT_FALSE(report::bovRecordCount((dir / "folder.bov").string(), records, message));
    EXPECT_NE(message.find("folder.bov"), std::string::npos) << message;
    EXPECT_FALSE(report::bovRecordCount((dir / "missing.bov").string(), records, message));
    EXPECT_NE(message.find("missing.bov"), std::string::npos) << message;
}

// Two scans of a room 20 m by 12 m, the second turned 8 degrees in the
// database and put right in the updated one, so that the two poses of the
// view differ.
constexpr double kEast = 480000.0, kNorth = 5000000.0;

struct RoomScan {
    int PID;
    double x, y, yaw, yawError;
};
const RoomScan kRoom[] = {{1, -4, 0, 0, 0}, {2, 5, 2, 30, 8}};

std::string roomRow(const RoomScan &s, double yaw) {
    char row[256];
    snprintf(row, sizeof row, "%.3f,%.3f,100,0,0,%.4f,%.3f,%.3f,100,0,0.01,0.01,0.02,0,%d,1,A\n",
             kEast + s.x, kNorth + s.y, yaw, kEast + s.x, kNorth + s.y, s.PID);
    return row;
}

// The room's walls and floor seen from the scan, in its own frame.
std::vector<pointfiles::BovPoint> roomPoints(const RoomScan &s, int perWall) {
    std::vector<pointfiles::BovPoint> points;
    const double yaw = s.yaw * M_PI / 180, c = std::cos(yaw), sn = std::sin(yaw);
    auto add = [&](double x, double y, double z) {
        const double dx = x - s.x, dy = y - s.y;
        points.push_back({static_cast<float>(c * dx + sn * dy),
                          static_cast<float>(-sn * dx + c * dy), static_cast<float>(z - 100), 0});
    };
    for (int i = 0; i < perWall; ++i) {
        const double t = (i + 0.5) / perWall, z = 99 + 3 * std::fmod(i * 0.618, 1.0);
        add(-10 + 20 * t, -6, z);
        add(-10 + 20 * t, 6, z);
        add(-10, -6 + 12 * t, z);
        add(10, -6 + 12 * t, z);
        add(-10 + 20 * t, -6 + 12 * std::fmod(i * 0.382, 1.0), 98.5);
    }
    return points;
}

struct ViewReport : ScratchTest {
    // survey_report takes three.js from beside its folder, where the build
    // copies it when npm installed it.
    void SetUp() override {
        ScratchTest::SetUp();
        const fs::path three =
            fs::path(SURVEY_REPORT_EXE).parent_path() / "../share/survey-tools/three/three.min.js";
        if (!fs::exists(three))
            GTEST_SKIP()
                << "three.js is not installed: . scripts/lib.sh; need_npm_view, then build";
    }
    void writeRoom(bool corrected = true) {
        std::string database =
            "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
        std::string updated = database;
        for (const RoomScan &s : kRoom) {
            database += roomRow(s, s.yaw + s.yawError);
            updated += roomRow(s, corrected ? s.yaw : s.yaw + s.yawError);
            writeBov(dir / ("s_" + std::to_string(s.PID) + "_1_A.bov"), roomPoints(s, 4000));
        }
        spit(dir / "s.csv", database);
        spit(dir / "s_updated.csv", updated);
        spit(dir / "ipcreg.txt", "GPSMAXDIST 20\nZEROPAD 0\n");
    }
    ProgramRun report(std::vector<std::string> args) {
        args.insert(args.begin(), "s.csv");
        return runProgram(SURVEY_REPORT_EXE, args, "", dir);
    }
};

// The cloud file of `index` from 1: its points after the call's prefix.
std::vector<float> cloudOf(const fs::path &folder, int index, size_t position) {
    char name[32];
    snprintf(name, sizeof name, "view/cloud_%03d.js", index);
    const std::string text = slurp(folder / name);
    const std::string prefix = "surveyViewCloud(" + std::to_string(position) + ", \"";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.substr(text.size() - 4), "\");\n");
    return cloudFloats(text.substr(prefix.size()));
}

TEST_F(ViewReport, WritesThePageTheLibraryAndOneThinnedCloudPerScan) {
    writeRoom();
    const ProgramRun run = report({"--view-points", "3000"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path folder = dir / "s_report";
    for (const char *name : {"view.html", "view/three.min.js", "view/OrbitControls.js",
                             "view/LICENSE", "view/cloud_001.js", "view/cloud_002.js"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    // Equal scans share the budget equally, and each cloud is its own scan's
    // records at the evenly spread picks.
    for (int scan = 1; scan <= 2; ++scan) {
        const std::vector<float> xyz = cloudOf(folder, scan, static_cast<size_t>(scan - 1));
        const std::vector<pointfiles::BovPoint> points = roomPoints(kRoom[scan - 1], 4000);
        ASSERT_EQ(xyz.size(), 3u * 1500) << "scan " << scan;
        for (uint64_t k = 0; k < 1500; k += 149) {
            const pointfiles::BovPoint &p = points[keptRecord(k, points.size(), 1500)];
            EXPECT_EQ(xyz[3 * k], p.x) << "scan " << scan << " pick " << k;
            EXPECT_EQ(xyz[3 * k + 2], p.z) << "scan " << scan << " pick " << k;
        }
    }
    const std::string page = slurp(folder / "index.html");
    EXPECT_NE(page.find("<a href=\"view.html\">The survey in 3D</a>: 3000 points of 2 scans"),
              std::string::npos);
    const std::string view = slurp(folder / "view.html");
    EXPECT_EQ(view.find("SURVEY_VIEW"), std::string::npos) << "a placeholder was left";
    EXPECT_NE(view.find("<script src=\"view/cloud_002.js\"></script>"), std::string::npos);
    EXPECT_EQ(view.find("http"), std::string::npos) << "the view names no address outside";
    // The same input gives the same bytes.
    const std::string first = slurp(folder / "view/cloud_002.js");
    ASSERT_EQ(report({"--view-points", "3000"}).status, 0);
    EXPECT_EQ(slurp(folder / "view/cloud_002.js"), first);
}

// Where the view is left out, the report still writes its page, says why
// on stderr and on the page, and leaves no view.html of an earlier run.
TEST_F(ViewReport, LeftOutTheReportStillWritesItsPage) {
    writeRoom();
    fs::create_directories(dir / "empty");
    struct Case {
        std::vector<std::string> args;
        const char *onPage;
        const char *onStderr; // "" when stderr says nothing of the view
    };
    const Case cases[] = {
        {{"--view-library", "empty"},
         "Left out: three.js was not found: empty/three.min.js is missing",
         "survey_report: 3D view: left out: three.js was not found: empty/three.min.js is missing "
         "(scripts/demo and scripts/test install it; or name its folder with --view-library)\n"},
        {{"--no-view"}, "Left out: not asked for (--no-view).", ""},
        {{"--no-sections"}, "Left out: --no-sections reads no point file.", ""},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(report({}).status, 0);
        ASSERT_TRUE(fs::exists(dir / "s_report/view.html"));
        const ProgramRun run = report(c.args);
        EXPECT_EQ(run.status, 0) << c.args[0] << run.err;
        const std::string page = slurp(dir / "s_report/index.html");
        EXPECT_NE(page.find(c.onPage), std::string::npos) << c.args[0];
        EXPECT_EQ(page.find("href=\"view.html\""), std::string::npos) << c.args[0];
        EXPECT_FALSE(fs::exists(dir / "s_report/view.html")) << c.args[0];
        if (*c.onStderr) {
            EXPECT_NE(run.err.find(c.onStderr), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("3D view"), std::string::npos) << run.err;
        }
        EXPECT_NE(run.out.find("Report of 2 scans"), std::string::npos) << run.out;
    }
}

TEST_F(ViewReport, AnInputWhereTheViewGoesIsNeverWrittenOver) {
    writeRoom();
    fs::create_directories(dir / "s_report");
    const std::string settings = "# the settings, kept where the view would go\nGPSMAXDIST 20\n";
    spit(dir / "s_report/view.html", settings);
    const ProgramRun run = report({"--settings", "s_report/view.html"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(dir / "s_report/view.html"), settings);
    EXPECT_NE(run.err.find("survey_report: 3D view: left out: not written: "
                           "s_report/view.html is one of the report's inputs\n"),
              std::string::npos)
        << run.err;
}

TEST_F(ViewReport, AScanThatDoesNotReadIsNamedOnTheViewAndTheOtherShown) {
    writeRoom();
    fs::remove(dir / "s_2_1_A.bov");
    const ProgramRun run = report({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "s_report/view/cloud_001.js"));
    EXPECT_FALSE(fs::exists(dir / "s_report/view/cloud_002.js"));
    const std::string view = slurp(dir / "s_report/view.html");
    EXPECT_NE(view.find("\"pid\":2,\"name\":\"s_2_1_A.bov\""), std::string::npos);
    EXPECT_NE(view.find("Cannot open the BOV file s_2_1_A.bov"), std::string::npos);
    EXPECT_NE(slurp(dir / "s_report/index.html").find("of 1 scan,"), std::string::npos);
}

// The view as a surveyor sees it: everything from the folder, drawn, with
// its axes and scale bar; the switch between the poses changing the
// picture, and the one between colours too; the point under the cursor read
// out where it lies in the survey (the database's coordinates, not the
// view's less the report's origin).
TEST_F(ViewReport, DrawsInChromiumOfflineAndTheTwoPosesDiffer) {
    writeRoom();
    ASSERT_EQ(report({}).status, 0);
    const ToolRun run = checkViewInChromium(dir / "s_report/view.html", dir / "view");
    SKIP_UNLESS_AVAILABLE(run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t summary = run.out.find("\nview: ");
    ASSERT_NE(summary, std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind("picked: ", 0), 0u) << "a problem line came first:\n" << run.out;
    EXPECT_TRUE(fs::exists(dir / "view-placed.png"));
    EXPECT_TRUE(fs::exists(dir / "view-after.png"));
    EXPECT_TRUE(fs::exists(dir / "view-height.png"));
    double x = 0, y = 0, z = 0;
    int pid = 0;
    ASSERT_EQ(sscanf(run.out.c_str(), "picked: x %lf y %lf z %lf (scan %d)", &x, &y, &z, &pid), 4)
        << run.out;
    EXPECT_TRUE(pid == 1 || pid == 2) << pid;
    // The room's points in the survey's coordinates: the same for either
    // scan, which are put right after registration.
    std::vector<pointfiles::BovPoint> room = roomPoints(RoomScan{0, 0, 0, 0, 0}, 4000);
    double nearest = 1e9;
    for (const pointfiles::BovPoint &p : room)
        nearest = std::min(nearest, std::hypot(p.x + kEast - x, p.y + kNorth - y, p.z + 100 - z));
    EXPECT_LT(nearest, 0.002) << "read out at " << x << " " << y << " " << z;
}

// The checker itself finds what it is there to find: a view with one fault
// each, every row a test of its own so that the browsers run side by side.
struct ViewFault {
    const char *name;
    bool corrected;                        // the updated database puts the scans right
    void (*spoil)(const fs::path &folder); // nullptr: the view as written
    const char *problem;
};
void PrintTo(const ViewFault &f, std::ostream *os) { *os << f.name; }
struct ViewFaults : ViewReport, testing::WithParamInterface<ViewFault> {};

TEST_P(ViewFaults, AreNamed) {
    const ViewFault &f = GetParam();
    writeRoom(f.corrected);
    ASSERT_EQ(report({}).status, 0);
    if (f.spoil)
        f.spoil(dir / "s_report");
    const ToolRun run = checkViewInChromium(dir / "s_report/view.html", dir / "fault");
    SKIP_UNLESS_AVAILABLE(run);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(f.problem), std::string::npos) << run.out;
}

const ViewFault kViewFaults[] = {
    {"same_poses", false, nullptr, "same: placed and after differ in 0.000% of the pixels"},
    {"three_js_missing", true, [](const fs::path &f) { fs::remove(f / "view/three.min.js"); },
     "missing: file://"},
    {"request_outside_the_folder", true,
     [](const fs::path &f) {
         spit(f / "view/OrbitControls.js", slurp(f / "view/OrbitControls.js") +
                                               "\nfetch('http://example.invalid/x').catch(() => "
                                               "{});\n");
     },
     "not offline: http://example.invalid/x"},
    {"no_axes", true,
     [](const fs::path &f) {
         std::string view = slurp(f / "view.html");
         for (const char *cut : {"scene.add(axes);", "surveyView.axes = true;"})
             view.replace(view.find(cut), strlen(cut), "");
         spit(f / "view.html", view);
     },
     "no axes: the view drew none"},
    {"no_scale_bar", true,
     [](const fs::path &f) {
         std::string view = slurp(f / "view.html");
         const std::string bar = "#scale-bar {";
         view.replace(view.find(bar), bar.size(), "#scale-bar { display: none;");
         spit(f / "view.html", view);
     },
     "no scale bar: #scale-bar is not shown"},
    {"colour_switch_does_nothing", true,
     [](const fs::path &f) {
         std::string view = slurp(f / "view.html");
         const std::string paint = "if (mode === 'height') {";
         view.replace(view.find(paint), paint.size(), "if (false) {");
         spit(f / "view.html", view);
     },
     "colour: by height and by scan differ in 0.000% of the pixels"},
    {"no_read_out", true,
     [](const fs::path &f) {
         std::string view = slurp(f / "view.html");
         const std::string listen = "addEventListener('pointermove'";
         view.replace(view.find(listen), listen.size(), "addEventListener('no-such-event'");
         spit(f / "view.html", view);
     },
     "read-out: \"Point under the cursor: none\" over a drawn point"},
    {"script_error", true,
     [](const fs::path &f) { spit(f / "view/cloud_001.js", "surveyViewCloud(0, \"AAAA\"\n"); },
     "page error: "},
};
std::string faultName(const testing::TestParamInfo<ViewFault> &row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Checker, ViewFaults, testing::ValuesIn(kViewFaults), faultName);

} // namespace
