// varnel and survey_report read one scan database the same way: for a table
// of odd rows, the scans varnel lists are the scans the report shows, with
// the same ids and file names.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

const std::string kHeader =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";

// A row at x = 512000 + pid with the given ids and what follows them.
std::string row(const std::string &ids) {
    return "512000,5400000,101.6,0,0,0,512000,5400000,101.6,0,0.02,0.02,0.02,0," + ids + "\n";
}

// The scan file names varnel listed, one per line, between the list's head
// and the check pause.
std::vector<std::string> listedByVarnel(const std::string &out) {
    const std::string head = "Files to be processed:  \n\n";
    const size_t from = out.find(head);
    const size_t to = out.find(" Please check");
    std::vector<std::string> names;
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {"<no list>"};
    std::istringstream lines(out.substr(from + head.size(), to - from - head.size()));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1)
            names.push_back(line.substr(0, line.size() - 1)); // less the blank before the line end
    return names;
}

// The "file" column of the report's scans.csv.
std::vector<std::string> shownByReport(const std::string &csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        // PID,BSID,LID,file,...: no field before the file holds a comma here.
        size_t at = 0;
        for (int comma = 0; comma < 3; ++comma)
            at = line.find(',', at) + 1;
        names.push_back(line.substr(at, line.find(',', at) - at));
    }
    return names;
}

} // namespace

TEST_F(ScratchTest, VarnelAndTheReportReadEveryRowAlike) {
    const struct {
        const char *what;
        std::string rows;              // after the header
        std::vector<std::string> kept; // the scan files both name
    } cases[] = {
        {"a word after the LID and a blank", row("1,4,A spare"), {"db_001_004_A.bov"}},
        {"blanks after the commas and a CRLF line end",
         "512000, 5400000, 101.6, 0, 0, 0, 512000, 5400000, 101.6, 0, 0.02, 0.02, 0.02, 0, 2, 1, "
         "B\r\n",
         {"db_002_001_B.bov"}},
        {"semicolons",
         "512000;5400000;101.6;0;0;0;512000;5400000;101.6;0;0.02;0.02;0.02;0;3;1;C\n",
         {"db_003_001_C.bov"}},
        {"hexadecimal and octal ids as \"%i\" reads them", row("0x1F,010,D"), {"db_031_008_D.bov"}},
        {"an eighteenth field", row("5,1,E,spare") + row("6,1,F"), {"db_006_001_F.bov"}},
        {"a number cut short", row("7.5,1,G") + row("8,1,H"), {"db_008_001_H.bov"}},
        {"nan as a yaw",
         "512000,5400000,101.6,0,0,nan,512000,5400000,101.6,0,0.02,0.02,0.02,0,9,1,I\n" +
             row("10,1,J"),
         {"db_010_001_J.bov"}},
        {"a PID past 32 bits", row("99999999999,1,K") + row("11,1,L"), {"db_011_001_L.bov"}},
        {"a LID that names another folder", row("12,1,../M") + row("13,1,N"), {"db_013_001_N.bov"}},
        {"a word of 5000 characters after the LID (the rest of the line read in pieces)",
         row("18,1,R " + std::string(5000, 'z')) + row("19,1,S"),
         {"db_018_001_R.bov", "db_019_001_S.bov"}},
        {"no LID, a comment and a line that starts with a blank",
         row("14,1,") + "#" + row("15,1,O") + " " + row("16,1,P") + row("17,1,Q"),
         {"db_017_001_Q.bov"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        spit(dir / "db.csv", kHeader + c.rows);
        const ProgramRun varnel = runProgram(VARNEL_EXE, {"db.csv"}, "9\n\n\n", dir);
        EXPECT_EQ(listedByVarnel(varnel.out), c.kept) << varnel.out;
        const ProgramRun report =
            runProgram(SURVEY_REPORT_EXE, {"--no-sections", "--no-view", "db.csv"}, "", dir);
        ASSERT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(shownByReport(slurp(dir / "db_report" / "scans.csv")), c.kept);
    }
}

// A LID may hold a comma or a quote when the rows are split at semicolons:
// the report's scans.csv quotes it as RFC 4180 does, and the row keeps its
// ten fields.
TEST_F(ScratchTest, TheReportsTablesQuoteWhatHoldsACommaOrAQuote) {
    spit(dir / "db.csv",
         kHeader + "512000;5400000;101.6;0;0;0;512000;5400000;101.6;0;0.02;0.02;0.02;0;1;1;"
                   "A,\"B\"\n");
    const ProgramRun report =
        runProgram(SURVEY_REPORT_EXE, {"--no-sections", "--no-view", "db.csv"}, "", dir);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string csv = slurp(dir / "db_report" / "scans.csv");
    EXPECT_NE(csv.find("\n1,1,\"A,\"\"B\"\"\",\"db_001_001_A,\"\"B\"\".bov\",0,"),
              std::string::npos)
        << csv;
}
