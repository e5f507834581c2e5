/*
 * Checks how two point files become two sorted clouds on one common cube grid, ready for
 * registration. The fixture writes the files to a scratch folder, takes the poses from the run
 * state and calls the BOV or the text preparation. Both fill a workspace with moved points, grids
 * and counts, and the BOV path also keeps the raw records in the same order. A point outside the
 * grid gets the cube number one past the last cube and so sorts to the end, where the count may
 * leave it out. The tests read the workspace directly after each preparation.
 */
#include "varnel/geometry/pair.h"

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include "pointfiles/content_hash.h"
#include "tests/support/run_program.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/run_state.h"

using namespace pointfiles;
using namespace varnel;

namespace {

// Scans' BOV files, or two text point files as run mode 8 hands them over.
enum class PairFileKind { Bov, Text };

// The workspace lives as long as one test, so a second preparation within a test meets what the
// first one left in it; FailedPairKeepsTheLastGrids relies on that.
struct PairPrep : ScratchTest {
    RunState run;
    PairWorkspace ws;

    // Both scans start unturned at the origin, so file coordinates equal moved coordinates unless
    // a test sets a pose before it prepares the pair. The PIDs 11 and 22 turn up in the expected
    // console lines.
    void SetUp() override {
        ScratchTest::SetUp();
        run.scans.resize(2);
        for (ScanRecord &s : run.scans) {
            s.position = Vec3{0, 0, 0};
            s.Roll = s.Pitch = s.Yaw = 0;
        }
        run.scans[0].PID = 11;
        run.scans[1].PID = 22;
    }

    // An empty list skips the writer and leaves a file of zero bytes, which the failure tests use
    // as a readable file without points. Writing to a name again replaces the file. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    std::string bov(const char *name, const std::vector<BovPoint> &points) {
        const std::string path = (dir / name).string();
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_TRUE(f && (points.empty() || writeBovRecords(f, points.data(), points.size())));
        if (f)
            fclose(f);
        return path;
    }

    // Gives 1 for a pair that is ready and 0 for one that is not. The text path reports two
    // things, an outcome and `ready`; the outcome has to be ok in either case. The BOV path takes
    // its file names from the scans, so they are stored there first.
    uint32_t prepare(const std::string &a, const std::string &b,
                     PairFileKind kind = PairFileKind::Bov) {
        if (kind == PairFileKind::Text) {
            bool ready = false;
            EXPECT_TRUE(prepareTextPair(run.settings, ws, a.c_str(), b.c_str(), ready).ok());
            return ready ? 1 : 0;
        }
        run.scans[0].bovFileName = a;
        run.scans[1].bovFileName = b;
        ConsoleText console;
        const bool ready = prepareScanPair(run.settings, run.scans, ws, 0, 1, console);
        printConsoleText(console); // the lines as the pair driver prints them
        return ready ? 1 : 0;
    }
};

// B spans x 0..4, y and z 0..1; A lies at y = z = 0.5 with three points in
// the overlap and two beyond x = 4. The grid is 4 × 1 × 1 cubes.
const std::vector<BovPoint> kFiveA = {{0.5f, 0.5f, 0.5f, 0},
                                      {6.0f, 0.5f, 0.5f, 0},
                                      {1.5f, 0.5f, 0.5f, 0},
                                      {7.0f, 0.5f, 0.5f, 0},
                                      {2.5f, 0.5f, 0.5f, 0}};
// The corner (4, 1, 1) lies on the upper faces of the grid and counts as outside, so B keeps two
// of its three points after trimming.
const std::vector<BovPoint> kThreeB = {{0, 0, 0, 0}, {4.0f, 1.0f, 1.0f, 0}, {0.5f, 0.5f, 0.5f, 0}};

