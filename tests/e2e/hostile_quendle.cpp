// quendle handed broken inputs and outputs it cannot write: every run ends
// with status 0, names what it could not use, and leaves only whole records.
#include <cstring>
#include <limits>

#include "pointfiles/narrow.h"
#include "tests/e2e/hostile_files.h"

using namespace pointfiles;

namespace {

struct QuendleHostile : ScratchTest {
    ProgramRun quendle(const std::vector<std::string> &args) {
        return runBounded(QUENDLE_EXE, args, "", dir);
    }
};

// A 32-byte input record: three doubles, the slot word, four ignored bytes.
std::string xyzRecord(double x, double y, double z, uint32_t slot) {
    std::string r(32, '\x55');
    memcpy(&r[0], &x, 8);
    memcpy(&r[8], &y, 8);
    memcpy(&r[16], &z, 8);
    memcpy(&r[24], &slot, 4);
    return r;
}

// The BOV bytes the input's whole records must give: each double narrowed to
// the nearest float, the slot word copied.
std::string expectedBov(const std::string &input) {
    std::string out;
    for (size_t at = 0; at + 32 <= input.size(); at += 32) {
        char record[16];
        for (int axis = 0; axis < 3; ++axis) {
            double v;
            memcpy(&v, &input[at + 8 * axis], 8);
            const float f = narrowToFloat(v);
            memcpy(record + 4 * axis, &f, 4);
        }
        memcpy(record + 12, &input[at + 24], 4);
        out.append(record, 16);
    }
    return out;
}

struct ContentCase {
    const char *name;
    std::string bytes;
};

} // namespace

// Odd content is converted record for record: nothing is refused, and a
// partial record at the end is dropped.
TEST_F(QuendleHostile, OddContentConvertsWholeRecordsOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ContentCase cases[] = {
        {"empty", ""},
        {"shorter than a record", std::string(31, '\x7f')},
        {"truncated last record", xyzRecord(1, 2, 3, 4) + std::string(20, '\x01')},
        {"all NUL bytes", std::string(64, '\0')},
        {"nan, inf and 1e308", xyzRecord(nan, inf, 1e308, 9) + xyzRecord(-inf, -1e308, 1e-310, 0)},
        {"a megabyte of garbage", binaryGarbage(1 << 20)},
    };
    for (const ContentCase &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "p.xyz", c.bytes);
        const ProgramRun run = quendle({"p.xyz"});
        const size_t count = c.bytes.size() / 32;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "file size: " + std::to_string(c.bytes.size()) +
                               "\nnumpts: " + std::to_string(count) + "\n");
        EXPECT_EQ(run.err, std::to_string(count) + " points successfully loaded! \n");
        EXPECT_TRUE(slurp(dir / "p.bov") == expectedBov(c.bytes)) << "output differs";
        EXPECT_EQ(slurp(dir / "p.xyz"), c.bytes) << "the input must stay as it was";
    }
}

// An input that cannot be opened is named on the error stream and skipped;
// the next argument is still converted and the status stays 0.
TEST_F(QuendleHostile, InputThatCannotBeOpenedIsNamedAndSkipped) {
    fs::create_directory(dir / "folder.xyz");
    makeDanglingLink(dir / "dangling.xyz");
    spit(dir / "ok.xyz", xyzRecord(1, 2, 3, 4));
    for (const char *bad : {"folder.xyz", "dangling.xyz", "missing.xyz"}) {
        SCOPED_TRACE(bad);
        const ProgramRun run = quendle({bad, "ok.xyz"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "file size: 32\nnumpts: 1\n") << "only ok.xyz is converted";
        EXPECT_EQ(slurp(dir / "ok.bov").size(), 16u);
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.xyz"));
}

// An output that cannot be written (a full disk, a name under a regular
// file, a folder in its place) is named on the error stream, and the
// conversion is never reported as done.
TEST_F(QuendleHostile, OutputThatCannotBeWrittenIsNamedAndNotReportedAsWritten) {
    const std::string input = xyzRecord(1, 2, 3, 4) + xyzRecord(5, 6, 7, 8);
    struct OutputCase {
        const char *name;
        void (*make)(const fs::path &);
    } cases[] = {
        {"full disk", makeFullDiskLink},
        {"under a regular file", makeUnderRegularFileLink},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        spit(dir / "p.xyz", input);
        c.make(dir / "p.bov");
        spit(dir / "ok.xyz", input);
        const ProgramRun run = quendle({"p.xyz", "ok.xyz"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find("p.bov"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("2 points successfully loaded! \n"),
                  run.err.rfind("2 points successfully loaded! \n"))
            << "only ok.xyz may be reported as converted:\n"
            << run.err;
        EXPECT_EQ(slurp(dir / "ok.bov").size(), 32u) << "the next argument still converts";
        EXPECT_EQ(slurp(dir / "p.xyz"), input);
    }
}
