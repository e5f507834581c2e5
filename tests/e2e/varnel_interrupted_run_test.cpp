// A run killed between the renames of its outputs: every output is renamed
// before the run record, which names each with its size and content hash,
// so the outputs already renamed are not the ones the record vouches for.
// The next varnel run and survey_report name each one; survey_report
// --strict ends with status 3 then.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/seven_scans.h"
#include "tests/support/run_program.h"

namespace {

// Every regular file of `folder` by name, the report's folder left aside.
std::map<std::string, std::string> filesOf(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            files[e.path().filename().string()] = slurp(e.path());
    return files;
}

ino_t inodeOf(const fs::path &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Puts `folder` back as `files` had it: what is not there is removed.
void restore(const fs::path &folder, const std::map<std::string, std::string> &files) {
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.is_regular_file() && !files.count(e.path().filename().string()))
            fs::remove(e.path());
    for (const auto &[name, bytes] : files)
        spit(folder / name, bytes);
}

struct InterruptedRun : ScratchTest {
    fs::path folder;
    void SetUp() override {
        ScratchTest::SetUp();
        folder = dir / "survey";
        fs::create_directories(folder);
        seven_scans::writeSevenScans(folder, "SOLVER 1\n");
    }
    void TearDown() override { unsetenv("SURVEY_KILL_BEFORE_RENAME"); }
    ProgramRun varnel(const std::vector<std::string> &args) {
        return runProgram(VARNEL_EXE, args, "", folder);
    }
    ProgramRun report(bool strict = true) {
        std::vector<std::string> args = {"survey.csv", "--no-sections", "--out", "../report"};
        if (strict)
            args.push_back("--strict");
        return runProgram(SURVEY_REPORT_EXE, args, "", folder);
    }
};

// The tables survey_report reads of a run of run mode 1, by the part of the
// page each feeds.
const std::map<std::string, std::string> kReportParts = {
    {"AdjustmentReport.csv", "adjustment report"},
    {"survey_sigma.csv", "standard deviations"},
    {"survey_updated.csv", "updated database"},
    {"survey_reg.csv", "registration table"},
    {"survey_log.txt", "run log"}};

TEST_F(InterruptedRun, AKillBetweenAnyTwoRenamesIsNamedByTheNextRunAndTheReport) {
    const std::vector<std::string> run = {"--mode", "1", "survey.csv"};
    // (Status 3: the pairs of scan 6, which has no point file, are not prepared.)
    ASSERT_EQ(varnel(run).status, 3);
    const ProgramRun clean = report();
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err.find("is not the table"), std::string::npos) << clean.err;
    const std::map<std::string, std::string> before = filesOf(folder);
    // Another run of other settings: every table it writes differs from the first run's.
    std::vector<std::string> other = {"--set", "ADJUSTXY=1"};
    other.insert(other.end(), run.begin(), run.end());
    const std::string record = slurp(folder / "survey_run.json");
    std::vector<std::string> renamed; // in the order the run renames them
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed before rename " + std::to_string(at));
        restore(folder, before);
        std::map<std::string, ino_t> inodes;
        for (const auto &entry : before)
            inodes[entry.first] = inodeOf(folder / entry.first);
        setenv("SURVEY_KILL_BEFORE_RENAME", std::to_string(at).c_str(), 1);
        const ProgramRun killed = varnel(other);
        unsetenv("SURVEY_KILL_BEFORE_RENAME");
        if (killed.status != 128 + SIGKILL) {
            // The run renamed everything: the record as it began, the outputs, its own record.
            EXPECT_EQ(killed.status, 3) << killed.err;
            EXPECT_NE(slurp(folder / "survey_run.json").find("\"ended\": true"), std::string::npos);
            ASSERT_EQ(renamed.size() + 2, static_cast<size_t>(at - 1));
            break;
        }
        // The first rename is the record that says the run is under way.
        const bool underWay = at > 1;
        if (underWay) {
            EXPECT_NE(slurp(folder / "survey_run.json").find("\"ended\": false"),
                      std::string::npos);
        } else {
            EXPECT_EQ(slurp(folder / "survey_run.json"), record);
        }
        // What this kill left renamed (a new file under the name), and which of those hold
        // other bytes than the first run's.
        std::vector<std::string> changed, same;
        std::string names;
        for (const auto &[name, bytes] : filesOf(folder)) {
            if (name == "survey_run.json" || name.find(".tmp") != std::string::npos ||
                (before.count(name) && inodes.at(name) == inodeOf(folder / name)))
                continue;
            (before.count(name) && before.at(name) == bytes ? same : changed).push_back(name);
            names += " " + name;
            if (std::find(renamed.begin(), renamed.end(), name) == renamed.end())
                renamed.push_back(name);
        }
        ASSERT_EQ(changed.size() + same.size(), static_cast<size_t>(underWay ? at - 2 : 0))
            << "one more output each time:" << names;
        const ProgramRun page = report();
        if (at == 3) { // without --strict the warnings leave the status as it was
            const ProgramRun lenient = report(false);
            EXPECT_EQ(lenient.status, 0) << lenient.err;
            EXPECT_NE(lenient.err.find("AdjustmentReport.csv is not the table this run wrote"),
                      std::string::npos)
                << lenient.err;
        }
        const ProgramRun next = varnel(run);
        for (const std::string &name : changed) {
            const auto part = kReportParts.find(name);
            if (part != kReportParts.end()) {
                EXPECT_NE(page.err.find("survey_report: warning: " + part->second + ": " + name +
                                        " is not the table this run wrote (run record of "),
                          std::string::npos)
                    << name << "\n"
                    << page.err;
            }
            const std::string noun =
                name.size() > 4 && name.substr(name.size() - 4) == ".csv" ? "table" : "file";
            EXPECT_NE(next.err.find("varnel: warning: " + name + " is not the " + noun +
                                    " the last run wrote (run record of "),
                      std::string::npos)
                << name << "\n"
                << next.err;
        }
        // Killed before its first rename, the run left the old run's whole set and record.
        EXPECT_EQ(page.status, underWay ? 3 : 0) << page.err;
        EXPECT_EQ(page.err.find("survey_report: warning: run record: survey_run.json is the record "
                                "of a run that did not end (begun ") != std::string::npos,
                  underWay)
            << page.err;
        EXPECT_EQ(next.err.find("varnel: warning: the last run did not end (survey_run.json is the "
                                "record it wrote as it began): its outputs may be mixed with an "
                                "earlier run's\n") != std::string::npos,
                  underWay)
            << next.err;
        // A file renamed with the bytes it had (the same run log) is the recorded one still.
        for (const std::string &name : same) {
            EXPECT_EQ(page.err.find(name + " is not"), std::string::npos) << page.err;
            EXPECT_EQ(next.err.find(name + " is not"), std::string::npos) << next.err;
        }
        if (changed.empty()) {
            EXPECT_EQ(next.err.find("the last run wrote"), std::string::npos) << next.err;
        }
    }
    // The renames this run made, in order, before its record.
    EXPECT_EQ(renamed,
              (std::vector<std::string>{"AdjustmentReport.csv", "survey_sigma.csv",
                                        "survey_updated.csv", "survey_reg.csv", "survey_log.txt"}));
}