TEST_F(PairPrep, BovPairIsGriddedSortedAndTrimmed) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare(bov("a.bov", kFiveA), bov("b.bov", kThreeB)), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing data for registration.... \n"
                                                      "Assigned 5 Points from scan 11 to 4 Cubes\n"
                                                      "Assigned 3 Points from scan 22 to 4 Cubes\n"
                                                      "Sorting Data\n");
    EXPECT_EQ(ws.gridA.cubeCount, 4u);
    // Equal grids make a cube number mean the same place in both clouds, so points of A and B can
    // be matched by number.
    EXPECT_EQ(memcmp(&ws.gridA, &ws.gridB, sizeof ws.gridA), 0) << "identical grids";
    // Of two outside points only the last falls out of the counted range.
    EXPECT_EQ(ws.countA, 4u);
    // Valid cubes are 0 to 3, so 4, the cube count, marks a point outside. The two outside points,
    // at x 6 and 7, tie and stay in file order.
    const uint32_t cubesA[] = {0, 1, 2, 4, 4};
    const float xA[] = {0.5f, 1.5f, 2.5f, 6.0f, 7.0f};
    ASSERT_EQ(ws.pointsA.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ws.pointsA[i].cube, cubesA[i]) << i;
        // The raw record's slot receives the cube number too, so both arrays can be walked with
        // one index.
        EXPECT_EQ(ws.rawA[i].slot, cubesA[i]) << i;
        EXPECT_EQ(ws.rawA[i].x, xA[i]) << i;
    }
    // B: (0,0,0) and (0.5,0.5,0.5) share cube 0 in file order; (4,1,1) is outside.
    EXPECT_EQ(ws.countB, 2u);
    EXPECT_EQ(ws.pointsB[0].x, 0);
    EXPECT_EQ(ws.pointsB[1].x, 0.5);
    EXPECT_EQ(ws.pointsB[2].cube, 4u);
}

// The count drops by one when the last sorted point lies outside, however many others do: 5 points
// with two outside give 4, 2 points inside stay 2, and a single outside point gives 0.
TEST_F(PairPrep, TrimmingRule) {
    struct Row {
        const char *what;
        std::vector<BovPoint> a;
        uint32_t countA, countB;
    };
    const Row rows[] = {
        {"five points, two outside", kFiveA, 4, 2},
        {"all inside", {{0.5f, 0.5f, 0.5f, 0}, {3.5f, 0.5f, 0.5f, 0}}, 2, 2},
        {"one point, outside (empty overlap)", {{9.5f, 0.5f, 0.5f, 0}}, 0, 2},
    };
    for (const Row &r : rows) {
        testing::internal::CaptureStdout();
        // A pair without any overlap still counts as ready; the caller sees the empty overlap from
        // countA being 0. Files and workspace are reused from row to row, so the counts have to be
        // set anew each time.
        EXPECT_EQ(prepare(bov("a.bov", r.a), bov("b.bov", kThreeB)), 1u) << r.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ws.countA, r.countA) << r.what;
        EXPECT_EQ(ws.countB, r.countB) << r.what;
    }
}

TEST_F(PairPrep, OverlapBoxStartsBothGrids) {
    const std::vector<BovPoint> a = {{0, 0, 0, 0}, {10, 3, 2, 0}};
    const std::vector<BovPoint> b = {{5, 0, 0, 0}, {20, 3, 2, 0}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare(bov("a.bov", a), bov("b.bov", b)), 1u);
    testing::internal::GetCapturedStdout();
    // A spans x 0 to 10 and B 5 to 20, so the common part is 5 to 10, which makes five cubes along
    // x.
    EXPECT_EQ(ws.gridA.origin[0], 5);
    EXPECT_EQ(ws.gridA.upper[0], 10);
    EXPECT_EQ(ws.gridB.origin[0], 5);
    EXPECT_EQ(ws.gridA.countX, 5u);
    EXPECT_EQ(ws.gridA.countY, 3u);
}

