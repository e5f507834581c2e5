// tarvik on E57 files: projects of our writer (each also read by web-e57, an
// E57 reader we did not write), the four files other programs wrote, damaged
// files that write nothing, and a project of three scans that becomes a
// survey with --database and registers with varnel.
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/attributes.h"
#include "pointfiles/bov.h"
#include "pointfiles/e57.h"
#include "pointfiles/e57_write.h"
#include "tests/e2e/tarvik_run.h"
#include "tests/varnel/registration/plane_scene.h"

using namespace pointfiles;

namespace {

// The shared data's folder: SURVEY_REALDATA in the environment, else the build's.
fs::path realData() {
    const char *env = getenv("SURVEY_REALDATA");
    return env && *env ? fs::path(env) : fs::path(SURVEY_REALDATA);
}

std::vector<BovPoint> bovOf(const fs::path &path) {
    const std::string bytes = slurp(path);
    std::vector<BovPoint> points(bytes.size() / sizeof(BovPoint));
    if (!points.empty())
        memcpy(points.data(), bytes.data(), points.size() * sizeof(BovPoint));
    return points;
}

std::set<std::string> filesIn(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// web-e57 on `file`: its XYZ lines, or why it could not be had ("" and the
// reason in `why`).
std::string webE57(const fs::path &file, std::string &why) {
    const fs::path modules = SURVEY_READERS_DIR;
    if (!fs::exists(modules / "node_modules" / "web-e57")) {
        why = "web-e57 is not installed: run scripts/test, or . scripts/lib.sh; need_npm_readers";
        return "";
    }
    fs::copy_file(fs::path(SURVEY_SOURCE_DIR) / "tests/readers/read_e57.mjs",
                  modules / "read_e57.mjs", fs::copy_options::overwrite_existing);
    const ProgramRun r = runProgram("/usr/bin/env",
                                    {"node", "--no-warnings", "--experimental-wasm-modules",
                                     (modules / "read_e57.mjs").string(), fs::absolute(file)},
                                    "", file.parent_path());
    if (r.status != 0) {
        why = "web-e57 failed: " + r.err;
        return "";
    }
    return r.out;
}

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

// The colour columns web-e57 prints after x y z, a line each; none for a
// line without them.
std::vector<std::array<int, 3>> colourLines(const std::string &text) {
    std::vector<std::array<int, 3>> colours;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        double xyz[3];
        std::array<int, 3> c;
        if (sscanf(line.c_str(), "%lf %lf %lf %d %d %d", &xyz[0], &xyz[1], &xyz[2], &c[0], &c[1],
                   &c[2]) == 6)
            colours.push_back(c);
    }
    return colours;
}

E57WriteScan scanOf(const std::string &name, std::vector<double> xyz, double scale = 0) {
    E57WriteScan s;
    s.name = name;
    s.guid = e57GuidOf(name);
    s.xyz = std::move(xyz);
    s.scale = scale;
    return s;
}

std::vector<double> grid(int n, double step, double z0) {
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            xyz.push_back(i * step - 3);
            xyz.push_back(j * step + 1);
            xyz.push_back(z0 + 0.01 * (i - j));
        }
    return xyz;
}

// `p` moved by `pose`.
std::array<double, 3> placed(const E57Pose &pose, const double *p) {
    const double w = pose.w, x = pose.x, y = pose.y, z = pose.z;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const double t[3] = {pose.tx, pose.ty, pose.tz};
    std::array<double, 3> out;
    for (int a = 0; a < 3; ++a)
        out[a] = r[a][0] * p[0] + r[a][1] * p[1] + r[a][2] * p[2] + t[a];
    return out;
}

struct TarvikE57 : ScratchTest {};

} // namespace

