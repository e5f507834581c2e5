// The scan database: the row rule, the global offset, scan file names,
// loading a file and writing the updated database.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/varnel/setup/console_capture.h"
#include "varnel/app/console.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/scan_database.h"

using namespace varnel;

namespace {

// The angle checks below use EXPECT_EQ, so the parser has to multiply degrees by this very double;
// a factor that differs in its last bits could fail them.
constexpr double kDeg = 0.017453292519943295;
// Serves both as the first line of the loaded files and as the expected first line of the written
// one, so a change in column names or order shows up in either direction. The closing newline lets
// the tests append rows directly.
const char *const kHeader =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";

// PID and LID are compared only for rows that parse; rejected rows carry 0 and an empty string as
// fillers.
struct RowCase {
    const char *line;
    bool parses;
    int32_t PID; // when it parses
    const char *LID;
};

} // namespace

// The values differ from column to column wherever a swap would matter, so a number landing in its
// neighbour's field fails. Two fields have no column of their own: adjustedPosition.z starts as a
// copy of Z, and loadedYaw as a copy of the converted Yaw.
TEST(ScanRow, FillsEveryColumnWithAnglesInRadians) {
    ScanRecord r{};
    ASSERT_TRUE(parseScanRow("512345.5,5001234.25,99.5,1,-2,90,512346.5,5001235.5,101.5,1.75,"
                             "0.01,0.02,0.03,2,17,-4,North7\n",
                             r));
    EXPECT_EQ(r.position.x, 512345.5);
    EXPECT_EQ(r.position.y, 5001234.25);
    EXPECT_EQ(r.position.z, 99.5);
    EXPECT_EQ(r.adjustedPosition.z, 99.5);
    EXPECT_EQ(r.Roll, 1 * kDeg);
    EXPECT_EQ(r.Pitch, -2 * kDeg);
    EXPECT_EQ(r.Yaw, 90 * kDeg);
    EXPECT_EQ(r.loadedYaw, 90 * kDeg);
    EXPECT_EQ(r.GX, 512346.5);
    EXPECT_EQ(r.GY, 5001235.5);
    EXPECT_EQ(r.GZ, 101.5);
    EXPECT_EQ(r.GH, 1.75);
    EXPECT_EQ(r.SDGX, 0.01);
    EXPECT_EQ(r.SDGY, 0.02);
    EXPECT_EQ(r.SDGZ, 0.03);
    EXPECT_EQ(r.GPSCORR, 2);
    EXPECT_EQ(r.PID, 17);
    EXPECT_EQ(r.BSID, -4);
    EXPECT_EQ(r.LID, "North7");
}

// Each number ends in exactly one separator character of any kind; blanks
// may follow it but not precede it.
TEST(ScanRow, SeparatorsIntegersAndTheLid) {
    // Both strings are named locals because the cases keep only c_str() pointers into them; they
    // must outlive the loop.
    const std::string longLid(40, 'L');
    const std::string longRow = "1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6," + longLid + "\n";
    // Anything that stops a number counts as its separator, so a bad integer can shift the columns
    // instead of failing the row. With 1.5 as GPSCORR, the 1 is read, the point separates, 5
    // becomes PID, the next 5 becomes BSID and the LID is "6,A". With 008 as PID, octal reading
    // takes 00, the 8 separates, and the comma then stands where BSID should start, so the row is
    // rejected. The LID runs to the first whitespace, which is why commas stay in it and a
    // carriage return does not.
    const RowCase cases[] = {
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", true, 5, "A"},
        {"1;2;3;0;0;0;1;2;3;0;0;0;0;0;5;6;A\n", true, 5, "A"},
        {"1\t2\t3\t0\t0\t0\t1\t2\t3\t0\t0\t0\t0\t0\t5\t6\tA\n", true, 5, "A"},
        {"1 2 3 0 0 0 1 2 3 0 0 0 0 0 5 6 A\n", true, 5, "A"},
        {"1, 2,  3, 0,0,0,1,2,3,0,0,0,0,0, 5,\t6,   A\n", true, 5, "A"},
        {"1|2/3:0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", true, 5, "A"},  // any character separates
        {"1 ,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", false, 0, ""}, // blank before a comma
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5 ,6,A\n", false, 0, ""},
        {"1,,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", false, 0, ""},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,010,6,A\n", true, 8, "A"}, // "%i": octal
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,0x1F,6,A\n", true, 31, "A"},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,008,6,A\n", false, 0, ""}, // stops at the 8
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A1 extra words here\n", true, 5, "A1"},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A1\r\n", true, 5, "A1"},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A1,B2\n", true, 5, "A1,B2"},
        {longRow.c_str(), true, 5, longLid.c_str()},          // kept whole
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,\n", false, 0, ""}, // no LID
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,", false, 0, ""},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6", false, 0, ""},
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,1.5,5,6,A\n", true, 5, "6,A"}, // the point ends GPSCORR
        {"1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6.5,A\n", true, 5, "5,A"}, // ".", then "5,A" is the LID
        {"1e3,2.5E-1,-3,0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", true, 5, "A"},
        {"  1,2,3,0,0,0,1,2,3,0,0,0,0,0,5,6,A\n", true, 5, "A"},
        {"\n", false, 0, ""},
        {"", false, 0, ""},
        {"X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n", false, 0, ""},
    };
    for (const RowCase &c : cases) {
        ScanRecord r{};
        // Marker values that no case expects. Rows without a LID fail only after PID has been
        // read, so the parser may not store fields in the record until the whole row is accepted.
        r.PID = -99;
        r.LID = "untouched";
        ASSERT_EQ(parseScanRow(c.line, r), c.parses) << '"' << c.line << '"';
        if (c.parses) {
            EXPECT_EQ(r.PID, c.PID) << c.line;
            EXPECT_EQ(r.LID, c.LID) << c.line;
        } else {
            EXPECT_EQ(r.PID, -99) << "a rejected row must not touch the record: " << c.line;
            EXPECT_EQ(r.LID, "untouched") << c.line;
        }
    }
}