TEST_F(PairPrep, ScansArePlacedByTheirPoses) {
    run.scans[1].position = Vec3{1, 0, 0};
    run.scans[1].Yaw = M_PI; // B turned half round about its origin, then moved by 1 in x
    const std::vector<BovPoint> a = {{0.25f, 0.5f, 0.5f, 0}, {1.75f, 0.5f, 0.5f, 0}};
    const std::vector<BovPoint> b = {{-0.75f, -0.5f, 0.5f, 0}, {0.75f, -0.5f, 0.5f, 0}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare(bov("a.bov", a), bov("b.bov", b)), 1u);
    testing::internal::GetCapturedStdout();
    // B moves to x 1.75 and 0.25, y 0.5: the same box as A, its order reversed.
    EXPECT_NEAR(ws.pointsB[0].x, 0.25, 1e-12);
    // A tolerance is needed because M_PI is not exactly pi, so its sine is about 1.2e-16 instead
    // of 0.
    EXPECT_NEAR(ws.pointsB[0].y, 0.5, 1e-12);
    EXPECT_EQ(ws.pointsB[0].cube, 0u);
    EXPECT_EQ(ws.pointsB[1].cube, 1u);
    // This is the second record of the file: the half turn takes x 0.75 to -0.75 and the shift to
    // 0.25, which is in cube 0, so it now comes first.
    EXPECT_EQ(ws.rawB[0].x, 0.75f) << "raw B sorted by cube, not moved";
}

// Many points per cube and a rotated pose: record i of rawA and pointsA is
// the same point, and within a cube the records keep their file order.
TEST_F(PairPrep, RawAndMovedRecordsMatchPositionByPosition) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> c(0, 6);
    std::vector<BovPoint> a(3000), b(2000);
    // The file's own slot value is arbitrary on purpose. The loop further down wants each slot
    // equal to the cube of the moved point, so a value carried over from the file would fail.
    for (BovPoint &p : a)
        p = BovPoint{c(rng), c(rng), c(rng), 0xabcdu};
    for (BovPoint &p : b)
        p = BovPoint{c(rng), c(rng), c(rng), 0};
    run.scans[0].Yaw = 0.3;
    run.scans[0].Roll = 0.05;
    run.scans[0].position = Vec3{0.5, -0.25, 0.125};
    // Sorting loses the file position, so it is looked up by coordinates again. That needs
    // distinct triples; for a duplicate, the map would keep only the later index.
    std::map<std::tuple<float, float, float>, uint32_t> fileOrder;
    for (uint32_t i = 0; i < a.size(); ++i)
        fileOrder[std::make_tuple(a[i].x, a[i].y, a[i].z)] = i;
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare(bov("a.bov", a), bov("b.bov", b)), 1u);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ws.rawA.size(), a.size());
    ASSERT_EQ(ws.pointsA.size(), a.size());
    // Has to repeat the roll, yaw and position given to scan 0 above, or the comparisons below
    // fail for every point.
    const PoseMatrix pose = buildPoseMatrix(0.05, 0, 0.3, 1, 0.5, -0.25, 0.125);
    uint32_t outside = 0;
    for (uint32_t i = 0; i < a.size(); ++i) {
        const BovPoint &r = ws.rawA[i];
        double p[3];
        movePoint(pose, r.x, r.y, r.z, p);
        // Exact equality is meant: the preparation has to give the very doubles that movePoint
        // gives, not merely close ones.
        ASSERT_EQ(ws.pointsA[i].x, p[0]) << i;
        ASSERT_EQ(ws.pointsA[i].y, p[1]) << i;
        ASSERT_EQ(ws.pointsA[i].z, p[2]) << i;
        ASSERT_EQ(ws.pointsA[i].cube, r.slot) << i;
        if (i > 0) {
            // Ascending slots prove the sort, and for equal neighbours the file positions must
            // rise, which proves that it is stable.
            ASSERT_LE(ws.rawA[i - 1].slot, r.slot) << i;
            if (ws.rawA[i - 1].slot == r.slot) {
                const BovPoint &q = ws.rawA[i - 1];
                ASSERT_LT(fileOrder[std::make_tuple(q.x, q.y, q.z)],
                          fileOrder[std::make_tuple(r.x, r.y, r.z)])
                    << "ties keep the file order, at " << i;
            }
        }
        outside += r.slot == ws.gridA.cubeCount;
    }
    EXPECT_GT(outside, 1u) << "the rotation moves some points out of the overlap";
    // Although more than one point lies outside, the count is just one below the size. Code that
    // walks the counted range can therefore still meet points whose cube equals the cube count.
    EXPECT_EQ(ws.countA, a.size() - 1);
}