// Each feature in a project of its own: tarvik's BOV files hold the points
// placed by their poses (less the BOH offset), and web-e57 reads the same
// points from the same file.
TEST_F(TarvikE57, ProjectsOfEveryFeatureConvertAndAnotherReaderAgrees) {
    struct Case {
        const char *what;
        std::vector<E57WriteScan> scans;
        double tolerance; // of the stored coordinates against the written ones
    };
    std::vector<Case> cases;
    cases.push_back({"one scan of doubles", {scanOf("one", grid(10, 0.5, 1))}, 0});
    {
        E57WriteScan s = scanOf("floats", grid(30, 0.25, 2));
        s.singlePrecision = true;
        cases.push_back({"single-precision floats", {s}, 1e-6});
    }
    cases.push_back(
        {"scaled integers of odd widths", {scanOf("mm", grid(120, 0.037, 1), 0.001)}, 5.000001e-4});
    {
        E57WriteScan a = scanOf("Station 1", grid(20, 0.3, 0), 0.0005);
        E57WriteScan b = scanOf("Station 2", grid(25, 0.2, 0.5));
        E57WriteScan c = scanOf("Station 3", grid(5, 1, -1), 0.01);
        b.pose = E57Pose{cos(0.4), 0, 0, sin(0.4), 12.5, -3, 0.25};
        const double h = sqrt(0.5);
        c.pose = E57Pose{h, h * 0.1, 0, h * sqrt(0.99), 480000, 5000000, 100}; // needs a BOH offset
        cases.push_back({"three scans with poses", {a, b, c}, 5.000001e-3});
    }
    {
        E57WriteScan s = scanOf("sph", {}, 0);
        for (int i = 0; i < 50; ++i) {
            s.xyz.push_back(5 + 0.1 * i);
            s.xyz.push_back(0.1 * i);
            s.xyz.push_back(0.02 * i - 0.5);
        }
        s.spherical = true;
        cases.push_back({"spherical coordinates", {s}, 1e-12});
    }
    {
        E57WriteScan s = scanOf("states", grid(4, 1, 0));
        s.invalidState = {0, 1, 0, 2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 1};
        s.intensity.assign(16, 0.5f);
        s.rgb.assign(48, 128);
        cases.push_back({"invalid states, intensity and colour", {s}, 0});
    }
    int index = 0;
    for (const Case &c : cases) {
        const fs::path folder = dir / std::to_string(++index);
        fs::create_directories(folder);
        spit(folder / "project.e57", e57FileBytes(c.scans, e57GuidOf(c.what), ""));
        const ProgramRun run = runProgram(TARVIK_EXE, {"--no-filter", "project.e57"}, "", folder);
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.out << run.err;
        std::vector<std::array<double, 3>> expected;
        for (size_t s = 0; s < c.scans.size(); ++s) {
            const E57WriteScan &scan = c.scans[s];
            std::string name = scan.name;
            for (char &ch : name)
                if (ch == ' ')
                    ch = '_';
            const std::string bov = "project_" + std::to_string(s + 1) + "_" + name + ".bov";
            EXPECT_NE(run.out.find("Scan " + std::to_string(s + 1) + " (" + scan.name +
                                   ") of project.e57 into " + bov + "\n"),
                      std::string::npos)
                << run.out;
            std::array<double, 3> offset{0, 0, 0};
            if (fs::exists(folder / (bov.substr(0, bov.size() - 1) + "h")))
                offset = readBoh(folder / (bov.substr(0, bov.size() - 1) + "h"));
            const std::vector<BovPoint> got = bovOf(folder / bov);
            std::vector<std::array<double, 3>> want;
            for (size_t i = 0; i < scan.xyz.size() / 3; ++i) {
                if (!scan.invalidState.empty() && scan.invalidState[i] != 0)
                    continue;
                double p[3] = {scan.xyz[3 * i], scan.xyz[3 * i + 1], scan.xyz[3 * i + 2]};
                if (scan.spherical) {
                    const double r = p[0], az = p[1], el = p[2];
                    p[0] = r * cos(el) * cos(az);
                    p[1] = r * cos(el) * sin(az);
                    p[2] = r * sin(el);
                }
                want.push_back(placed(scan.pose, p));
            }
            ASSERT_EQ(got.size(), want.size()) << c.what << " " << bov;
            double worst = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double g[3] = {got[i].x + offset[0], got[i].y + offset[1],
                                     got[i].z + offset[2]};
                for (int a = 0; a < 3; ++a) // float records of offset-reduced values
                    worst = std::max(worst, std::fabs(g[a] - want[i][a]) -
                                                4e-7 * std::fabs(want[i][a] - offset[a]));
            }
            EXPECT_LE(worst, c.tolerance + 1e-9) << c.what << " " << bov;
            expected.insert(expected.end(), want.begin(), want.end());
        }
        std::string why;
        const std::string text = webE57(folder / "project.e57", why);
        if (text.empty()) {
            ADD_FAILURE() << c.what << ": " << why;
            continue;
        }
        const std::vector<std::array<double, 3>> other = xyzLines(text);
        ASSERT_EQ(other.size(), expected.size()) << c.what;
        double worst = 0;
        for (size_t i = 0; i < other.size(); ++i)
            for (int a = 0; a < 3; ++a)
                worst = std::max(worst, std::fabs(other[i][a] - expected[i][a]));
        EXPECT_LE(worst, c.tolerance + 1e-6) << c.what;
    }
}

