// survey_report handed tables that are no regular file, or that never end a
// line: each run ends in bounded time with a message naming the file.
#include <sys/stat.h>

#include "tests/e2e/hostile_files.h"

namespace {

struct ReportInputs : ScratchTest {
    ProgramRun report(const std::vector<std::string> &args) {
        return runBounded(SURVEY_REPORT_EXE, args, "", dir);
    }
};

} // namespace

// Before, a fifo hung the run and /dev/zero grew in memory until it aborted.
TEST_F(ReportInputs, ATableThatIsNoRegularFileIsNamed) {
    const struct {
        const char *kind;
        void (*make)(const fs::path &);
    } kinds[] = {
        {"a fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        fs::remove_all(dir / "s.csv");
        k.make(dir / "s.csv");
        const ProgramRun run = report({"s.csv"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "survey_report: cannot read s.csv: it is " + std::string(k.kind) +
                               ", not a regular file\n");
    }
}

// Before, a line without an end was read into memory whole (a 500 MB line
// took 1 GB).
TEST_F(ReportInputs, ALineLongerThanAnyTableHoldsStopsTheRead) {
    spit(dir / "s.csv", "X,Y,Z\n" + std::string(70000, '1'));
    const ProgramRun run = report({"s.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "survey_report: cannot read s.csv: line 2 is longer than 65536 characters\n");
}