// Despite the thousands, the offset is the whole number part and not a multiple of 1000:
// 512345.678 gives 512345, not 512000. Coordinates of 1000 or less, negative ones of any size and
// NaN get no offset.
TEST(GlobalOffset, WholeThousandsOfTheFirstRowDividedAndMultipliedBack) {
    const struct {
        double coordinate, offset;
    } cases[] = {
        {512345.678, 512345.0},
        {5001234.5, 5001234.0},
        {999.2, 0.0},
        {1000.0, 0.0}, // only greater than 1000 counts
        {1000.5, 1000.0},
        {1001.0, 1000.9999999999999}, // the division and the multiplication both round
        {-5001234.5, 0.0},
        {NAN, 0.0},
        {2147483647.5, 2147483647.0},
        {3e9 + 0.5, 3e9}, // beyond 32 bits: the whole number part, without overflow
        {1e300, 1e300},
    };
    for (const auto &c : cases) {
        // The same coordinate goes into x and z with a zero between them, which shows that each
        // axis gets its offset independently of the others.
        const Vec3 off = globalOffsetFrom(Vec3{c.coordinate, 0, c.coordinate});
        EXPECT_EQ(off.x, c.offset) << c.coordinate;
        EXPECT_EQ(off.y, 0.0);
        EXPECT_EQ(off.z, c.offset) << c.coordinate;
    }
    // Returning the whole part directly would give exactly 1001 here. The offset is subtracted
    // from every position, so such a simplification would change results in their last bits.
    EXPECT_NE(globalOffsetFrom(Vec3{1001, 0, 0}).x, 1001.0);
}

