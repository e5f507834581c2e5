// The README's walk-through, run as written: its marked commands, one after
// the other, on a small sample survey whose scans were turned into the LAS
// and PTX files the walk-through names.
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/tarvik_run.h"
#include "tests/support/las_bytes.h"

namespace {

// The lines of the README between the walk-through's markers that are
// commands (the code fence left out).
std::vector<std::string> walkthroughCommands() {
    // The README is read from the source tree, so an edit there changes what this test runs.
    std::istringstream readme(slurp(fs::path(SURVEY_SOURCE_DIR) / "README.md"));
    std::vector<std::string> commands;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        // rfind with position 0 is a prefix test, so text after the marker's name does not matter.
        // The slash keeps the closing marker from matching here.
        if (line.rfind("<!-- walkthrough", 0) == 0)
            inside = true;
        else if (line.rfind("<!-- /walkthrough", 0) == 0)
            inside = false;
        else if (inside && !line.empty() && line.rfind("```", 0) != 0)
            commands.push_back(line);
    }
    return commands;
}

// Splits at white space and knows no quoting: an argument written "a b" would come out as two
// words, quotes included.
std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The records of a BOV file as scanner-frame points.
std::vector<Xyz> bovPoints(const fs::path &path) {
    const std::string bytes = slurp(path);
    // Integer division drops an incomplete record at the end of the file.
    std::vector<Xyz> points(bytes.size() / sizeof(BovPoint));
    for (size_t i = 0; i < points.size(); ++i) {
        BovPoint b;
        // Copied out because the string's bytes need not be aligned for a BovPoint.
        std::memcpy(&b, bytes.data() + i * sizeof b, sizeof b);
        points[i] = {b.x, b.y, b.z};
    }
    return points;
}

std::string lasOf(const std::vector<Xyz> &points) {
    LasLayout s;
    s.scale[0] = s.scale[1] = s.scale[2] = 0.0001;
    for (const Xyz &p : points)
        s.records.push_back({static_cast<int32_t>(std::lround(p[0] / 0.0001)),
                             static_cast<int32_t>(std::lround(p[1] / 0.0001)),
                             static_cast<int32_t>(std::lround(p[2] / 0.0001))});
    return lasBytes(s);
}

std::string ptxOf(const std::vector<Xyz> &points) {
    // The PTX header: the points as columns of one row, then scanner position, axes and a 4x4
    // matrix. Position zero and identity axes and matrix leave the points in the scanner's frame.
    std::string text = std::to_string(points.size()) +
                       "\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    char line[128];
    for (const Xyz &p : points) {
        snprintf(line, sizeof line, "%.6f %.6f %.6f 0.5\n", p[0], p[1], p[2]);
        text += line;
    }
    return text;
}

struct ReadmeWalkthrough : ScratchTest {};

} // namespace

TEST_F(ReadmeWalkthrough, CommandsRunAsWrittenOnASmallSurvey) {
    const std::vector<std::string> commands = walkthroughCommands();
    ASSERT_GE(commands.size(), 3u) << "the README's walk-through markers are missing";

    // The sample survey's scans (text, binary XYZ, scanner stream) become
    // the LAS file and the PTX files the walk-through starts from.
    ASSERT_EQ(
        runProgram(SAMPLE_SURVEY_EXE, {dir.string(), "--scans", "3", "--points", "100000"}, "", dir)
            .status,
        0);
    ASSERT_EQ(runProgram(TARVIK_EXE,
                         {"--no-filter", "survey_001_001_A.txt", "survey_003_001_A.rxp"}, "", dir)
                  .status,
              0);
    ASSERT_EQ(runProgram(QUENDLE_EXE, {"survey_002_001_A.xyz"}, "", dir).status, 0);
    spit(dir / "survey_001_001_A.las", lasOf(bovPoints(dir / "survey_001_001_A.bov")));
    spit(dir / "survey_002_001_A.ptx", ptxOf(bovPoints(dir / "survey_002_001_A.bov")));
    spit(dir / "survey_003_001_A.ptx", ptxOf(bovPoints(dir / "survey_003_001_A.bov")));
    for (const char *gone :
         {"survey_001_001_A.txt", "survey_002_001_A.xyz", "survey_003_001_A.rxp",
          "survey_001_001_A.bov", "survey_002_001_A.bov", "survey_003_001_A.bov"})
        fs::remove(dir / gone);

    // Step 3: the settings start from the example, which registers with
    // SOLVER 1 (the sample survey's own ipcreg.txt is replaced).
    fs::copy_file(fs::path(SURVEY_SOURCE_DIR) / "examples" / "ipcreg.txt", dir / "ipcreg.txt",
                  fs::copy_options::overwrite_existing);

    const std::map<std::string, std::string> programs = {{"tarvik", TARVIK_EXE},
                                                         {"varnel", VARNEL_EXE},
                                                         {"quendle", QUENDLE_EXE},
                                                         {"survey_report", SURVEY_REPORT_EXE}};
    for (const std::string &command : commands) {
        std::vector<std::string> args = words(command);
        const auto program = programs.find(args.front());
        ASSERT_NE(program, programs.end()) << "not one of ours: " << command;
        args.erase(args.begin());
        const ProgramRun r = runProgram(program->second, args, "", dir);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        // Every pair converges with the example's settings: none is refused
        // and the adjustment leaves no scan out.
        EXPECT_EQ(r.err.find("rejected"), std::string::npos) << command << "\n" << r.err;
        EXPECT_EQ(r.err.find("keep their pose"), std::string::npos) << command << "\n" << r.err;
    }
    // The registration was SOLVER 1's: its run record lists the pairs, each
    // converged, and the survey adjustment wrote its standard deviations.
    const nlohmann::json record = nlohmann::json::parse(slurp(dir / "survey_run.json"));
    EXPECT_EQ(record["solver"], 1);
    ASSERT_EQ(record["pairs"].size(), 3u);
    for (const nlohmann::json &pair : record["pairs"]) {
        EXPECT_EQ(pair["converged"], true) << pair.dump();
        EXPECT_TRUE(pair["rejection"].is_null()) << pair.dump();
    }
    const std::string report = slurp(dir / "AdjustmentReport.csv");
    EXPECT_EQ(report.rfind("ID,dYAW,dZ\n1,", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << "every scan adjusted";
    EXPECT_TRUE(fs::exists(dir / "survey_sigma.csv"));
    for (const char *made :
         {"survey_001_001_A.bov", "survey_rms.csv", "survey_reg.csv", "survey_updated.csv",
          "survey_001_001_A_updatedALL.bov", "survey_report/index.html"})
        EXPECT_TRUE(fs::exists(dir / made)) << made;
}