TEST_F(PairPrep, MissingOrEmptyFileFailsThePair) {
    const std::string good = bov("b.bov", kThreeB);
    const std::string empty = bov("e.bov", {});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(prepare((dir / "none.bov").string(), good), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Preparing data for registration.... \n");
    EXPECT_EQ(err, "Could not open input file " + (dir / "none.bov").string() +
                       ".  Skipping to next! \n\n");
    // The failing file leaves its count at 0. B's count is the 3 points loaded and not the trimmed
    // 2 of the other tests, because the preparation stops before the grid is laid.
    EXPECT_EQ(ws.countA, 0u);
    EXPECT_EQ(ws.countB, 3u) << "the second file is read even when the first fails";

    testing::internal::CaptureStdout();
    // Now the second file fails, by having no points and not by being absent; the output again
    // ends before any "Assigned" or "Sorting" line.
    EXPECT_EQ(prepare(good, empty), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing data for registration.... \n");
}

// After a failure the workspace mixes old grids with newly loaded records, so a caller must go by
// the returned flag and not by what the workspace holds.
TEST_F(PairPrep, FailedPairKeepsTheLastGrids) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare(bov("a.bov", kFiveA), bov("b.bov", kThreeB)), 1u);
    const CubeGrid before = ws.gridA;
    EXPECT_EQ(prepare(bov("a.bov", kFiveA), bov("e.bov", {})), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(memcmp(&before, &ws.gridA, sizeof before), 0);
    EXPECT_EQ(ws.rawA.size(), 5u) << "what was loaded stays";
    EXPECT_TRUE(ws.pointsA.empty()) << "the previous pair's points are released";
}

// A pair job's preparation, which hashes its point files as it reads them,
// leaves the workspace as a preparation without hashes does, on one thread
// or several, the clouds one after the other or side by side, for either
// solver; the hashes are the files' own. Files of several ranges, one with
// a torn last record, B turned and moved so that its box is not the file's.
TEST_F(PairPrep, AHashedPairIsPreparedAsAPairReadWithoutHashes) {
    run.scans[1].position = Vec3{0.5, 0.25, 0};
    run.scans[1].Yaw = 0.3;
    std::vector<BovPoint> a(150000), b(140000);
    // A's x rises from 0 to about 15 while B's falls from 14 to nearly 0, so the clouds overlap
    // widely and their file orders run against each other before B is turned.
    for (uint32_t i = 0; i < a.size(); ++i)
        a[i] = BovPoint{0.0001f * i, 0.5f + 0.4f * std::sin(0.01f * i), 0.1f * (i % 9), 0};
    for (uint32_t i = 0; i < b.size(); ++i)
        b[i] = BovPoint{14.0f - 0.0001f * i, 0.5f + 0.3f * std::cos(0.02f * i), 0.1f * (i % 7), 0};
    const std::string fileA = bov("a.bov", a), fileB = bov("b.bov", b);
    FILE *torn = fopen(fileB.c_str(), "ab");
    // Four bytes are less than one 16-byte record, so they add no point to rawB, yet the hash has
    // to cover them. Closing the file inside the check puts them on disk before the hash is taken
    // below.
    ASSERT_TRUE(torn && fwrite("torn", 1, 4, torn) == 4 && fclose(torn) == 0);
    const std::string hashA = contentHashOfFile(fileA.c_str());
    const std::string hashB = contentHashOfFile(fileB.c_str());
    // Two solvers, two cloud orders and three thread counts make 12 settings, each prepared once
    // without and once with hashes.
    for (const bool dense : {false, true})
        for (const bool sideBySide : {false, true})
            for (const uint32_t threads : {1u, 2u, 8u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads" +
                             (sideBySide ? ", side by side" : "") +
                             (dense ? ", dense solver" : ""));
                PairWorkspace plain, hashed;
                std::string lines[2];
                for (PairWorkspace *w : {&plain, &hashed}) {
                    w->threads = threads;
                    w->bothCloudsAtOnce = sideBySide;
                    w->forDenseSolver = dense;
                    w->hashClouds = w == &hashed;
                    // prepare() works on the fixture's `ws` only, so the workspace under test is
                    // swapped in, together with the options just set, and swapped back out once it
                    // is filled.
                    std::swap(ws, *w);
                    testing::internal::CaptureStdout();
                    EXPECT_EQ(prepare(fileA, fileB), 1u);
                    // The comparison serves as an index: 0 for the plain workspace and 1 for the
                    // hashed one.
                    lines[w == &hashed] = testing::internal::GetCapturedStdout();
                    std::swap(ws, *w);
                }
                EXPECT_EQ(hashed.hashA, hashA);
                EXPECT_EQ(hashed.hashB, hashB);
                EXPECT_EQ(lines[1], lines[0]);
                EXPECT_EQ(memcmp(&hashed.gridA, &plain.gridA, sizeof plain.gridA), 0)
                    << "the boxes the grid was laid over are the same";
                ASSERT_EQ(hashed.countA, plain.countA);
                ASSERT_EQ(hashed.countB, plain.countB);
                ASSERT_EQ(hashed.rawA.size(), a.size());
                ASSERT_EQ(hashed.rawB.size(), b.size());
                // A raw record is three floats and a 32-bit slot, 16 bytes without padding, so
                // comparing bytes is exact and covers the cube numbers as well.
                EXPECT_EQ(memcmp(hashed.rawA.data(), plain.rawA.data(), 16 * a.size()), 0);
                EXPECT_EQ(memcmp(hashed.rawB.data(), plain.rawB.data(), 16 * b.size()), 0);
                // Field by field: a moved point's padding holds whatever the sort left.
                const auto sameMoved = [](const std::vector<GridPoint> &p,
                                          const std::vector<GridPoint> &q) {
                    // The sizes come first because the loop indexes `q` up to the size of `p`.
                    if (p.size() != q.size())
                        return false;
                    for (size_t i = 0; i < p.size(); ++i)
                        if (p[i].x != q[i].x || p[i].y != q[i].y || p[i].z != q[i].z ||
                            p[i].cube != q[i].cube)
                            return false;
                    return true;
                };
                EXPECT_TRUE(sameMoved(hashed.pointsA, plain.pointsA));
                EXPECT_TRUE(sameMoved(hashed.pointsB, plain.pointsB));
            }
}

// Text input: no raw arrays, no "Assigned" lines in run mode 8, the z band
// of the settings applied by the reader.
TEST_F(PairPrep, TextPairInRunModeEight) {
    // The third point of a.txt has z 99, above this limit, so the reader announces 3 points and
    // finishes with 2. The "#X,Y,Z" line is not among the 3.
    run.settings.ZMAX = 50;
    spit(dir / "a.txt", "#X,Y,Z\n2.5 0.5 0.5\n0.5 0.5 0.5\n1.5 0.5 99\n");
    spit(dir / "b.txt", "0 0 0\n3 1 1\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare((dir / "a.txt").string(), (dir / "b.txt").string(), PairFileKind::Text), 1u);
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing data for registration.... \n"
                                                      "Loading 3 points from file " +
                                                          a +
                                                          " \n"
                                                          "Finished loading 2 points\n"
                                                          "Loading 2 points from file " +
                                                          b +
                                                          " \n"
                                                          "Finished loading 2 points\n"
                                                          "Sorting Data\n");
    EXPECT_TRUE(ws.rawA.empty());
    EXPECT_EQ(ws.gridA.cubeCount, 3u);
    // The file lists x 2.5 before 0.5; the order here shows that text points are sorted by cube as
    // well.
    EXPECT_EQ(ws.pointsA[0].x, 0.5);
    EXPECT_EQ(ws.pointsA[1].x, 2.5);
    EXPECT_EQ(ws.countA, 2u);
    EXPECT_EQ(ws.pointsB[1].cube, 3u) << "(3, 1, 1) on the upper faces";
    // Cube 3 equals the cube count, so B's last point is trimmed and one of its two remains.
    EXPECT_EQ(ws.countB, 1u);
}

} // namespace
