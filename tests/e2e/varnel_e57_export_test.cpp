// varnel's E57 export (E57EXPORT 1): run modes 4 and 7 write the survey as
// one E57 file whose scans hold their BOV records in their own frame and
// their poses; our reader and web-e57 (a reader we did not write) agree with
// varnel's own text export, and the bytes are the same run to run and for
// any THREADS.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "pointfiles/e57.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

// The tests build small survey folders, run varnel in them and compare what it writes with points
// that can be generated again from a count and a seed. makeSurvey lays out a folder and must come
// before varnelIn, which runs the program through the link made there. The main test compares the
// E57 file byte for byte across modes, thread counts and runs, then reads it with our reader and
// with web-e57. The other test puts an obstacle under the export's name. The second scan is turned
// about all three axes, so a mistake in the pose moves its points.
const char *const kSurvey =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
    "481000.25,5001000.5,5,0,0,0,481000.25,5001000.5,5,0,0.01,0.01,0.02,0,1,1,A\n"
    "481020,5001010,6,1.5,-2,123.4,481020,5001010,6,0,0.01,0.01,0.02,0,2,1,A\n";

// The same `n` and `seed` give the same points each time, so a test can call this again instead of
// keeping what makeSurvey wrote.
std::vector<BovPoint> scanPoints(uint32_t n, uint32_t seed) {
    std::vector<BovPoint> points;
    uint32_t state = seed;
    const auto next = [&state]() {
        // The generator relies on unsigned arithmetic wrapping at 2^32.
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits and divides the other 24 by 2^24, giving a value from 0 up to
        // but not including 1.
        return (state >> 8) / 16777216.0;
    };
    // The braces fix the order of the three draws as x, y, z; as arguments of an ordinary call
    // their order would be open. x and y span -30 to 30, z spans -2 to 10.
    for (uint32_t i = 0; i < n; ++i)
        points.push_back(BovPoint{static_cast<float>(next() * 60 - 30),
                                  static_cast<float>(next() * 60 - 30),
                                  static_cast<float>(next() * 12 - 2), i});
    return points;
}

// A survey folder: the database, two scans, the settings and varnel.
void makeSurvey(const fs::path &folder, const std::string &settings) {
    // Also accepts a folder that exists already, such as the scratch folder itself in the last
    // test.
    fs::create_directories(folder);
    spit(folder / "survey.csv", kSurvey);
    spit(folder / "ipcreg.txt", settings);
    fs::create_symlink(VARNEL_EXE, folder / "varnel");
    // The names carry the PID, BSID and LID of the database rows: 1,1,A is survey_001_001_A.
    const char *names[2] = {"survey_001_001_A.bov", "survey_002_001_A.bov"};
    for (int s = 0; s < 2; ++s) {
        // The counts and seeds are repeated where the main test checks the records; change both
        // places together.
        const std::vector<BovPoint> points = scanPoints(s == 0 ? 3000 : 2000, 7 + s);
        FILE *f = fopen((folder / names[s]).c_str(), "wb");
        ASSERT_TRUE(f && writeBovRecords(f, points.data(), points.size()));
        fclose(f);
    }
}

// `mode` may be a list: "4,7" does both modes in one run.
ProgramRun varnelIn(const fs::path &folder, const std::string &mode) {
    return runProgram((folder / "varnel").string(), {"--mode", mode, "survey.csv"}, "", folder,
                      (folder / "varnel").string());
}

// Keeps the first three numbers of each line and ignores what follows, such as colours. Lines that
// do not start with three numbers are dropped, so callers compare counts as well.
std::vector<std::array<double, 3>> xyzLines(const std::string &text) {
    std::vector<std::array<double, 3>> points;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::array<double, 3> p;
        if (sscanf(line.c_str(), "%lf %lf %lf", &p[0], &p[1], &p[2]) == 3)
            points.push_back(p);
    }
    return points;
}

// Returns what web-e57 prints, or an empty string with the reason in `why`. The caller asserts
// that the text is not empty, so a missing package fails the test here rather than skipping it.
std::string webE57(const fs::path &file, std::string &why) {
    const fs::path modules = SURVEY_READERS_DIR;
    if (!fs::exists(modules / "node_modules" / "web-e57")) {
        why = "web-e57 is not installed: run scripts/test, or . scripts/lib.sh; need_npm_readers";
        return "";
    }
    // The script has to lie beside node_modules, where Node searches for its packages.
    fs::copy_file(fs::path(SURVEY_SOURCE_DIR) / "tests/readers/read_e57.mjs",
                  modules / "read_e57.mjs", fs::copy_options::overwrite_existing);
    const ProgramRun r = runProgram("/usr/bin/env",
                                    {"node", "--no-warnings", "--experimental-wasm-modules",
                                     (modules / "read_e57.mjs").string(), fs::absolute(file)},
                                    "", file.parent_path());
    if (r.status != 0)
        why = "web-e57 failed: " + r.err;
    return r.status == 0 ? r.out : "";
}

struct VarnelE57 : ScratchTest {};

} // namespace

