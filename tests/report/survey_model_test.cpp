// The model of a survey run: each pair the tables name is one entry, in the
// order of its two scans in the database, whatever order the tables name
// them in; an updated row goes to the first scan of its name that has none.
#include "report/survey_model.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

using namespace report;

namespace {

struct SurveyModelTables : ScratchTest {};

std::string databaseRow(double x, int pid, int bsid, const char *lid) {
    const std::string at = std::to_string(x) + ",5000000,100";
    return at + ",0,0,0," + at + ",0,0.01,0.01,0.02,0," + std::to_string(pid) + "," +
           std::to_string(bsid) + "," + lid + "\n";
}

std::string rmsRow(int a, int b, double weighted) {
    return std::to_string(a) + "," + std::to_string(b) + ",0.01,100,0.01,100," +
           std::to_string(weighted) + ",3,0,0.1,0,0,0,0,0,0,0,0,0,0,1\n";
}

const char *const kHeader =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
const char *const kRmsHeader = "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,"
                               "MaxCompDist,dxAB,dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,"
                               "RotB2,num_iters \n";

} // namespace

// Forty scans with PIDs in no order, every pair within 10 scans named by
// the RMS table in a shuffled order, some of them twice (the later row
// holds) and some as B-A: the model holds each pair once, by its scans'
// places in the database, with the RMS of the row that named it last.
TEST_F(SurveyModelTables, EachPairOnceInTheOrderOfItsScans) {
    constexpr int kScans = 40;
    std::vector<int> pids(kScans);
    for (int i = 0; i < kScans; ++i)
        pids[i] = (i * 17) % kScans + 100; // a PID is no place in the database
    std::string database = kHeader;
    for (int i = 0; i < kScans; ++i)
        database += databaseRow(480000 + 3 * i, pids[i], 1, "A");
    spit(dir / "s.csv", database);
    spit(dir / "ipcreg.txt", "GPSMAXDIST 1\nZEROPAD 0\n");

    struct Named {
        int a, b; // places in the database
        double rms;
    };
    std::vector<Named> rows;
    for (int a = 0; a < kScans; ++a)
        for (int b = a + 1; b < kScans && b <= a + 10; ++b)
            rows.push_back({a, b, 0.001 * (a * kScans + b)});
    std::mt19937 random(3);
    std::shuffle(rows.begin(), rows.end(), random);
    for (size_t i = 0; i < rows.size(); i += 7) // named again further on, with another RMS
        rows.push_back({rows[i].b, rows[i].a, rows[i].rms + 0.5});
    std::string rms = kRmsHeader;
    for (const Named &r : rows)
        rms += rmsRow(pids[r.a], pids[r.b], r.rms);
    spit(dir / "s_rms.csv", rms);

    SurveyModel model;
    std::string message;
    ASSERT_TRUE(
        buildSurveyModel(derivedRunFiles((dir / "s.csv").string()), model, message, RecordUse{}))
        << message;
    std::vector<std::pair<size_t, size_t>> expected;
    for (size_t a = 0; a < kScans; ++a)
        for (size_t b = a + 1; b < kScans && b <= a + 10; ++b)
            expected.emplace_back(a, b);
    ASSERT_EQ(model.pairs.size(), expected.size());
    std::vector<double> last(kScans * kScans, -1);
    for (const Named &r : rows)
        last[std::min(r.a, r.b) * kScans + std::max(r.a, r.b)] = r.rms;
    for (size_t i = 0; i < expected.size(); ++i) {
        const PairEntry &p = model.pairs[i];
        ASSERT_EQ(std::make_pair(p.a, p.b), expected[i]) << i;
        EXPECT_TRUE(p.hasBefore);
        EXPECT_NEAR(p.rmsBefore, last[p.a * kScans + p.b], 1e-6) << p.a << "-" << p.b;
        EXPECT_NEAR(p.spacing, 3.0 * (p.b - p.a), 1e-9);
    }
}

// Scans that share a PID, BSID and LID take the updated rows of that name in
// turn; a row of a name no scan has left, or more rows than scans, change
// nothing.
TEST_F(SurveyModelTables, UpdatedRowsGoToTheScansOfTheirNameInTurn) {
    spit(dir / "s.csv", std::string(kHeader) + databaseRow(480000, 1, 1, "A") +
                            databaseRow(480010, 2, 1, "A") + databaseRow(480020, 1, 1, "A") +
                            databaseRow(480030, 1, 2, "A") + databaseRow(480040, 1, 1, "B"));
    spit(dir / "ipcreg.txt", "ZEROPAD 0\n");
    spit(dir / "s_updated.csv",
         std::string(kHeader) + databaseRow(480001, 1, 1, "A") + databaseRow(480002, 1, 1, "A") +
             databaseRow(480003, 1, 1, "A") + databaseRow(480004, 3, 1, "A") +
             databaseRow(480005, 1, 1, "B"));
    SurveyModel model;
    std::string message;
    ASSERT_TRUE(
        buildSurveyModel(derivedRunFiles((dir / "s.csv").string()), model, message, RecordUse{}))
        << message;
    ASSERT_EQ(model.scans.size(), 5u);
    const struct {
        bool updated;
        double x; // the updated row's, less the origin
    } expected[] = {{true, 1}, {false, 10}, {true, 2}, {false, 30}, {true, 5}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.scans[i].hasUpdated, expected[i].updated);
        EXPECT_NEAR(model.scans[i].after.x, expected[i].x, 1e-6);
    }
}
