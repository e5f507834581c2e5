// tarvik on PTX input: one BOV file per scan in the scanner's frame, missing
// returns skipped, and broken files reported with their line number.
#include "tests/e2e/tarvik_run.h"

namespace {

// Runs the converter on PTX files built as text and checks the report, the files and the records.
// A file is made of one or more scans, each a ten-line header from ptxHeader followed by columns
// times rows point lines, and the second scan of a file goes to a name ending in _2. The headers
// carry a scanner position and a shift that would spoil the expected records if either were
// applied.
struct TarvikPtx : ScratchTest {};

// A scan header of `cols` x `rows` whose matrix would move the points far
// away: the conversion must not apply it.
std::string ptxHeader(const char *cols, const char *rows) {
    return std::string(cols) + "\n" + rows +
           "\n10 20 30\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n500 600 700 1\n";
}

} // namespace

TEST_F(TarvikPtx, EachScanGoesToItsOwnFileInTheScannersFrame) {
    // Mixes variations the reader must accept: a missing return, a point with colour, a blank line
    // between the scans and a line ending in a carriage return.
    spit(dir / "site.ptx", ptxHeader("3", "1") + "1.5 2.5 3.5 0.5\n0 0 0 0\n4 5 6 0.1 10 20 30\n" +
                               "\n" + ptxHeader("1", "2") + "7 8 9 1\r\n-1 -2 -3 0.25\n");
    const TarvikRun r = runTarvik(dir, {"site.ptx"});
    // The missing return is left out of both numbers, so the first scan of three lines reports 2
    // of 2.
    EXPECT_EQ(r.body, "Data Structure Size = 16\n"
                      "Loading file site.ptx \n"
                      "Scan 1 of site.ptx into site.bov\n"
                      "Completed converting 2 of 2 points in file site.ptx\n"
                      "Scan 2 of site.ptx into site_2.bov\n"
                      "Completed converting 2 of 2 points in file site.ptx\n"
                      "0 s to Convert site.ptx:\n");
    EXPECT_EQ(r.err, "");
    expectBovRecords(dir / "site.bov", {{1.5f, 2.5f, 3.5f}, {4, 5, 6}});
    expectBovRecords(dir / "site_2.bov", {{7, 8, 9}, {-1, -2, -3}});
}

TEST_F(TarvikPtx, RangeFilterCountsFromTheScanner) {
    // The first point is exactly 10 from the scanner and is kept. With the matrix applied it would
    // lie hundreds away and be dropped.
    spit(dir / "s.ptx", ptxHeader("2", "1") + "6 8 0 1\n60 0 0 1\n");
    const TarvikRun r = runTarvik(dir, {"s.ptx"}, "1\n0\n10\n");
    EXPECT_NE(r.body.find("Completed converting 1 of 2 points in file s.ptx\n"), std::string::npos);
    expectBovRecords(dir / "s.bov", {{6, 8, 0}});
}

TEST_F(TarvikPtx, BrokenFilesAreReportedWithTheLineNumber) {
    const std::string header = ptxHeader("2", "1");
    const struct {
        std::string text;
        const char *err;
        // True once the header has been read whole, even if the first point line is the broken one
        // and no record was written.
        bool partial; // the records of a scan cut short are kept under the ".partial" name
    } rows[] = {
        {"", "Error in PTX file s.ptx line 1: the file holds no scan\n", false},
        {"two\n", "Error in PTX file s.ptx line 1: expected the column count\n", false},
        {"2.5\n1\n", "Error in PTX file s.ptx line 1: the column count is not a whole number\n",
         false},
        {"4294967295\n1\n",
         "Error in PTX file s.ptx line 1: the column count is too large (at most 2147483648)\n",
         false},
        {"2\n-1\n", "Error in PTX file s.ptx line 2: the row count is not a whole number\n", false},
        {"2\n1e12\n",
         "Error in PTX file s.ptx line 2: the row count is too large (at most 2147483648)\n",
         false},
        {header.substr(0, 19),
         "Error in PTX file s.ptx line 5: the file ends inside a scan header\n", false},
        {"2\n1\n1 2\n",
         "Error in PTX file s.ptx line 3: expected three numbers (scanner position "
         "or axis)\n",
         false},
        {header + "1 2 3 4\n",
         "Error in PTX file s.ptx line 12: the file ends before the scan's "
         "last point\n",
         true},
        {header + "1 2 3 4\n1 2 x 4\n",
         "Error in PTX file s.ptx line 12: expected x y z "
         "intensity, optionally r g b\n",
         true},
        {header + "1 2 3\n",
         "Error in PTX file s.ptx line 11: expected x y z intensity, "
         "optionally r g b\n",
         true},
    };
    for (const auto &row : rows) {
        // A partial file from the row before would be taken for this row's.
        fs::remove(dir / "s.bov.partial");
        // Stands for an earlier good conversion; its three letters are no BOV record, so any
        // rewrite shows.
        spit(dir / "s.bov", "old");
        spit(dir / "s.ptx", row.text);
        const TarvikRun r = runTarvik(dir, {"s.ptx"});
        const std::string kept =
            row.partial ? "s.bov is left as it was; the whole records written are kept in "
                          "s.bov.partial\n"
                        : "";
        // The note about the partial file follows the error itself and is expected just for the
        // rows that leave one.
        EXPECT_EQ(r.err, row.err + kept) << row.text;
        EXPECT_EQ(slurp(dir / "s.bov"), "old") << "a broken scan never replaces a point file";
        EXPECT_EQ(fs::exists(dir / "s.bov.partial"), row.partial) << row.text;
    }
}
