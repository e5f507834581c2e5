// tarvik run by scripts, with its options: endings in any case, a reason for
// every refusal, no empty output for a range that keeps no point, settings
// files and databases refused, --add-offset and --apply-pose.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/tarvik_run.h"
#include "tests/support/las_bytes.h"

namespace {

// Runs the converter with command-line options and checks its status, output text, error text and
// files. Most runs go through the fixture's tarvik(), which passes the arguments straight to the
// program, while runTarvik and a direct runProgram call cover the dialogue, whose older behaviour
// differs on purpose: it refuses b.TXT and writes empty files where an option run refuses. Inputs
// are built in the scratch directory by spit, ptxScan and the byte builders. Many tests loop over
// a table of cases that reuse file names, so they reset the files before a run and check for
// leftovers after it.
bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A PTX scan header of `cols` x `rows` with `matrix` as its last four lines.
std::string ptxScan(int cols, int rows, const char *matrix) {
    return std::to_string(cols) + "\n" + std::to_string(rows) + "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n" +
           matrix;
}

const char *kIdentity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

// A quarter turn about z (x goes to y), then a shift to (480100, 5000200, 50).
const char *kTurnAndShift = "0 1 0 0\n-1 0 0 0\n0 0 1 0\n480100 5000200 50 1\n";

struct TarvikOptions : ScratchTest {
    // The program runs inside the scratch directory, so tests pass bare file names and the
    // expected messages carry no path. The input is empty by default, so a run with options must
    // finish without an answer from the user.
    ProgramRun tarvik(const std::vector<std::string> &args, const std::string &input = "") {
        return runProgram(TARVIK_EXE, args, input, dir);
    }
};

} // namespace

TEST_F(TarvikOptions, HelpAndBannerNameEveryFormat) {
    const ProgramRun help = tarvik({"--help"});
    // With an option but no file to convert, the program prints its banner.
    const ProgramRun banner = tarvik({"--no-filter"});
    // The two spaces on both sides match an ending where it stands alone in the list of formats,
    // not where it is mentioned in a sentence.
    for (const char *ending : {".rxp", ".ptx", ".las", ".laz", ".txt", ".obj", ".bov"})
        EXPECT_TRUE(contains(help.out, std::string("  ") + ending + "  ")) << ending;
    EXPECT_TRUE(contains(help.out, "--add-offset"));
    EXPECT_TRUE(contains(help.out, "--apply-pose"));
    // Takes the banner up to the words "tarvik, the". If they are missing, find gives npos, substr
    // returns the whole output and the comparison fails.
    EXPECT_EQ(banner.out.substr(0, banner.out.find("tarvik, the")),
              "A simple binary converter\n"
              "RXP,PTX,LAS,txt,obj to binary object vertex file (.bov) converter\n"
              "Version " SURVEY_VERSION "\n");
    EXPECT_TRUE(contains(banner.out, "Reads scanner streams (.rxp), PTX and LAS scans, text points "
                                     "(.txt), OBJ vertices\n"));
}