// Run mode 7's merged cloud: a kill between its renames leaves a new
// ALL.bov (and .boh, .ply) beside the old others; the next run names each
// file that is not the recorded run's, and the files renamed unchanged not.
TEST_F(InterruptedRun, AMergedCloudStoppedHalfWayIsNamedByTheNextRun) {
    spit(folder / "ipcreg.txt", slurp(folder / "ipcreg.txt") + "PLYEXPORT 1\n");
    const std::vector<std::string> run = {"--mode", "7", "survey.csv"};
    const ProgramRun first = varnel(run);
    ASSERT_TRUE(first.status == 0 || first.status == 3) << first.err;
    ASSERT_TRUE(fs::exists(folder / "survey_001_001_AALL.ply")) << first.err;
    const std::map<std::string, std::string> before = filesOf(folder);
    // The next run places scan 2 a decimetre higher: the merged cloud differs.
    std::string moved = seven_scans::database();
    moved.replace(moved.find("512003.000,5400001.000,101.6,") + 23, 5, "101.7");
    size_t outputs = 0;
    for (int at = 2;; ++at) {
        SCOPED_TRACE("killed before rename " + std::to_string(at));
        restore(folder, before);
        spit(folder / "survey.csv", moved);
        std::map<std::string, ino_t> inodes;
        for (const auto &entry : before)
            inodes[entry.first] = inodeOf(folder / entry.first);
        setenv("SURVEY_KILL_BEFORE_RENAME", std::to_string(at).c_str(), 1);
        const ProgramRun killed = varnel(run);
        unsetenv("SURVEY_KILL_BEFORE_RENAME");
        if (killed.status != 128 + SIGKILL)
            break;
        std::vector<std::string> changed, same;
        for (const auto &[name, bytes] : filesOf(folder)) {
            if (name == "survey_run.json" || name == "survey.csv" ||
                name.find(".tmp") != std::string::npos ||
                (before.count(name) && inodes.at(name) == inodeOf(folder / name)))
                continue;
            (before.count(name) && before.at(name) == bytes ? same : changed).push_back(name);
        }
        ASSERT_EQ(changed.size() + same.size(), static_cast<size_t>(at - 2));
        outputs = changed.size() + same.size();
        const ProgramRun next = varnel(run);
        for (const std::string &name : changed)
            EXPECT_NE(
                next.err.find("varnel: warning: " + name + " is not the file the last run wrote"),
                std::string::npos)
                << name << "\n"
                << next.err;
        for (const std::string &name : same)
            EXPECT_EQ(next.err.find(name + " is not"), std::string::npos) << next.err;
        EXPECT_NE(next.err.find("varnel: warning: the last run did not end"), std::string::npos);
    }
    EXPECT_GE(outputs, 3u) << "ALL.bov, ALL.boh and ALL.ply among the renames";
}

} // namespace
