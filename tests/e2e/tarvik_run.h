// tests/e2e/tarvik_run.h: running the converter the way a user does, and
// building and reading the files it takes and writes.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

// Everything tarvik prints before the first conversion, up to the filter
// question (which has no line end).
inline const std::string kTarvikStart =
    "A simple binary converter\n"
    "RXP,txt,obj to binary object vertex file (.bov) converter\n"
    "Version 1.2\n"
    "tarvik, the scan converter of the survey tool chain\n"
    "Reads scanner streams, text point files and OBJ vertices\n"
    "Writes single-precision BOV point files, with a BOH offset header where needed\n"
    "Keeps only points within a band of ranges around the scanner, if asked\n"
    "Turns BOV point files back into text\n"
    "\n"
    "This program will output a bov file (floating point x,y,z)\n"
    "In addition, a header file will be output with an X,Y,Z translation, if the coordinates "
    "exceed floating point precision\n"
    "\n"
    "Do you want to filter your scans by range (from 0,0,0)....0 = no, 1 = yes";

inline const std::string kTarvikClosing = "Finished!!!! Press Enter to close...";

// The prompts that follow the answer 1.
inline const std::string kRangePrompts = "Range Filter Parameters:  \n"
                                         "Enter minimum range from scanner\n"
                                         "Enter maximum range from scanner\n";

struct TarvikRun {
    std::string body; // standard output between the filter question and "Total Time: "
    std::string err;  // the whole error stream
};

// Runs tarvik on `args` in `dir` with `answers` on standard input. Checks the
// status 0, the start-up text, and that the total-time and closing lines end
// standard output; returns what lies between.
inline TarvikRun runTarvik(const fs::path &dir, const std::vector<std::string> &args,
                           const std::string &answers = "0\n") {
    const ProgramRun r = runProgram(TARVIK_EXE, args, answers, dir);
    TarvikRun t{"", r.err};
    EXPECT_EQ(r.status, 0);
    const size_t total = r.out.rfind("Total Time: ");
    if (r.out.compare(0, kTarvikStart.size(), kTarvikStart) != 0 || total == std::string::npos ||
        total < kTarvikStart.size()) {
        ADD_FAILURE() << "unexpected standard output:\n" << r.out;
        return t;
    }
    const std::string tail = r.out.substr(total);
    EXPECT_TRUE(
        tail.size() > kTarvikClosing.size() &&
        tail.compare(tail.size() - kTarvikClosing.size(), std::string::npos, kTarvikClosing) == 0 &&
        tail.find(" s\n") != std::string::npos)
        << tail;
    t.body = r.out.substr(kTarvikStart.size(), total - kTarvikStart.size());
    return t;
}

using Xyz = std::array<float, 3>;

// The bytes of a BOV file holding `points` (this host is little-endian, as
// the files are), each with `slot`.
inline std::string bovBytes(const std::vector<Xyz> &points, uint32_t slot = 0) {
    std::string bytes;
    for (const Xyz &p : points) {
        const BovPoint b{p[0], p[1], p[2], slot};
        bytes.append(reinterpret_cast<const char *>(&b), sizeof b);
    }
    return bytes;
}

// A scanner stream of the stand-in's format: "SCANSTRM" and float triples.
inline std::string scanStreamBytes(const std::vector<Xyz> &points) {
    std::string bytes = "SCANSTRM";
    for (const Xyz &p : points)
        bytes.append(reinterpret_cast<const char *>(p.data()), sizeof(float) * 3);
    return bytes;
}

inline bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks that the BOV file `path` holds exactly `expected`, bit for bit
// (any NaN matches a NaN), each record with slot 0.
inline void expectBovRecords(const fs::path &path, const std::vector<Xyz> &expected) {
    const std::string bytes = slurp(path);
    ASSERT_EQ(bytes.size(), expected.size() * sizeof(BovPoint)) << path;
    for (size_t i = 0; i < expected.size(); ++i) {
        BovPoint b;
        std::memcpy(&b, bytes.data() + i * sizeof b, sizeof b);
        EXPECT_TRUE(sameFloat(b.x, expected[i][0]) && sameFloat(b.y, expected[i][1]) &&
                    sameFloat(b.z, expected[i][2]))
            << path << " record " << i << ": " << b.x << " " << b.y << " " << b.z;
        EXPECT_EQ(b.slot, 0u) << path << " record " << i;
    }
}

// The three offsets of the BOH file `path`; fails the test unless it is 24 bytes.
inline std::array<double, 3> readBoh(const fs::path &path) {
    const std::string bytes = slurp(path);
    std::array<double, 3> offsets{-1, -1, -1};
    EXPECT_EQ(bytes.size(), 24u) << path;
    if (bytes.size() == 24)
        std::memcpy(offsets.data(), bytes.data(), 24);
    return offsets;
}
