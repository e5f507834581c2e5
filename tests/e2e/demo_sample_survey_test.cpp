// The sample survey generator, run as the demo runs it: the same seed gives
// the same files, the files carry the names and formats the converters and
// varnel expect, and the truth describes the scans.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "pointfiles/text_points.h"
#include "report/tables.h"
#include "tests/support/run_program.h"
#include "tools/sample_survey/layout.h"

using namespace report;

using namespace pointfiles;

namespace {

// Radians in one degree: multiply by it before sin and cos, divide by it to turn the result of
// asin into degrees.
constexpr double kDeg = 3.141592653589793 / 180.0;

struct RawPoint {
    double x, y, z;
};

// Builds the value from the highest byte down, so the host's byte order does not matter: 01 02 00
// 00 gives 0x0201 = 513. The cast stops a byte above 127 from spreading its sign over the upper
// bits. The caller makes sure that four bytes remain at `at`.
uint32_t readLE32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The low word comes first in the file and the high word four bytes later. memcpy moves the bits
// into a double without breaking the aliasing rules.
double readLEDouble(const std::string &b, size_t at) {
    const uint64_t v = (static_cast<uint64_t>(readLE32(b, at + 4)) << 32) | readLE32(b, at);
    double d;
    memcpy(&d, &v, 8);
    return d;
}

float readLEFloat(const std::string &b, size_t at) {
    const uint32_t v = readLE32(b, at);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Reads a raw scan by its format's own definition; fails the test on a
// malformed file.
std::vector<RawPoint> readRawScan(const fs::path &path) {
    std::vector<RawPoint> points;
    const std::string bytes = slurp(path);
    const std::string ext = path.extension().string();
    if (ext == ".txt") {
        size_t start = 0;
        while (start < bytes.size()) {
            const size_t end = bytes.find('\n', start);
            const std::string line = bytes.substr(start, end - start);
            // For a last line without a newline `end` is npos: substr has then taken the rest, and
            // jumping to the size ends the loop.
            start = end == std::string::npos ? bytes.size() : end + 1;
            if (line.empty() || isCommentStart(line[0]))
                continue;
            double xyz[3];
            EXPECT_TRUE(parsePointLine(line.c_str(), xyz)) << path << ": " << line;
            points.push_back({xyz[0], xyz[1], xyz[2]});
        }
    } else if (ext == ".xyz") {
        // A record is 32 bytes: three doubles at 0, 8 and 16, then eight bytes that are passed
        // over. The loop bound leaves out an incomplete record at the end.
        EXPECT_EQ(bytes.size() % 32, 0u) << path;
        for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
            points.push_back({readLEDouble(bytes, at), readLEDouble(bytes, at + 8),
                              readLEDouble(bytes, at + 16)});
    } else if (ext == ".rxp") {
        // An eight-byte signature, then records of three 4-byte floats, 12 bytes each.
        EXPECT_EQ(bytes.substr(0, 8), "SCANSTRM") << path;
        EXPECT_EQ((bytes.size() - 8) % 12, 0u) << path;
        for (size_t at = 8; at + 12 <= bytes.size(); at += 12)
            points.push_back(
                {readLEFloat(bytes, at), readLEFloat(bytes, at + 4), readLEFloat(bytes, at + 8)});
    } else {
        ADD_FAILURE() << "not a raw scan: " << path;
    }
    return points;
}

// R = Rz(yaw)·Ry(pitch)·Rx(roll), degrees.
struct Pose {
    // The columns are the scanner's axes seen from the survey frame; the third, its vertical axis,
    // is what the antenna check uses.
    double m[3][3];
    double t[3];
};
// Writes the matrix product out in full. With roll and pitch 0 and yaw 90 the first column is (0,
// 1, 0): the scanner's x axis points along the survey's y axis.
Pose poseOf(double roll, double pitch, double yaw, double x, double y, double z) {
    const double cr = cos(roll * kDeg), sr = sin(roll * kDeg), cp = cos(pitch * kDeg),
                 sp = sin(pitch * kDeg);
    const double cy = cos(yaw * kDeg), sy = sin(yaw * kDeg);
    return {{{cy * cp, sp * sr * cy - sy * cr, sp * cr * cy + sy * sr},
             {sy * cp, sp * sr * sy + cy * cr, sp * cr * sy - sr * cy},
             {-sp, sr * cp, cp * cr}},
            {x, y, z}};
}
RawPoint apply(const Pose &p, const RawPoint &v) {
    return {p.m[0][0] * v.x + p.m[0][1] * v.y + p.m[0][2] * v.z + p.t[0],
            p.m[1][0] * v.x + p.m[1][1] * v.y + p.m[1][2] * v.z + p.t[1],
            p.m[2][0] * v.x + p.m[2][1] * v.y + p.m[2][2] * v.z + p.t[2]};
}

// Distance from a scene-frame point to the nearest surface of the scene,
// measured without casting rays.
double distanceToScene(const Scene &scene, const RawPoint &p) {
    // Measured straight up or down. On a slope this is more than the perpendicular distance, so
    // the ground never seems nearer than it is.
    double best = std::fabs(p.z - groundHeight(scene.ground, p.x, p.y));
    for (const Block &b : scene.blocks) {
        const double ex = p.x - b.cx, ey = p.y - b.cy;
        // Turns the offset from the block's centre back by the block's yaw, so that u runs along
        // its length and v across its width.
        const double u = b.cosYaw * ex + b.sinYaw * ey, v = -b.sinYaw * ex + b.cosYaw * ey;
        const double zc = 0.5 * (b.zTop + b.zBottom), hz = 0.5 * (b.zTop - b.zBottom);
        // Signed gaps to the pair of faces on each axis: negative between them, positive beyond.
        const double du = std::fabs(u) - b.halfLength, dv = std::fabs(v) - b.halfWidth,
                     dz = std::fabs(p.z - zc) - hz;
        // Outside, only positive gaps count: 3, 4 and -1 give 5. Inside, no gap is positive and
        // the nearest face decides: -2, -0.5 and -1 give 0.5.
        const double outside = std::hypot(std::max(du, 0.0), std::max(dv, 0.0), std::max(dz, 0.0));
        best = std::min(best, outside > 0.0 ? outside : -std::max({du, dv, dz}));
    }
    for (const Pole &pole : scene.poles) {
        // Only the round side counts as a pole's surface: dr is the gap to it, negative inside,
        // and dz is how far the point lies beyond either end, 0 between them. hypot drops the sign
        // of dr.
        const double dr = std::hypot(p.x - pole.x, p.y - pole.y) - pole.radius;
        const double dz = std::max({pole.zBottom - p.z, p.z - pole.zTop, 0.0});
        best = std::min(best, std::hypot(dr, dz));
    }
    return best;
}

struct SampleSurvey : ScratchTest {
    ProgramRun generate(const fs::path &folder, const std::vector<std::string> &options) {
        std::vector<std::string> args{folder.string()};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(SAMPLE_SURVEY_EXE, args, "", dir);
    }
};

// Bare names in a sorted set, so two folders compare equal whatever order the directory is read
// in.
std::set<std::string> filesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST_F(SampleSurvey, SameSeedGivesSameFilesOtherSeedOtherSurvey) {
    const std::vector<std::string> options{"--scans", "3", "--points", "3000", "--seed", "7"};
    ASSERT_EQ(generate(dir / "a", options).status, 0);
    ASSERT_EQ(generate(dir / "b", options).status, 0);
    ASSERT_EQ(generate(dir / "c", {"--scans", "3", "--points", "3000", "--seed", "8"}).status, 0);
    // The names must agree first, because the loop takes them from "a" and opens them in the other
    // folders.
    ASSERT_EQ(filesIn(dir / "a"), filesIn(dir / "b"));
    for (const std::string &name : filesIn(dir / "a")) {
        EXPECT_EQ(slurp(dir / "a" / name), slurp(dir / "b" / name)) << name;
        if (name != "ipcreg.txt") {
            EXPECT_NE(slurp(dir / "a" / name), slurp(dir / "c" / name)) << name;
        }
    }
}

TEST_F(SampleSurvey, FileNamesLeadTheConvertersToVarnelsScanNames) {
    ASSERT_EQ(generate(dir / "s", {"--scans", "4", "--points", "2000"}).status, 0);
    EXPECT_EQ(filesIn(dir / "s"),
              (std::set<std::string>{"survey.csv", "ipcreg.txt", "truth.csv",
                                     "survey_001_001_A.txt", "survey_002_001_A.xyz",
                                     "survey_003_001_A.rxp", "survey_004_001_A.txt"}));
    std::vector<DatabaseRow> rows;
    std::vector<TruthRow> truth;
    ASSERT_TRUE(readScanDatabase((dir / "s" / "survey.csv").string(), rows));
    ASSERT_TRUE(readTruthTable((dir / "s" / "truth.csv").string(), truth));
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(truth.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        char varnelName[64]; // the database name less ".csv", ids padded as ZEROPAD 1 pads them
        snprintf(varnelName, sizeof varnelName, "survey_%03i_%03i_%s.bov", rows[i].PID,
                 rows[i].BSID, rows[i].LID.c_str());
        const std::string raw = truth[i].file;
        const std::string ext = raw.substr(raw.size() - 3);
        // tarvik replaces its last three characters; quendle drops four and adds ".bov".
        const std::string converted = ext == "xyz" ? raw.substr(0, raw.size() - 4) + ".bov"
                                                   : raw.substr(0, raw.size() - 3) + "bov";
        EXPECT_TRUE(ext == "txt" || ext == "rxp" || ext == "xyz") << raw;
        EXPECT_EQ(converted, varnelName);
        EXPECT_EQ(truth[i].PID, rows[i].PID);
    }
    const std::string settings = slurp(dir / "s" / "ipcreg.txt");
    // The leading newline ties each key to the start of a line, so the same word inside a longer
    // key or a sentence does not count. Where the value matters, it is part of the search together
    // with its line end.
    for (const char *key :
         {"\nGPSMAXDIST ", "\nZEROPAD 1\n", "\ndCX ", "\nNUMPPC ", "\nMAXDISTFINAL ",
          "\nREGMODE 1\n", "\nMAXITER ", "\nMINNUMPTS ", "\nRMSTHRESH "})
        EXPECT_NE(settings.find(key), std::string::npos) << key;
}

TEST_F(SampleSurvey, ScansAreScannerFrameReturnsLyingOnTheSceneAtTheirTruePose) {
    SurveyOptions options;
    // These must match the command line below: the plan is worked out a second time here, and the
    // scans can only be held against it if it describes the same survey.
    options.scans = 3;
    options.pointsPerScan = 20000;
    options.seed = 3;
    ASSERT_EQ(generate(dir / "s", {"--scans", "3", "--points", "20000", "--seed", "3"}).status, 0);
    const SurveyPlan plan = planSurvey(options);
    std::vector<TruthRow> truth;
    ASSERT_TRUE(readTruthTable((dir / "s" / "truth.csv").string(), truth));
    ASSERT_EQ(truth.size(), 3u);
    const double c = cos(plan.siteRotation * kDeg), s = sin(plan.siteRotation * kDeg);
    for (const TruthRow &t : truth) {
        const std::vector<RawPoint> points = readRawScan(dir / "s" / t.file);
        ASSERT_EQ(static_cast<long long>(points.size()), t.points) << t.file;
        EXPECT_NEAR(static_cast<double>(points.size()), 20000.0, 2000.0) << t.file;
        const Pose truePose = poseOf(t.Roll, t.Pitch, t.Yaw, t.X, t.Y, t.Z);
        // The truth table keeps the true pose and the errors apart; adding them gives back the
        // pose that the database states.
        const Pose databasePose =
            poseOf(t.Roll, t.Pitch, t.Yaw + t.yawError, t.X, t.Y, t.Z + t.heightError);
        size_t onScene = 0, onSceneAsInDatabase = 0;
        for (const RawPoint &p : points) {
            const double range = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const double elevation = std::asin(p.z / range) / kDeg;
            // ASSERT, not EXPECT: the first bad point ends the test instead of thousands of them
            // each adding a message.
            ASSERT_TRUE(range > 0.98 && range < 60.02) << t.file << ": range " << range;
            ASSERT_TRUE(elevation > -45.1 && elevation < 60.1)
                << t.file << ": elevation " << elevation;
            for (const Pose *pose : {&truePose, &databasePose}) {
                const RawPoint w = apply(*pose, p);
                const double ex = w.x - plan.siteEasting, ey = w.y - plan.siteNorthing;
                // Undoes the site's placement to get scene coordinates: the shift is taken off
                // first, then the site rotation is reversed.
                const RawPoint local{c * ex + s * ey, -s * ex + c * ey, w.z - plan.siteHeight};
                const bool near =
                    distanceToScene(plan.scene, local) < 0.01; // over 3 noise deviations
                (pose == &truePose ? onScene : onSceneAsInDatabase) += near;
            }
        }
        EXPECT_GT(onScene, points.size() * 99 / 100) << t.file;
        // Shows that the check can tell the two poses apart: a yaw error of 0.05 degrees moves a
        // point 30 m away by 26 mm, well over the limit of 0.01. Some points still fit, as a turn
        // slides level ground along itself and a height error does the same to upright walls.
        EXPECT_LT(onSceneAsInDatabase, points.size() * 80 / 100) << t.file;
    }
}

TEST_F(SampleSurvey, DatabasePlacesEachScanOnItsTruePositionWithItsStatedErrors) {
    ASSERT_EQ(generate(dir / "s", {"--scans", "5", "--points", "1000", "--seed", "11"}).status, 0);
    std::vector<DatabaseRow> rows;
    std::vector<TruthRow> truth;
    ASSERT_TRUE(readScanDatabase((dir / "s" / "survey.csv").string(), rows));
    ASSERT_TRUE(readTruthTable((dir / "s" / "truth.csv").string(), truth));
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(truth.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const DatabaseRow &r = rows[i];
        const TruthRow &t = truth[i];
        EXPECT_EQ(r.GPSCORR, 2);
        EXPECT_EQ(r.Roll, t.Roll);
        EXPECT_EQ(r.Pitch, t.Pitch);
        // Wrapped because the error can carry a yaw across north: 0.1 - 359.9 = -359.8 has to
        // count as 0.2.
        EXPECT_NEAR(wrapDegrees(r.Yaw - t.Yaw), t.yawError, 2e-6);
        EXPECT_TRUE(std::fabs(t.yawError) >= 0.05 && std::fabs(t.yawError) <= 0.3) << t.yawError;
        EXPECT_TRUE(std::fabs(t.heightError) >= 0.01 && std::fabs(t.heightError) <= 0.05)
            << t.heightError;
        // Placement: the antenna stands GH along the scanner's own vertical axis.
        const Pose p = poseOf(r.Roll, r.Pitch, r.Yaw, r.GX, r.GY, r.GZ);
        // For a level scanner the third column is (0, 0, 1), and the antenna shares the scanner's
        // X and Y; a tilt shifts them by GH times the column. X and Y have to meet the truth,
        // while the height keeps its stated error.
        EXPECT_NEAR(r.GX - r.GH * p.m[0][2], t.X, 1e-5);
        EXPECT_NEAR(r.GY - r.GH * p.m[1][2], t.Y, 1e-5);
        EXPECT_NEAR(r.GZ - r.GH * p.m[2][2] - t.Z, t.heightError, 1e-5);
        EXPECT_NEAR(t.X, 480500.0, 1000.0);
        EXPECT_NEAR(t.Y, 5000500.0, 1000.0);
        // For the last of five scans the index is (4 + 1) % 5 = 0, so the leg back to the first is
        // measured too.
        const TruthRow &next = truth[(i + 1) % truth.size()]; // the loop closes
        const double spacing = std::hypot(next.X - t.X, next.Y - t.Y);
        EXPECT_TRUE(spacing >= 20.0 && spacing <= 35.0)
            << t.PID << "-" << next.PID << ": " << spacing;
    }
}

TEST_F(SampleSurvey, RefusesBadArgumentsAndReportsFilesItCannotWrite) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    // Two obstacles: a file where the survey folder should go, and a directory that holds the name
    // of the first scan file. The second leaves the folder usable and fails only when the scan is
    // written.
    spit(dir / "plain-file", "x");
    fs::create_directories(dir / "blocked" / "survey_001_001_A.txt");
    // Status 2 stands for a refused command line, 1 for a failure to create or write. A seed of -1
    // is refused although it is whole, and so is a second folder name.
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"s", "--points", "10"}, 2, "--points needs a whole number"},
        {{"s", "--scans", "0"}, 2, "--scans needs a whole number"},
        {{"s", "--seed", "-1"}, 2, "--seed needs a whole number"},
        {{"s", "--scans"}, 2, "--scans needs a whole number"},
        {{"s", "--colour", "red"}, 2, "usage:"},
        {{"s", "t"}, 2, "usage:"},
        {{"plain-file"}, 1, "cannot create the folder plain-file"},
        {{"blocked", "--points", "1000"}, 1, "cannot write blocked/survey_001_001_A.txt"},
    };
    for (const Case &c : cases) {
        const ProgramRun run = runProgram(SAMPLE_SURVEY_EXE, c.args, "", dir);
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        EXPECT_EQ(run.status, c.status) << joined;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << joined << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "s")) << "a refused command line writes nothing";
}

} // namespace