// The new formats match in any case always; the old ones only with an option,
// so the dialogue's documented refusal of b.TXT stays.
TEST_F(TarvikOptions, EndingsMatchInAnyCaseWithAnOption) {
    LasLayout las;
    las.records = {{{1, 2, 3}}};
    spit(dir / "PINE.LAS", lasBytes(las));
    spit(dir / "S.Ptx", ptxScan(1, 1, kIdentity) + "1 2 3 0.5\n");
    spit(dir / "b.TXT", "1 2 3\n");
    spit(dir / "o.OBJ", "v 1 2 3\n");
    spit(dir / "s.RXP", scanStreamBytes({{1, 2, 3}}));
    // LAS and PTX are converted here despite their capitals, but b.TXT is refused; the same b.TXT
    // is converted below once an option is given.
    const TarvikRun dialogue = runTarvik(dir, {"PINE.LAS", "S.Ptx", "b.TXT"});
    EXPECT_TRUE(contains(dialogue.body, "Completed converting 1 of 1 points in file PINE.LAS\n"));
    EXPECT_TRUE(contains(dialogue.body, "Completed converting 1 of 1 points in file S.Ptx\n"));
    EXPECT_TRUE(contains(dialogue.body, "Cannot Convert file b.TXT\n"));
    EXPECT_FALSE(fs::exists(dir / "b.bov"));

    // Overwrites the PINE.bov that the dialogue run made from PINE.LAS, then moves it to a name
    // with a capital ending. Its point differs from those of the other inputs, so P.txt can be
    // traced to this file.
    spit(dir / "PINE.bov", bovBytes({{4, 5, 6}}));
    fs::rename(dir / "PINE.bov", dir / "P.BOV");
    const ProgramRun r = tarvik({"--no-filter", "b.TXT", "o.OBJ", "s.RXP", "P.BOV"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The two counts come from the one BOV file, which is turned into text; the three conversions
    // to BOV add nothing to the error text.
    EXPECT_EQ(r.err, "1 points successfully loaded! \n1 points successfully written! \n");
    expectBovRecords(dir / "b.bov", {{1, 2, 3}});
    expectBovRecords(dir / "o.bov", {{1, 2, 3}});
    expectBovRecords(dir / "s.bov", {{1, 2, 3}});
    EXPECT_EQ(slurp(dir / "P.txt"), "4.000000 5.000000 6.000000\n");
}

// Every file an option run does not convert says why, on one line, and
// leaves no output behind.
TEST_F(TarvikOptions, EveryRefusalGivesItsReason) {
    spit(dir / "q.dat", "1 2 3\n");
    spit(dir / "noending", "1 2 3\n");
    // A directory with a readable ending gets past the check of the name and fails when it is
    // opened.
    fs::create_directory(dir / "folder.txt");
    spit(dir / "ipcreg.txt", "# varnel's settings\nGPSMINDIST 0\nGPSMAXDIST 100\nMAXITER 5\n");
    spit(dir / "survey.txt",
         "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
         "480123.75,5000456.5,95.2,0,0,0,480123.75,5000456.5,95.2,0,0,0,0,1,1,1,A\n");
    // The same 17 fields without the line of column names. The row begins with three numbers, as a
    // point would, so it has to be recognised by its own shape.
    spit(dir / "rows.txt", "480123.75,5000456.5,95.2,0,0,0,480123.75,5000456.5,95.2,0,0,0,0,1,1,"
                           "1,A\n");
    const struct {
        const char *arg, *err;
    } cases[] = {
        {"q.dat", "Cannot convert q.dat: tarvik does not read .dat files; it reads .rxp, .ptx, "
                  ".las, .laz, .e57, .txt, .obj and .bov files\n"},
        {"noending", "Cannot convert noending: its name has no ending; tarvik reads .rxp, .ptx, "
                     ".las, .laz, .e57, .txt, .obj and .bov files\n"},
        {"missing.txt", "Cannot convert missing.txt: it cannot be opened (No such file or "
                        "directory)\n"},
        {"missing.rxp", "Cannot convert missing.rxp: it cannot be opened (No such file or "
                        "directory)\n"},
        {"folder.txt", "Cannot convert folder.txt: it cannot be opened (Is a directory)\n"},
        {"ipcreg.txt", "Cannot convert ipcreg.txt: it is a varnel settings file (line 2: "
                       "GPSMINDIST 0), not a point file\n"},
        {"survey.txt", "Cannot convert survey.txt: it is a scan database (line 1: "
                       "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID), "
                       "not a point file\n"},
        {"rows.txt", "Cannot convert rows.txt: it is a scan database (line 1: "
                     "480123.75,5000456.5,95.2,0,0,0,480123.75,5000456.5,95.2,0,0,0,0,1,1,1,A), "
                     "not a point file\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = tarvik({"--no-filter", c.arg});
        EXPECT_EQ(r.status, 1) << c.arg;
        EXPECT_EQ(r.err, c.err);
        // The closing time line is printed for a refused file too, so a script reading the output
        // sees an end for each argument.
        EXPECT_TRUE(contains(r.out, std::string("0 s to Convert ") + c.arg + ":\n")) << r.out;
        // This line opens a conversion's report, so its absence shows that the refusal came before
        // the conversion began.
        EXPECT_FALSE(contains(r.out, "Data Structure Size")) << c.arg;
    }
    for (const char *left : {"q.bov", "missing.bov", "ipcreg.bov", "survey.bov", "rows.bov"})
        EXPECT_FALSE(fs::exists(dir / left)) << left;

    // The dialogue keeps its documented conversion: an empty ipcreg.bov.
    const TarvikRun dialogue = runTarvik(dir, {"ipcreg.txt"});
    EXPECT_TRUE(contains(dialogue.body, "Completed converting 0 of 0 points in file ipcreg.txt\n"));
    EXPECT_EQ(slurp(dir / "ipcreg.bov"), "");
}

// A range that keeps no point writes nothing with an option (status 1), so a
// good BOV file stays; each format says so. Without, the empty file of the
// documented run is written and warned about.
TEST_F(TarvikOptions, ARangeThatKeepsNoPointWritesNoFile) {
    // The point 9 9 9 occurs in none of the inputs, so an unchanged file cannot be mistaken for a
    // fresh conversion.
    const std::string good = bovBytes({{9, 9, 9}});
    LasLayout las;
    // With a scale of 1 the integers are the coordinates themselves, putting the two points at
    // ranges 10 and 20, both beyond the limit of 5 used below.
    las.scale[0] = las.scale[1] = las.scale[2] = 1;
    las.records = {{{10, 0, 0}}, {{0, 20, 0}}};
    spit(dir / "p.txt", "4000 0 0\n0 20 0\n");
    spit(dir / "p.las", lasBytes(las));
    spit(dir / "p.rxp", scanStreamBytes({{10, 0, 0}, {0, 20, 0}}));
    spit(dir / "p.ptx", ptxScan(1, 2, kIdentity) + "10 0 0 1\n0 20 0 1\n");
    // A file without points gets a message of its own, since the range is not what emptied it.
    spit(dir / "e.txt", "# no point at all\n");
    const struct {
        const char *arg, *err;
    } cases[] = {
        {"p.txt", "Cannot convert p.txt: none of its 2 points lies within the range 0 to 5; "
                  "nothing was written\n"},
        {"p.las", "Cannot convert p.las: none of its 2 points lies within the range 0 to 5; "
                  "nothing was written\n"},
        {"p.rxp", "Cannot convert p.rxp: none of its 2 points lies within the range 0 to 5; "
                  "nothing was written\n"},
        {"p.ptx", "Cannot convert p.ptx: none of the 2 points of scan 1 lies within the range 0 "
                  "to 5; nothing was written for it\n"},
        {"e.txt", "Cannot convert e.txt: it holds no point; nothing was written\n"},
    };
    for (const auto &c : cases) {
        // Swaps the three letters after the dot, p.las to p.bov. The fixed position 2 needs file
        // names of one letter.
        const std::string bov = std::string(c.arg).replace(2, 3, "bov");
        // Four cases share p.bov, so it is written afresh for each of them; damage done by one
        // case then cannot show up in the next.
        spit(dir / bov, good);
        const ProgramRun r = tarvik({"--range", "0", "5", c.arg});
        EXPECT_EQ(r.status, 1) << c.arg;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(contains(r.out, "Completed converting")) << r.out;
        EXPECT_EQ(slurp(dir / bov), good) << c.arg << ": the good file is never replaced";
        EXPECT_FALSE(fs::exists(dir / "p.boh")) << "nor is a header written for nothing";
    }

    // The dialogue gets the same range through its input: 1 switches the filter on, then come 0
    // and 5.
    const ProgramRun range = runProgram(TARVIK_EXE, {"p.txt"}, "1\n0\n5\n\n", dir);
    // An empty result counts as success here, with a warning, where the same file and range gave
    // status 1 with the option.
    EXPECT_EQ(range.status, 0);
    EXPECT_EQ(range.err, "No point of p.txt lies within the range 0 to 5: p.bov holds no point\n");
    // p.bov still held the good record from the loop, so this run did replace it with an empty
    // file.
    EXPECT_EQ(slurp(dir / "p.bov"), "");
}

// Of a PTX file, only the scan that keeps no point is left out.
TEST_F(TarvikOptions, APtxScanThatKeepsNoPointIsLeftOut) {
    spit(dir / "s.ptx",
         ptxScan(1, 1, kIdentity) + "30 0 0 1\n" + ptxScan(1, 1, kIdentity) + "3 0 0 1\n");
    const ProgramRun r = tarvik({"--range", "0", "5", "s.ptx"});
    // One scan left out is enough for status 1, although the other scan is written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot convert s.ptx: none of the 1 points of scan 1 lies within the range "
                     "0 to 5; nothing was written for it\n");
    EXPECT_FALSE(fs::exists(dir / "s.bov"));
    // The second scan keeps its number in the name even though the first produced no file, so
    // names follow the place in the PTX file.
    expectBovRecords(dir / "s_2.bov", {{3, 0, 0}});
}

// BOV to text with the offset of the BOH header added back, and headers that
// cannot be used refused before anything is written.
TEST_F(TarvikOptions, AddOffsetGivesTheFullCoordinatesBack) {
    spit(dir / "scan.txt", "480123.75 5000456.5 95.25\n480124.5 5000457 96\n");
    // The next run needs the scan.bov and scan.boh written here, so a failure stops the test.
    ASSERT_EQ(tarvik({"--no-filter", "scan.txt"}).status, 0);
    const ProgramRun r = tarvik({"--add-offset", "scan.bov"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Adding the offset 480000.000000 5000000.000000 0.000000 of "
                                "scan.boh\n"))
        << r.out;
    // The run has replaced the input scan.txt, and the six decimals tell the new text from the
    // old. The reduced values, such as 123.75 and 456.5, are exact as floats, so adding the offset
    // back gives the original numbers without rounding.
    EXPECT_EQ(slurp(dir / "scan.txt"), "480123.750000 5000456.500000 95.250000\n"
                                       "480124.500000 5000457.000000 96.000000\n");

    const char *kLoadedAndWritten =
        "1 points successfully loaded! \n1 points successfully written! \n";
    // The double 1.0 in little-endian order, then sixteen zero bytes for y and z. The length 8
    // must be given because the literal begins with zero bytes, where a C string would end.
    const std::string offsetOne = std::string("\0\0\0\0\0\0\xf0\x3f", 8) + std::string(16, '\0');
    const struct {
        const char *what;
        const char *boh; // nullptr: no header
        int status;
        const char *text; // the text file afterwards, or nullptr for none
        const char *outLine, *err;
    } cases[] = {
        {"no header: written as stored", nullptr, 0, "1.500000 2.000000 3.000000\n",
         "No offset header p.boh: the coordinates are written as stored\n", kLoadedAndWritten},
        {"an offset of 1 in x", offsetOne.c_str(), 0, "2.500000 2.000000 3.000000\n",
         "Adding the offset 1.000000 0.000000 0.000000 of p.boh\n", kLoadedAndWritten},
        {"a header of 10 bytes", "0123456789", 1, nullptr, "",
         "Cannot convert p.bov: its offset header p.boh: it is 10 bytes, not 24\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files may remain from the case before. An old header would spoil the case without
        // one, and an old text file would defeat the check that a refusal writes none.
        fs::remove(dir / "p.boh");
        fs::remove(dir / "p.txt");
        spit(dir / "p.bov", bovBytes({{1.5f, 2, 3}}));
        // The header of 24 bytes is told apart by its pointer, since strlen would stop at its
        // first zero byte and give 0. The text header has no zero byte and is measured by strlen.
        if (c.boh)
            spit(dir / "p.boh",
                 std::string(c.boh, c.boh == offsetOne.c_str() ? 24 : strlen(c.boh)));
        const ProgramRun run = tarvik({"--add-offset", "p.bov"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(contains(run.out, c.outLine)) << run.out;
        EXPECT_EQ(fs::exists(dir / "p.txt"), c.text != nullptr);
        // A refused case has no text to compare, and its pointer is null.
        if (c.text) {
            EXPECT_EQ(slurp(dir / "p.txt"), c.text);
        }
    }
}

// The scan's matrix moves its points into the file's frame (then offset as
// any point), while the range is still measured from the scanner.
TEST_F(TarvikOptions, ApplyPoseMovesPtxScansIntoTheCommonFrame) {
    // The first point is at range 3.7 from the scanner and is kept. The line of zeros is a missing
    // return and is not counted, and the point at 40 is filtered out, which gives 1 of 2. Measured
    // after the move, the first point would be millions away and be lost too.
    spit(dir / "s.ptx", ptxScan(3, 1, kTurnAndShift) + "1 2 3 0.5\n0 0 0 0\n40 0 0 1\n");
    const ProgramRun r = tarvik({"--apply-pose", "--range", "0", "10", "s.ptx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The offset is chosen from the moved coordinates: the first point lands at 480098 5000201 53,
    // which leaves 98 201 53 in the record.
    EXPECT_TRUE(contains(r.out, " Offset by 480000.000000 5000000.000000 0.000000\n"
                                "Completed converting 1 of 2 points in file s.ptx\n"))
        << r.out;
    EXPECT_EQ(readBoh(dir / "s.boh"), (std::array<double, 3>{480000, 5000000, 0}));
    expectBovRecords(dir / "s.bov", {{98, 201, 53}}); // (1,2,3) turned to (-2,1,3), then shifted

    const struct {
        const char *what, *matrix, *err;
    } faults[] = {
        {"a projective last column", "1 0 0 0\n0 1 0 0\n0 0 1 0.5\n0 0 0 1\n",
         "Error in PTX file f.ptx line 10: the matrix is no pose: its lines must end in 0, 0, 0 "
         "and 1\n"},
        {"a scale of 2", "2 0 0 0\n0 2 0 0\n0 0 2 0\n0 0 0 1\n",
         "Error in PTX file f.ptx line 10: the matrix is no pose: its rotation is not "
         "orthonormal\n"},
    };
    for (const auto &f : faults) {
        // The last run of the previous case leaves an f.bov, which would make the check below
        // fail.
        fs::remove(dir / "f.bov");
        spit(dir / "f.ptx", ptxScan(1, 1, f.matrix) + "1 2 3 0.5\n");
        const ProgramRun run = tarvik({"--apply-pose", "f.ptx"});
        EXPECT_EQ(run.status, 1) << f.what;
        EXPECT_EQ(run.err, f.err);
        EXPECT_FALSE(fs::exists(dir / "f.bov")) << f.what;
        // Converts the same file without the pose, which succeeds and writes f.bov, so it has to
        // follow the check that none exists.
        EXPECT_EQ(tarvik({"--no-filter", "f.ptx"}).status, 0) << "unchecked when not applied";
    }
}