// The four files other programs wrote: the cube converts whole; the file of
// no point, the one of a bad checksum and the one of no scan write nothing
// and say why.
TEST_F(TarvikE57, TheSharedFilesOfOtherPrograms) {
    const fs::path shared = realData() / "e57";
    if (!fs::exists(shared / "ColouredCubeFloat.e57"))
        GTEST_SKIP() << "the shared E57 files are missing: " << shared;
    for (const char *name : {"ColouredCubeFloat", "ZeroPoints", "bad-crc", "empty"})
        fs::create_symlink(shared / (std::string(name) + ".e57"),
                           dir / (std::string(name) + ".e57"));
    const ProgramRun cube =
        runProgram(TARVIK_EXE, {"--no-filter", "ColouredCubeFloat.e57"}, "", dir);
    EXPECT_EQ(cube.status, 0) << cube.err;
    EXPECT_NE(cube.out.find("Scan 1 of ColouredCubeFloat.e57 into ColouredCubeFloat_1.bov\n"
                            "Completed converting 7680 of 7680 points in file "
                            "ColouredCubeFloat.e57\n"),
              std::string::npos)
        << cube.out;
    const std::vector<BovPoint> points = bovOf(dir / "ColouredCubeFloat_1.bov");
    ASSERT_EQ(points.size(), 7680u);
    for (const BovPoint &p : points) // a cube of side 1 about the origin
        EXPECT_TRUE(std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f);
    // web-e57 reads the same points from the same file, in the same order.
    std::string why;
    const std::string text = webE57(dir / "ColouredCubeFloat.e57", why);
    const std::vector<std::array<double, 3>> other = xyzLines(text);
    EXPECT_EQ(other.size(), points.size()) << why;
    for (size_t i = 0; i < std::min(other.size(), points.size()); ++i)
        ASSERT_TRUE(static_cast<float>(other[i][0]) == points[i].x &&
                    static_cast<float>(other[i][1]) == points[i].y &&
                    static_cast<float>(other[i][2]) == points[i].z)
            << "point " << i;
    // And the same colours as the attribute file holds, 0 to 255 there.
    const pointfiles::ScanAttributes attributes =
        pointfiles::readScanAttributes((dir / "ColouredCubeFloat_1.bov").string(), points.size());
    ASSERT_EQ(attributes.status, pointfiles::AttributeStatus::Done);
    EXPECT_TRUE(attributes.fields & pointfiles::kAttributeColour);
    const std::vector<std::array<int, 3>> colours = colourLines(text);
    EXPECT_EQ(colours.size(), points.size()) << why;
    for (size_t i = 0; i < std::min(colours.size(), attributes.records.size()); ++i) {
        const pointfiles::PointAttributes &a = attributes.records[i];
        ASSERT_TRUE(a.red == colours[i][0] * 257 && a.green == colours[i][1] * 257 &&
                    a.blue == colours[i][2] * 257)
            << "point " << i << ": " << a.red << " " << a.green << " " << a.blue;
    }
    const struct {
        const char *file, *err;
    } refused[] = {
        {"ZeroPoints.e57",
         "Cannot convert ZeroPoints.e57: it holds no point; nothing was written\n"},
        {"bad-crc.e57", "Cannot convert E57 file bad-crc.e57: page 0 (bytes 0 to 1023) fails its "
                        "CRC-32C checksum. Nothing was written.\n"},
        {"empty.e57", "Cannot convert E57 file empty.e57: it holds no scan (its data3D is empty). "
                      "Nothing was written.\n"},
    };
    for (const auto &r : refused) {
        const ProgramRun run = runProgram(TARVIK_EXE, {"--no-filter", r.file}, "", dir);
        EXPECT_EQ(run.status, 1) << r.file;
        EXPECT_EQ(run.err, r.err);
    }
    EXPECT_EQ(filesIn(dir),
              (std::set<std::string>{"ColouredCubeFloat.e57", "ColouredCubeFloat_1.boa",
                                     "ColouredCubeFloat_1.bov", "ZeroPoints.e57", "bad-crc.e57",
                                     "empty.e57"}));
}

