// The creation date of varnel's LAS and LAZ exports: the day of the year and
// the year of SOURCE_DATE_EPOCH when it is set (so that byte-for-byte
// comparisons of runs made at different times hold), else of the run's
// start as its run record gives it.
#include <ctime>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"

namespace {

const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000,5001000,5,0,0,0,481000,5001000,5,0,0.01,0.01,0.02,0,1,1,A\n";

struct VarnelLasDate : ScratchTest {
    // Runs mode 7 with `env` arguments before varnel ("-u", "NAME" or "NAME=VALUE").
    void run(const std::vector<std::string> &env) {
        spit(dir / "scans.csv", kDatabase);
        spit(dir / "scans_001_001_A.bov", std::string(64, '\0'));
        if (!fs::exists(dir / "varnel"))
            fs::create_symlink(VARNEL_EXE, dir / "varnel");
        std::vector<std::string> args = env;
        args.insert(args.end(), {(dir / "varnel").string(), "--mode", "7", "scans.csv"});
        ASSERT_EQ(runProgram("/usr/bin/env", args, "", dir).status, 0);
    }
    std::pair<int, int> dateOf(const char *name) {
        const std::string b = slurp(dir / name);
        if (b.size() < 94)
            return {-1, -1};
        const auto u16 = [&b](size_t at) {
            return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
        };
        return {u16(90), u16(92)};
    }
};

} // namespace

TEST_F(VarnelLasDate, SourceDateEpochFixesTheDate) {
    const struct {
        const char *setting;
        std::pair<int, int> dayAndYear;
    } rows[] = {
        {"SOURCE_DATE_EPOCH=0", {0, 0}},               // no date
        {"SOURCE_DATE_EPOCH=5097600", {60, 1970}},     // 1 March 1970
        {"SOURCE_DATE_EPOCH=1735689599", {366, 2024}}, // the last second of a leap year
        {"SOURCE_DATE_EPOCH=1735689600", {1, 2025}},   // and the first of the next
    };
    for (const auto &row : rows) {
        for (const char *settings : {"LASEXPORT 1\n", "LASEXPORT 2\n"}) {
            spit(dir / "ipcreg.txt", settings);
            run({row.setting});
            const char *file =
                settings[10] == '1' ? "scans_001_001_AALL.las" : "scans_001_001_AALL.laz";
            EXPECT_EQ(dateOf(file), row.dayAndYear) << row.setting << " " << file;
        }
    }
}

TEST_F(VarnelLasDate, WithoutItTheRunsStartGivesTheDate) {
    spit(dir / "ipcreg.txt", "LASEXPORT 1\n");
    for (const char *setting : {"SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=soon"}) {
        run(std::string(setting).find('=') == std::string::npos
                ? std::vector<std::string>{"-u", setting}
                : std::vector<std::string>{setting});
        const nlohmann::json record = nlohmann::json::parse(slurp(dir / "scans_run.json"));
        struct tm start = {};
        ASSERT_NE(
            strptime(record["start"].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &start),
            nullptr);
        const time_t t = timegm(&start);
        struct tm utc;
        gmtime_r(&t, &utc);
        EXPECT_EQ(dateOf("scans_001_001_AALL.las"),
                  std::make_pair(utc.tm_yday + 1, utc.tm_year + 1900))
            << setting;
    }
}
