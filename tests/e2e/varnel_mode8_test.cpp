// varnel's run mode 8 as a user meets it: two text point files on the
// command line, the menu answered with 8, the RMS of the two datasets.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

const char *const kClosing = "100 percent complete \n"
                             "Press ENTER to close the program  \n";

// 72 points on the plane z = 0.5: 3 × 2 cubes of edge 1, each holding a
// jittered 4 × 3 lattice (spacing 0.2 and 0.25) well inside its cube, so that
// a shift of up to 0.12 along x keeps every point in its cube and nearest to
// its own shifted copy. The jitter is fixed, so no three points lie on a line.
std::string lattice(double shiftX) {
    std::string text = "#X,Y,Z\n";
    uint32_t state = 12345;
    auto jitter = [&state] {
        state = state * 1103515245u + 12345u;
        return (static_cast<double>(state >> 8 & 0xffff) / 65535.0 - 0.5) * 0.04;
    };
    for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 3; ++cx)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double x = cx + 0.15 + 0.2 * i + jitter();
                    const double y = cy + 0.2 + 0.25 * j + jitter();
                    char line[80];
                    snprintf(line, sizeof line, "%.6f %.6f 0.5\n", x + shiftX, y);
                    text += line;
                }
    return text;
}

struct VarnelModeEight : ScratchTest {
    fs::path exe;
    void SetUp() override {
        ScratchTest::SetUp();
        exe = dir / "varnel"; // ipcreg.txt is read next to the program path
        fs::create_symlink(VARNEL_EXE, exe);
    }
    // Runs mode 8 on a.txt and b.txt and returns what follows the menu,
    // from the preparation line on, after checking the status.
    std::string rms(const std::string &settings, const std::string &a, const std::string &b) {
        spit(dir / "ipcreg.txt", settings);
        spit(dir / "a.txt", a);
        spit(dir / "b.txt", b);
        const ProgramRun r =
            runProgram(exe.string(), {"a.txt", "b.txt"}, "8\n\n", dir, exe.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const size_t from = r.out.find("Preparing data for registration");
        return from == std::string::npos ? r.out : r.out.substr(from);
    }
};

const std::string kLoadedBoth = "Preparing data for registration.... \n"
                                "Loading 72 points from file a.txt \n"
                                "Finished loading 72 points\n"
                                "Loading 72 points from file b.txt \n"
                                "Finished loading 72 points\n"
                                "Sorting Data\n";

TEST_F(VarnelModeEight, RmsOfTwoDatasets) {
    struct Row {
        const char *what;
        const char *settings;
        double shiftB;
        const char *rmsLine;
    };
    const Row rows[] = {
        // The same file twice: every sample finds itself. 6 cubes × NUMPPC 10.
        {"same file, point to point", "REGMODE 0\n", 0, "RMS = 0.000000 calculated from 60 pts\n"},
        {"same file, point to plane", "REGMODE 1\n", 0, "RMS = 0.000000 calculated from 60 pts\n"},
        // B slid along the plane by 0.03: the nearest point is 0.03 away, the
        // plane through the three nearest holds the sample.
        {"slid, point to point", "REGMODE 0\n", 0.03, "RMS = 0.030000 calculated from 60 pts\n"},
        {"slid, point to plane", "REGMODE 1\n", 0.03, "RMS = 0.000000 calculated from 60 pts\n"},
        // Every nearest distance 0.03, beyond a MAXDISTFINAL of 0.025: nothing counts.
        {"beyond MAXDISTFINAL", "REGMODE 0\nMAXDISTFINAL 0.025\n", 0.03,
         "RMS = 999.000000 calculated from 0 pts\n"},
        // Only cubes with NUMPPC points in both clouds are sampled.
        {"NUMPPC 12", "REGMODE 0\nNUMPPC 12\n", 0.03, "RMS = 0.030000 calculated from 72 pts\n"},
        {"NUMPPC 13", "REGMODE 0\nNUMPPC 13\n", 0.03, "RMS = 999.000000 calculated from 0 pts\n"},
        // Clouds 10 units apart: the overlap box is empty and has no cubes.
        {"no overlap", "REGMODE 0\n", 10, "RMS = 999.000000 calculated from 0 pts\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(rms(r.settings, lattice(0), lattice(r.shiftB)),
                  kLoadedBoth + r.rmsLine + kClosing)
            << r.what;
}

// Cubes of 0.0001 over the 3 × 2 × 1 grid box (the overlap rounded out to
// whole numbers): 6e12 cubes, refused once per pair; nothing is compared.
TEST_F(VarnelModeEight, TooManyCubesAreReportedAndNothingIsCompared) {
    EXPECT_EQ(rms("dCX 0.0001\ndCY 0.0001\ndCZ 0.0001\n", lattice(0), lattice(0.03)),
              std::string("Preparing data for registration.... \n"
                          "Loading 72 points from file a.txt \n"
                          "Finished loading 72 points\n"
                          "Loading 72 points from file b.txt \n"
                          "Finished loading 72 points\n"
                          "Cube grid of 6000000000000 cubes of 0.000100 x 0.000100 x 0.000100 "
                          "over the box x 0.160377 to 2.769913, y 0.180411 to 1.719427, z "
                          "0.500000 to 0.500000 exceeds 4294967295 cubes: no cubes laid, nothing "
                          "is compared\n"
                          "Sorting Data\n"
                          "RMS = 999.000000 calculated from 0 pts\n") +
                  kClosing);
}

TEST_F(VarnelModeEight, SecondFileWithoutDataLinesGivesNoRms) {
    EXPECT_EQ(rms("", lattice(0), "#X,Y,Z\n  1 2 3\n"),
              std::string("Preparing data for registration.... \n"
                          "Loading 72 points from file a.txt \n"
                          "Finished loading 72 points\n"
                          "NO POINTS in file!!!!!  \n"
                          "Finished loading 0 points\n") +
                  kClosing);
}

// The z band of the settings is applied while reading: points above ZMAX
// are dropped and show only in the loading lines.
TEST_F(VarnelModeEight, ZBandFiltersWhileReading) {
    const std::string high = "#X,Y,Z\n0.5 0.5 7\n1.5 0.5 7\n";
    EXPECT_EQ(rms("REGMODE 0\nZMAX 1\n", lattice(0) + high.substr(7), lattice(0.03)),
              std::string("Preparing data for registration.... \n"
                          "Loading 74 points from file a.txt \n"
                          "Finished loading 72 points\n"
                          "Loading 72 points from file b.txt \n"
                          "Finished loading 72 points\n"
                          "Sorting Data\n"
                          "RMS = 0.030000 calculated from 60 pts\n") +
                  kClosing);
}

} // namespace