// A damage in the last scan's data refuses the whole project: no scan's BOV
// file is written, not even the first's.
TEST_F(TarvikE57, ADamagedProjectWritesNoScan) {
    std::string bytes =
        e57FileBytes({scanOf("a", grid(40, 0.1, 0)), scanOf("b", grid(40, 0.1, 1))}, "{f}", "");
    bytes[bytes.size() / 2] ^= 1; // in the second scan's packets
    spit(dir / "project.e57", bytes);
    const ProgramRun run = runProgram(TARVIK_EXE, {"--no-filter", "project.e57"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Cannot convert E57 file project.e57: page "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("fails its CRC-32C checksum. Nothing was written.\n"),
              std::string::npos);
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"project.e57"});
}

// Three scans of one scene, each in its own frame with its pose, the third
// turned 0.1 degrees off: tarvik --database writes the BOV files varnel looks
// for and the survey's database, and varnel's run mode 1 registers it.
TEST_F(TarvikE57, AProjectBecomesASurveyThatVarnelRegisters) {
    const double kDegree = M_PI / 180;
    const struct {
        double x, y, heading, yawError; // heading: the scanner's yaw in degrees
    } stations[] = {{-3, 0, 30, 0}, {3, 1, -45, 0}, {0, -4, 120, 0.1 * kDegree}};
    std::vector<E57WriteScan> scans;
    for (int i = 0; i < 3; ++i) {
        const std::vector<BovPoint> raw = sampleScene(PlaneScene{}, stations[i].x, stations[i].y,
                                                      1.6, stations[i].yawError, 20000, 30 + i);
        E57WriteScan s = scanOf("Station " + std::to_string(i + 1), {}, 0.0001);
        // Each scan in its own frame: the scene as a scanner turned by its heading sees it.
        const double h = stations[i].heading * kDegree;
        for (const BovPoint &p : raw)
            s.xyz.insert(s.xyz.end(),
                         {cos(h) * p.x + sin(h) * p.y, -sin(h) * p.x + cos(h) * p.y, p.z});
        s.pose = E57Pose{
            cos(h / 2), 0, 0, sin(h / 2), 512000 + stations[i].x, 5400000 + stations[i].y, 101.6};
        scans.push_back(s);
    }
    spit(dir / "project.e57", e57FileBytes(scans, e57GuidOf("project"), ""));
    const ProgramRun run =
        runProgram(TARVIK_EXE, {"--database", "survey.csv", "project.e57"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Scan 2 (Station 2) of project.e57 into survey_002_001_A.bov\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Scan database survey.csv written: 3 scans placed by their E57 poses\n"),
              std::string::npos);
    // The rows of a database: X to Yaw, GX to GZ, and the text from GH on.
    const auto rowsOf = [](const std::string &text) {
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID");
        std::vector<std::vector<double>> rows;
        while (std::getline(in, line)) {
            std::vector<double> v(14);
            EXPECT_EQ(sscanf(line.c_str(),
                             "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0],
                             &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                             &v[11], &v[12], &v[13]),
                      14)
                << line;
            rows.push_back(v);
        }
        return rows;
    };
    const std::string database = slurp(dir / "survey.csv");
    const std::vector<std::vector<double>> rows = rowsOf(database);
    ASSERT_EQ(rows.size(), 3u) << database;
    for (int i = 0; i < 3; ++i) {
        const std::vector<double> want = {512000 + stations[i].x,
                                          5400000 + stations[i].y,
                                          101.6,
                                          0,
                                          0,
                                          stations[i].heading,
                                          512000 + stations[i].x,
                                          5400000 + stations[i].y,
                                          101.6,
                                          0,
                                          0.02,
                                          0.02,
                                          0.02,
                                          0};
        for (size_t c = 0; c < want.size(); ++c)
            EXPECT_NEAR(rows[i][c], want[c], 1e-6) << "row " << i << " column " << c;
    }
    EXPECT_NE(database.find(",0,3,1,A\n"), std::string::npos) << "PID 3, BSID 1, LID A";
    // The points stay in each scanner's frame: no offset, small coordinates.
    EXPECT_FALSE(fs::exists(dir / "survey_001_001_A.boh"));
    EXPECT_EQ(bovOf(dir / "survey_003_001_A.bov").size(), 20000u);
    spit(dir / "ipcreg.txt", "MAXITER 30\nMINNUMPTS 100\n");
    fs::create_symlink(VARNEL_EXE, dir / "varnel");
    const ProgramRun reg = runProgram((dir / "varnel").string(), {"--mode", "1", "survey.csv"}, "",
                                      dir, (dir / "varnel").string());
    ASSERT_EQ(reg.status, 0) << reg.out << reg.err;
    EXPECT_NE(reg.out.find("REGISTRATION OF SCANS COMPLETE\n"), std::string::npos);
    // The updated database turns the third scan back by its error.
    const std::vector<std::vector<double>> updated = rowsOf(slurp(dir / "survey_updated.csv"));
    ASSERT_EQ(updated.size(), 3u);
    double change[3];
    for (int i = 0; i < 3; ++i)
        change[i] = updated[i][5] - stations[i].heading;
    EXPECT_NEAR(change[2] - (change[0] + change[1]) / 2, -0.1, 0.03)
        << change[0] << " " << change[1] << " " << change[2];
}

namespace {

// The payload of a file's pages, and pages with fresh checksums from a
// payload: damages that keep every checksum right.
std::string payloadOf(const std::string &file) {
    std::string payload;
    for (size_t at = 0; at + kE57PageSize <= file.size(); at += kE57PageSize)
        payload.append(file, at, kE57PagePayload);
    return payload;
}
std::string pagesOf(const std::string &payload) {
    std::string file;
    for (size_t at = 0; at < payload.size(); at += kE57PagePayload) {
        file.append(payload, at, kE57PagePayload);
        const uint32_t crc = crc32c(payload.data() + at, kE57PagePayload);
        for (int s = 24; s >= 0; s -= 8)
            file.push_back(static_cast<char>((crc >> s) & 0xFF));
    }
    return file;
}
std::string edited(const std::string &file, const std::string &from, const std::string &to) {
    std::string payload = payloadOf(file);
    const size_t at = payload.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        payload.replace(at, from.size(), to);
    return pagesOf(payload);
}

} // namespace

// Damaged projects of our writer: tarvik refuses each naming what is wrong
// and writes nothing; web-e57 refuses the same files (the damages it cannot
// see, a record count or a prototype that lies about the packets, it reads
// without complaint, and the table says so).
TEST_F(TarvikE57, DamagedProjectsAreRefusedAndWriteNothing) {
    const std::string good = e57FileBytes(
        {scanOf("a", grid(30, 0.1, 0)), scanOf("b", grid(300, 0.01, 0), 0.001)}, "{f}", "");
    std::string flipped = good;
    flipped[good.size() / 3] ^= 4;
    std::string sectionBeyond = payloadOf(good), streams = payloadOf(good);
    for (int i = 0; i < 8; ++i)
        sectionBeyond[48 + 8 + i] = static_cast<char>(0x7F);
    streams[48 + 32 + 4] = 2; // the first data packet's bytestream count
    const struct {
        const char *what;
        std::string bytes;
        const char *fault;
        bool webRefuses;
    } cases[] = {
        {"a flipped bit", flipped, "fails its CRC-32C checksum", true},
        {"a page short", good.substr(0, good.size() - 1024), "its header gives a length of", true},
        {"a section beyond the file", pagesOf(sectionBeyond), "scan 1: its points section's length",
         true},
        {"a prototype its packets do not match", pagesOf(streams),
         "scan 1: its data packets carry 2 bytestreams where its prototype has 3 fields", true},
        {"a record count larger than the data",
         edited(good, "recordCount=\"90000\"", "recordCount=\"99999\""),
         "scan 2: its recordCount says 99999 records where its data holds 90000", true},
    };
    int index = 0;
    for (const auto &c : cases) {
        const fs::path folder = dir / std::to_string(++index);
        fs::create_directories(folder);
        spit(folder / "project.e57", c.bytes);
        const ProgramRun run = runProgram(TARVIK_EXE, {"--no-filter", "project.e57"}, "", folder);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find("Cannot convert E57 file project.e57: "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(filesIn(folder), std::set<std::string>{"project.e57"}) << c.what;
        std::string why;
        const std::string text = webE57(folder / "project.e57", why);
        EXPECT_EQ(text.empty(), c.webRefuses) << c.what << ": " << why;
    }
}

// The range filter measures from the scanner whether the points are moved by
// the pose or, with --keep-frame, stay in the scan's frame.
TEST_F(TarvikE57, TheRangeIsMeasuredFromTheScannerInEitherFrame) {
    E57WriteScan s = scanOf("far", {});
    for (int i = 1; i <= 10; ++i)
        s.xyz.insert(s.xyz.end(), {0.0, static_cast<double>(i), 0.0});
    s.pose = E57Pose{sqrt(0.5), 0, 0, sqrt(0.5), 5000, 0, 0}; // 90 degrees about z, 5 km east
    for (bool keep : {false, true}) {
        const fs::path folder = dir / (keep ? "kept" : "moved");
        fs::create_directories(folder);
        spit(folder / "project.e57", e57FileBytes({s}, "{f}", ""));
        std::vector<std::string> args = {"--range", "0", "5", "project.e57"};
        if (keep)
            args.insert(args.begin(), "--keep-frame");
        const ProgramRun run = runProgram(TARVIK_EXE, args, "", folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<BovPoint> got = bovOf(folder / "project_1_far.bov");
        ASSERT_EQ(got.size(), 5u) << keep;
        std::array<double, 3> offset{0, 0, 0};
        if (fs::exists(folder / "project_1_far.boh"))
            offset = readBoh(folder / "project_1_far.boh");
        EXPECT_EQ(fs::exists(folder / "project_1_far.boh"), !keep);
        for (size_t i = 0; i < got.size(); ++i) {
            const double x = got[i].x + offset[0], y = got[i].y + offset[1];
            EXPECT_NEAR(x, keep ? 0 : 5000 - (i + 1.0), 1e-5) << keep << " " << i;
            EXPECT_NEAR(y, keep ? i + 1.0 : 0, 1e-5) << keep << " " << i;
        }
    }
}