TEST_F(VarnelE57, ModesFourAndSevenWriteTheSurveyAsOneE57) {
    const fs::path one = dir / "one", four = dir / "four", off = dir / "off";
    makeSurvey(one, "E57EXPORT 1\nEPSG 32633\nTHREADS 1\n");
    makeSurvey(four, "E57EXPORT 1\nEPSG 32633\nTHREADS 4\n");
    makeSurvey(off, "EPSG 32633\n");
    for (const fs::path &f : {one, four, off}) {
        const ProgramRun r = varnelIn(f, "4,7");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(off / "survey_001_001_AALL.e57"));
    EXPECT_FALSE(fs::exists(off / "survey_001_001_AALL_adj.e57"));
    const std::string bytes = slurp(one / "survey_001_001_AALL.e57");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, slurp(one / "survey_001_001_AALL_adj.e57")) << "mode 4 and 7 write the same";
    EXPECT_EQ(bytes, slurp(four / "survey_001_001_AALL.e57")) << "THREADS changes no byte";
    // Run again: the same bytes, guids included.
    fs::remove(one / "survey_001_001_AALL.e57");
    // The file was removed first, so equal bytes can only come from a new write. Guids drawn from
    // a clock or at random would differ here.
    ASSERT_EQ(varnelIn(one, "7").status, 0);
    EXPECT_EQ(slurp(one / "survey_001_001_AALL.e57"), bytes);

    FILE *in = fopen((one / "survey_001_001_AALL.e57").c_str(), "rb");
    E57File file;
    std::string fault;
    ASSERT_TRUE(openE57(in, file, fault)) << fault;
    // EPSG 32633 is the code of this coordinate system.
    EXPECT_NE(file.coordinateMetadata.find("WGS 84 / UTM zone 33N"), std::string::npos);
    ASSERT_EQ(file.scans.size(), 2u);
    EXPECT_EQ(file.scans[1].name, "survey_002_001_A");
    EXPECT_NE(file.scans[0].guid, file.scans[1].guid);
    double angles[3];
    // The angles are worked out from the stored pose, hence the small tolerance; the translation
    // 481020 is a whole number that a double holds exactly.
    e57RollPitchYaw(file.scans[1].pose, angles);
    EXPECT_NEAR(angles[0], 1.5, 1e-9);
    EXPECT_NEAR(angles[1], -2, 1e-9);
    EXPECT_NEAR(angles[2], 123.4, 1e-9);
    EXPECT_EQ(file.scans[1].pose.tx, 481020);
    // Each scan's records exactly as its BOV file holds them.
    for (size_t s = 0; s < 2; ++s) {
        E57PointReader reader;
        startE57Points(file, s, reader);
        std::vector<E57Point> points, batch;
        bool done = false;
        while (!done) {
            ASSERT_TRUE(nextE57Points(reader, batch, done, fault)) << fault;
            points.insert(points.end(), batch.begin(), batch.end());
        }
        // The comparison is exact: a float widens to double without loss, and the pose must not
        // have been applied to the stored points.
        const std::vector<BovPoint> want = scanPoints(s == 0 ? 3000 : 2000, 7 + s);
        ASSERT_EQ(points.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(points[i].xyz[0] == want[i].x && points[i].xyz[1] == want[i].y &&
                        points[i].xyz[2] == want[i].z)
                << s << " " << i;
    }
    fclose(in);

    // web-e57 places the points where varnel's text export puts them.
    std::string why;
    const std::string text = webE57(one / "survey_001_001_AALL.e57", why);
    ASSERT_FALSE(text.empty()) << why;
    const std::vector<std::array<double, 3>> other = xyzLines(text);
    std::vector<std::array<double, 3>> exported = xyzLines(slurp(one / "survey_001_001_A_adj.txt"));
    const std::vector<std::array<double, 3>> second =
        xyzLines(slurp(one / "survey_002_001_A_adj.txt"));
    // web-e57 prints scan 1 and then scan 2, so the two text exports are joined in that order
    // before points are paired by index.
    exported.insert(exported.end(), second.begin(), second.end());
    ASSERT_EQ(other.size(), exported.size());
    double worst = 0;
    for (size_t i = 0; i < other.size(); ++i)
        for (int a = 0; a < 3; ++a)
            worst = std::max(worst, std::fabs(other[i][a] - exported[i][a]));
    // Six decimals put a coordinate off by up to 0.5e-6, so 2e-6 allows for rounding on both sides
    // and little else.
    EXPECT_LT(worst, 2e-6) << "the text export's six decimals";
}

// An E57 file that cannot be written is named on stderr, counted as a failed
// export file (status 3), and what stands under its name is left alone.
TEST_F(VarnelE57, AnE57FileThatCannotBeWrittenIsNamed) {
    makeSurvey(dir, "E57EXPORT 1\n");
    // A folder that is not empty can be neither opened as a file for writing nor replaced by
    // renaming a file over it.
    fs::create_directories(dir / "survey_001_001_AALL_adj.e57" / "inside");
    const ProgramRun r = varnelIn(dir, "4");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("survey_001_001_AALL_adj.e57"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "survey_001_001_AALL_adj.e57" / "inside"));
    EXPECT_FALSE(slurp(dir / "survey_002_001_A_adj.txt").empty()) << "the text export is whole";
}
