// A survey of seven scans of the plane scene (6000 points each) that shows
// every kind of pair: pairs outside the GPS window, a scan without its point
// file (its pairs are logged, not prepared), a scan whose records lie 100 m
// off (a pair without overlap) and pairs whose convergence test jumps ahead.
// writeSevenScans lays it out in a folder: survey.csv, its point files and
// ipcreg.txt.
#pragma once

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"
#include "tests/varnel/registration/plane_scene.h"

namespace seven_scans {

constexpr double kDegree = 0.017453292519943295;

// GPSMAXDIST 9 leaves out the pairs of the far corners; ALPHATHRESH 1 (a
// whole degree) makes the convergence test jump ahead at the sixth pass.
const char *const kSettings = "GPSMAXDIST 9\nMAXITER 30\nALPHATHRESH 1\nMINNUMPTS 100\n";

struct Scan {
    int pid;
    double x, y;     // position in the scene, metres
    double yawError; // radians
    bool withFile;   // false: the point file is missing
    double shift;    // the records moved this far in x: 100 m leaves no overlap
};

const Scan kScans[] = {
    {1, -3, 0, 0, true, 0},
    {2, 3, 1, 0.1 * kDegree, true, 0},
    {3, 0, -4, -0.05 * kDegree, true, 0},
    {4, -5, 5, 0.08 * kDegree, true, 0},
    {5, 5, -5, 0, true, 0},
    {6, 1, 1, 0, false, 0},
    {7, 4, 4, 0, true, 100},
};

// The whole survey, or the first scans of it.
inline std::vector<Scan> allScans() {
    return std::vector<Scan>(std::begin(kScans), std::end(kScans));
}

inline std::string database(const std::vector<Scan> &scans = allScans()) {
    std::string db = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
    for (const Scan &s : scans) {
        char row[256];
        snprintf(row, sizeof row,
                 "%.3f,%.3f,101.6,0,0,0,%.3f,%.3f,101.6,0,0.02,0.02,0.02,0,%i,1,A\n", 512000 + s.x,
                 5400000 + s.y, 512000 + s.x, 5400000 + s.y, s.pid);
        db += row;
    }
    return db;
}

// Writes the survey (or `scans` of it) into `folder` (which must exist),
// `extra` settings after the usual ones.
inline void writeSevenScans(const fs::path &folder, const std::string &extra = "",
                            const std::vector<Scan> &scans = allScans()) {
    spit(folder / "ipcreg.txt", std::string(kSettings) + extra);
    spit(folder / "survey.csv", database(scans));
    for (const Scan &s : scans) {
        if (!s.withFile)
            continue;
        std::vector<pointfiles::BovPoint> raw = sampleScene(PlaneScene{}, s.x, s.y, 1.6, s.yawError,
                                                            6000, static_cast<uint32_t>(s.pid));
        for (pointfiles::BovPoint &p : raw)
            p.x += static_cast<float>(s.shift);
        const std::string file = "survey_00" + std::to_string(s.pid) + "_001_A.bov";
        FILE *f = fopen((folder / file).c_str(), "wb");
        EXPECT_TRUE(f && pointfiles::writeBovRecords(f, raw.data(), raw.size()));
        if (f)
            fclose(f);
    }
}

} // namespace seven_scans
