// tests/varnel/export/export_fixture.h: a scratch folder that is also the
// current directory (where "ControlPoints.csv" lands), scans built by hand
// and BOV files written with the library's own writer.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"
#include "varnel/app/console.h"
#include "varnel/setup/run_state.h"

using namespace pointfiles;
using namespace varnel;

struct ExportTest : ScratchTest {
    fs::path home;
    void SetUp() override {
        ScratchTest::SetUp();
        home = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(home);
        ScratchTest::TearDown();
    }

    // A scan whose BOV file is `bovName` inside the scratch folder.
    ScanRecord scan(const std::string &bovName, Vec3 adjusted, double yaw = 0, int32_t pid = 1) {
        ScanRecord s{};
        s.position = s.adjustedPosition = adjusted;
        s.Yaw = s.loadedYaw = yaw;
        s.PID = pid;
        s.bovFileName = (dir / bovName).string();
        return s;
    }

    void writeBov(const std::string &name, const std::vector<BovPoint> &points) {
        FILE *f = fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(writeBovRecords(f, points.data(), points.size()));
        ASSERT_EQ(fclose(f), 0);
    }

    // Every entry of the scratch folder, sorted, so a test sees exactly what
    // an export created.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The bytes a BOV file holding `points` has on a little-endian host.
inline std::string bovBytes(const std::vector<BovPoint> &points) {
    std::string bytes(points.size() * sizeof(BovPoint), '\0');
    if (!points.empty())
        memcpy(&bytes[0], points.data(), bytes.size());
    return bytes;
}

constexpr double kQuarterTurn = 1.5707963267948966; // 90 degrees in radians

// Ways an output file can be impossible to create or write: `prepare` turns
// the path into one of them.
enum class Blocked { MissingFolder, FolderInPlace, FullDisk };
inline const char *blockedName(Blocked b) {
    return b == Blocked::MissingFolder   ? "missing folder"
           : b == Blocked::FolderInPlace ? "folder in place"
                                         : "full disk";
}
// For MissingFolder the output's folder must not exist: such cases name
// their scans under "gone/".
inline void prepareBlocked(Blocked b, const fs::path &output) {
    if (b == Blocked::FolderInPlace)
        fs::create_directories(output);
    else if (b == Blocked::FullDisk)
        fs::create_symlink("/dev/full", output);
}

// The line that names a blocked output: a full disk lets the file open and
// fails the write.
inline std::string blockedLine(Blocked b, const fs::path &output) {
    return std::string(b == Blocked::FullDisk ? "Unable to write file: "
                                              : "Unable to open file: ") +
           output.string() + "\n";
}

// Runs the export `body`, an expression that gives its Outcome, and expects
// a failure that the program's top reports with `firstLine` and the abort
// line (the run then ends with status 1).
#define EXPECT_FATAL_FILE(body, firstLine)                                                         \
    do {                                                                                           \
        Outcome failure_;                                                                          \
        capture([&] { failure_ = (body); });                                                       \
        EXPECT_FALSE(failure_.ok());                                                               \
        EXPECT_EQ(                                                                                 \
            capture([&] { msgRunAborted(failure_); }).out,                                         \
            (firstLine) +                                                                          \
                "Please verify the location of the file and try again. ABORTING PROGRAM!!!\n");    \
    } while (0)