TEST(ScanFileName, PadsOnlyWhenZeropadIsOne) {
    // The name is the database path without its extension, then PID, BSID and LID. Padding is to
    // three characters with the minus sign included, so -5 becomes -05, and longer numbers are
    // never cut. The lowest PID is written as a subtraction because 2147483648 does not fit an int
    // before the minus is applied.
    const struct {
        int32_t PID, BSID;
        const char *LID;
        int32_t zeropad;
        const char *name;
    } cases[] = {
        {5, 12, "A1", 1, "D:\\survey\\scans_005_012_A1.bov"},
        {5, 12, "A1", 0, "D:\\survey\\scans_5_12_A1.bov"},
        {5, 12, "A1", 2, "D:\\survey\\scans_5_12_A1.bov"},
        {1234, 0, "A1", 1, "D:\\survey\\scans_1234_000_A1.bov"},
        {-5, 7, "A1", 1, "D:\\survey\\scans_-05_007_A1.bov"},
        {-2147483647 - 1, 2147483647, "Z", 1, "D:\\survey\\scans_-2147483648_2147483647_Z.bov"},
        {1, 2, "AVeryLongLocationId", 1, "D:\\survey\\scans_001_002_AVeryLongLocationId.bov"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(buildScanFileName("D:\\survey\\scans.csv", c.PID, c.BSID, c.LID, c.zeropad),
                  c.name);
}

// One RunState lives through a whole test, so what load() puts into it is what later steps, such
// as writing the updated database, work on.
struct ScanDatabase : ScratchTest {
    RunState run;
    // The capture opens before the load so that the returned text holds all the load prints. The
    // loader's own result is dropped here; a failed load shows only in that text and in the scans.
    std::string load(const std::string &content, const std::string &name = "site.csv") {
        spit(dir / name, content);
        ConsoleCapture console(dir, "");
        loadScanDatabase(run, (dir / name).string());
        return console.finish();
    }
};

// A database without rows is no failure: the load reports zero scans and the offset stays zero.
TEST_F(ScanDatabase, HeaderOnlyGivesAnEmptyTable) {
    const std::string out = load(kHeader);
    const std::string path = (dir / "site.csv").string();
    EXPECT_EQ(out, "Loading 0 Scans from file " + path + " \n\nFiles to be processed:  \n\n");
    EXPECT_TRUE(run.scans.empty());
    EXPECT_EQ(run.globalOffset.x, 0);
}

TEST_F(ScanDatabase, LoadsRowsInOrderReducedByTheFirstRowsOffset) {
    const std::string out =
        load(std::string(kHeader) + "512345.678,5001234.5,999.2,0,0,45,0,0,0,0,0,0,0.1,0,1,1,A\n"
                                    "# a comment between rows\n"
                                    "x crossed out,1,2\n"
                                    " 1,2,3,0,0,0,0,0,0,0,0,0,0,0,9,9,Blank\n"
                                    "509345.5,5004234.25,-20,0,0,0,0,0,0,0,0,0,0.2,0,2,1,B\n");
    // The three lines between the rows are not even counted, as the 2 in the message shows. The
    // one with a leading space would satisfy parseScanRow; it is the loader that passes over it
    // because of how the line begins. A leading tab does not have this effect, as the next test
    // shows.
    ASSERT_EQ(run.scans.size(), 2u);
    EXPECT_EQ(run.globalOffset.x, 512345.0);
    EXPECT_EQ(run.globalOffset.y, 5001234.0);
    EXPECT_EQ(run.globalOffset.z, 0.0);
    // 0.678 has no exact binary form, so the subtraction leaves a rounding remainder and needs a
    // tolerance; the halves and quarters below are exact.
    EXPECT_NEAR(run.scans[0].position.x, 0.678, 1e-9);
    EXPECT_EQ(run.scans[0].position.y, 0.5);
    EXPECT_NEAR(run.scans[0].position.z, 999.2, 1e-12);
    EXPECT_EQ(run.scans[1].position.x, -2999.5); // thousands away: still the first row's offset
    EXPECT_EQ(run.scans[1].position.y, 3000.25);
    EXPECT_EQ(run.scans[1].adjustedPosition.z, -20.0);
    EXPECT_EQ(run.scans[1].SDGZ, 0.2);
    const std::string base = (dir / "site").string();
    EXPECT_EQ(run.scans[0].bovFileName, base + "_001_001_A.bov");
    EXPECT_EQ(run.scans[1].bovFileName, base + "_002_001_B.bov");
    EXPECT_EQ(out, "Loading 2 Scans from file " + base + ".csv \n\nFiles to be processed:  \n\n" +
                       base + "_001_001_A.bov \n" + base + "_002_001_B.bov \n");
    for (const ScanRecord &s : run.scans)
        EXPECT_TRUE(s.pairResults.empty()) << "no pair is registered at load";
}

// Counted lines that do not parse lower the scan count: no record is left
// unfilled.
TEST_F(ScanDatabase, CountedLinesThatDoNotParseAreLeftOut) {
    run.settings.ZEROPAD = 0;
    const std::string out = load("1,2,3,0,0,0,0,0,0,0,0,0,0,0,7,7,FirstLineIsDropped\n"
                                 "\n"
                                 "1,2,3,0,0,0,0,0,0,0,0,0,0,0,1,1\n"
                                 "1 ,2,3,0,0,0,0,0,0,0,0,0,0,0,2,1,BlankBeforeComma\n"
                                 "1,2,3,0,0,0,0,0,0,0,0,0,0,0,008,1,Octal\n"
                                 "2500.5,1200.5,3,0,0,0,0,0,0,0,0,0,0,0,3,1,C\n"
                                 "\t1,2,3,0,0,0,0,0,0,0,0,0,0,0,4,1,D\n");
    // The count is taken before parsing. It includes the empty line and the first line, which is
    // then dropped as if it were a header. Of the seven, one is dropped, four do not parse and two
    // become scans.
    EXPECT_EQ(out.substr(0, out.find(" from")), "Loading 7 Scans");
    ASSERT_EQ(run.scans.size(), 2u);
    EXPECT_EQ(run.scans[0].PID, 3);
    EXPECT_EQ(run.scans[1].PID, 4);
    EXPECT_EQ(run.scans[1].bovFileName, (dir / "site_4_1_D.bov").string());
    // The offset comes from the first row that parsed.
    EXPECT_EQ(run.globalOffset.x, 2500.0);
    EXPECT_EQ(run.globalOffset.y, 1200.0);
    // A coordinate below 1000 is reduced too: the offset is chosen once and applies to every row,
    // giving -2499 here.
    EXPECT_EQ(run.scans[1].position.x, 1.0 - 2500.0);
    for (const ScanRecord &s : run.scans)
        EXPECT_TRUE(s.pairResults.empty());
}

// The comparison covers the whole console text, so it also requires that no "Loading" line appears
// when the file cannot be opened.
TEST_F(ScanDatabase, AMissingDatabaseEndsTheRunWithTheFileMessage) {
    const std::string path = (dir / "missing.csv").string();
    ConsoleCapture console(dir, "");
    msgRunAborted(loadScanDatabase(run, path));
    EXPECT_EQ(console.finish(),
              "Unable to open file: " + path +
                  "\nPlease verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}

// Tests must call load() and set run.names.updatedDatabase before write(), which takes the rows,
// the offset and the path from run.
struct UpdatedDatabase : ScanDatabase {
    // Writes the updated database; returns the console, a failure reported
    // as the program's top reports it.
    std::string write() {
        ConsoleCapture console(dir, "");
        // The result goes to msgRunAborted on success as well; the column test below relies on it
        // printing nothing in that case.
        msgRunAborted(writeUpdatedDatabase(run, run.globalOffset));
        return console.finish();
    }
};

// Writing reverses the load: the offset is added back and angles return to degrees. The second
// scan is held at x = 10 and comes out as 512355.000000.
TEST_F(UpdatedDatabase, WritesTheSeventeenColumnsInFullCoordinates) {
    load(std::string(kHeader) +
         "512345.678,5001234.5,999.2,1.5,-2,90,512345.7,5001234.6,1001.2,2,0.01,0.02,0.03,0,5,12,"
         "LongLocationName\n"
         "512355,5001244,999,0,0,-45,1,2,3,0,0,0,0,0,6,12,B\n");
    deriveOutputNames(run.names, (dir / "site.csv").string());
    // Only adjustedPosition changes, so the 999.250000 expected below proves that the Z column is
    // written from it and not from position.
    run.scans[1].adjustedPosition.z += 0.25; // as the height adjustment would
    const std::string out = write();
    EXPECT_EQ(out, "Writing updated transformation file " + run.names.updatedDatabase + " \n\n");
    EXPECT_EQ(slurp(run.names.updatedDatabase),
              std::string(kHeader) +
                  "512345.678000,5001234.500000,999.200000,1.500000,-2.000000,90.000000,"
                  "512345.700000,5001234.600000,1001.200000,2.000000,0.010000,0.020000,0.030000,"
                  "0,5,12,LongLocationName\n"
                  "512355.000000,5001244.000000,999.250000,0.000000,0.000000,-45.000000,"
                  "1.000000,2.000000,3.000000,0.000000,0.000000,0.000000,0.000000,0,6,12,B\n");
    // Loaded again, the scans keep the file's positions.
    RunState again;
    ConsoleCapture console(dir, "");
    loadScanDatabase(again, run.names.updatedDatabase);
    console.finish();
    ASSERT_EQ(again.scans.size(), 2u);
    EXPECT_EQ(again.globalOffset.x, run.globalOffset.x);
    // Six decimals are enough to carry .678 through the file, so only rounding from the offset
    // arithmetic remains.
    EXPECT_NEAR(again.scans[0].position.x, run.scans[0].position.x, 1e-9);
    EXPECT_EQ(again.scans[0].LID, "LongLocationName");
}

// The two cases fail at different moments: a folder cannot be opened for writing, while /dev/full
// opens normally and refuses the data. With buffered output, a file this short may meet that
// refusal only when it is flushed or closed, so the writer has to check those steps too.
TEST_F(UpdatedDatabase, AFileThatCannotBeCreatedOrWrittenEndsTheRun) {
    load(std::string(kHeader) + "1,2,3,0,0,0,0,0,0,0,0,0,0,0,1,1,A\n");
    const struct {
        const char *name;
        const char *firstWord;
    } cases[] = {{"folder.csv", "Unable to open file: "}, {"full.csv", "Unable to write file: "}};
    fs::create_directory(dir / "folder.csv");
    fs::create_symlink("/dev/full", dir / "full.csv");
    for (const auto &c : cases) {
        run.names.updatedDatabase = (dir / c.name).string();
        // The progress line is expected in both cases, so it must be printed before the file is
        // opened.
        EXPECT_EQ(write(), "Writing updated transformation file " + run.names.updatedDatabase +
                               " \n\n" + c.firstWord + run.names.updatedDatabase +
                               "\nPlease verify the location of the file and try again. ABORTING "
                               "PROGRAM!!!\n");
    }
}
