// tarvik handed broken text, OBJ, BOV and scanner files and outputs it cannot
// write: every run ends with status 0 in bounded time, skips what does not
// parse, names what it cannot use, and leaves only whole records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/e2e/hostile_files.h"

namespace {

// No range filter; the closing pause takes the rest of the line and Enter.
const std::string kNoFilter = "0\n\n";

struct TarvikHostile : ScratchTest {
    ProgramRun tarvik(const std::vector<std::string> &args,
                      const std::string &answers = kNoFilter) {
        return runBounded(TARVIK_EXE, args, answers, dir);
    }
};

// The written and parsed counts of the completion line for `input`; false
// when the run printed none.
bool completion(const std::string &out, const std::string &input, long &written, long &parsed) {
    const size_t at = out.find("Completed converting ");
    if (at == std::string::npos)
        return false;
    char name[256] = "";
    return sscanf(out.c_str() + at, "Completed converting %ld of %ld points in file %255s",
                  &written, &parsed, name) == 3 &&
           name == input;
}

std::vector<float> floatsOf(const std::string &bytes) {
    std::vector<float> v(bytes.size() / 4);
    memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

struct LinesCase {
    const char *name;
    const char *input; // in.txt or in.obj
    std::string content;
    long written, parsed; // -1: not checked, only that the BOV holds that many records
};

} // namespace

// Text and OBJ files with odd bytes convert the lines that parse and skip
// the others in silence; the BOV file holds exactly the records counted.
TEST_F(TarvikHostile, OddTextAndObjFilesConvertTheLinesThatParse) {
    const LinesCase cases[] = {
        {"empty file", "in.txt", "", 0, 0},
        {"binary garbage", "in.txt", binaryGarbage(1 << 16), -1, -1},
        {"binary garbage as OBJ", "in.obj", binaryGarbage(1 << 16), -1, -1},
        {"a line of 60000 characters", "in.txt", "1 2 3 " + std::string(60000, 'a') + "\n4 5 6\n",
         2, 2},
        {"NUL bytes", "in.txt", std::string("1 2 3\n\0\0\0\n4\0 5 6\n7 8 9\n", 22), 2, 2},
        {"CRLF line ends", "in.txt", "X,Y,Z\r\n1 2 3\r\n4,5,6\r\n", 2, 2},
        {"CRLF line ends in OBJ", "in.obj", "v 1 2 3\r\nvt 0.5 0.5\r\nf 1 2 3\r\n", 1, 1},
        {"byte-order mark before the header", "in.txt", "\xEF\xBB\xBFX,Y,Z\n1 2 3\n", 1, 1},
        {"a truncated last line", "in.txt", "1 2 3\n4 5", 1, 1},
    };
    for (const LinesCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        spit(dir / c.input, c.content);
        const ProgramRun run = tarvik({c.input});
        EXPECT_EQ(run.status, 0) << run.err;
        long written = -1, parsed = -1;
        ASSERT_TRUE(completion(run.out, c.input, written, parsed)) << run.out;
        if (c.written >= 0) {
            EXPECT_EQ(written, c.written);
            EXPECT_EQ(parsed, c.parsed);
        }
        EXPECT_EQ(slurp(dir / "in.bov").size(), static_cast<size_t>(written) * 16);
        EXPECT_EQ(slurp(dir / c.input), c.content) << "the input must stay as it was";
    }
}

// Coordinates that are not finite, or too large for the offset rule, give no
// offset and no header; they are stored as the nearest float.
TEST_F(TarvikHostile, NanInfAndHugeCoordinatesAreStoredWithoutOffset) {
    spit(dir / "in.txt", "inf 1 2\nnan 2000 3000\n1e308 -1e308 5\n");
    const ProgramRun run = tarvik({"in.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Completed converting 3 of 3 points in file in.txt\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "in.boh"));
    const std::vector<float> v = floatsOf(slurp(dir / "in.bov"));
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], INFINITY);
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_EQ(v[5], 2000.0f);
    EXPECT_EQ(v[8], INFINITY);
    EXPECT_EQ(v[9], -INFINITY);

    // With the range filter on, a range that is not a number never passes.
    const ProgramRun filtered = tarvik({"in.txt"}, "1\n0\n1e300\n\n");
    EXPECT_NE(filtered.out.find("Completed converting 2 of 3 points in file in.txt\n"),
              std::string::npos)
        << filtered.out;
}

// BOV files of odd sizes and contents convert record by record; a partial
// record at the end is dropped.
TEST_F(TarvikHostile, OddBovFilesConvertWholeRecords) {
    std::string special(16, '\0');
    const float values[3] = {NAN, INFINITY, -INFINITY};
    memcpy(&special[0], values, 12);
    struct {
        const char *name;
        std::string content;
        std::string text; // "" with `lines` set: only the line count is checked
        size_t lines;
    } cases[] = {
        {"empty file", "", "", 0},
        {"shorter than a record", std::string(15, '\x01'), "", 0},
        {"a truncated last record", std::string(40, '\0'),
         "0.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n", 2},
        {"nan and infinities", special, "nan inf -inf\n", 1},
        {"a megabyte of garbage", binaryGarbage(1 << 20), "", 1 << 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "in.bov", c.content);
        const ProgramRun run = tarvik({"in.bov"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find(std::to_string(c.lines) + " points successfully written! \n"),
                  std::string::npos)
            << run.err;
        const std::string text = slurp(dir / "in.txt");
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.lines);
        if (!c.text.empty() || c.lines == 0) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// Inputs that cannot be opened are named and skipped; the run goes on with
// the next argument.
TEST_F(TarvikHostile, InputsThatCannotBeOpenedAreNamedAndSkipped) {
    fs::create_directory(dir / "folder.txt");
    makeDanglingLink(dir / "dangling.obj");
    fs::create_directory(dir / "dir.bov");
    makeDanglingLink(dir / "gone.rxp");
    spit(dir / "ok.txt", "1 2 3\n");
    const ProgramRun run = tarvik({"folder.txt", "dangling.obj", "dir.bov", "gone.rxp", "ok.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Unable to open data file at folder.txt \n"), std::string::npos);
    EXPECT_NE(run.out.find("Unable to open data file at dangling.obj \n"), std::string::npos);
    EXPECT_NE(run.err.find("Could not open input file dir.bov.  Skipping to next! \n\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("Cannot open: gone.rxp\n"), std::string::npos);
    // As documented: a BOV input that cannot be opened still gets its empty
    // text file; a scanner file that cannot be opened makes nothing.
    EXPECT_TRUE(fs::is_regular_file(dir / "dir.txt"));
    EXPECT_EQ(slurp(dir / "dir.txt"), "");
    EXPECT_FALSE(fs::exists(dir / "gone.bov"));
    EXPECT_FALSE(fs::exists(dir / "folder.bov"))
        << "a text input that cannot be opened makes nothing";
    EXPECT_NE(run.out.find("Completed converting 1 of 1 points in file ok.txt\n"),
              std::string::npos);
    EXPECT_EQ(slurp(dir / "ok.bov").size(), 16u);
}

// Scanner streams that are missing, a folder, empty, garbage or cut inside a
// point: the open or the read fails with its message, no completion line
// claims the file, and a good point file of the same name is left as it was
// (ticket: the point file was created, empty, before the stream was opened).
TEST_F(TarvikHostile, BrokenScannerStreamsLeaveThePointFileAsItWas) {
    std::string wholePoints;
    for (int i = 0; i < 1000; ++i) {
        const float xyz[3] = {1.0f + i, 2, 3};
        wholePoints.append(reinterpret_cast<const char *>(xyz), sizeof xyz);
    }
    const struct {
        const char *name;
        std::string content; // "/": a folder; "": none when `exists` is false
        bool exists;
        const char *errLine;
        bool partial; // the read failed after the open: its whole records are kept
        // With options an input that cannot be opened is refused before the library sees it.
        const char *optionsErrLine; // nullptr: errLine
    } cases[] = {
        {"missing", "", false, "Cannot open: in.rxp\n", false,
         "Cannot convert in.rxp: it cannot be opened (No such file or directory)\n"},
        {"a folder", "/", true, "Cannot open: in.rxp\n", false,
         "Cannot convert in.rxp: it cannot be opened (Is a directory)\n"},
        {"empty file", "", true, "Cannot open: in.rxp\n", false, nullptr},
        {"binary garbage", binaryGarbage(4096), true, "Cannot open: in.rxp\n", false, nullptr},
        {"cut inside a point", "SCANSTRM" + std::string(12 + 5, '\0'), true,
         "Error reading in.rxp\n", true, nullptr},
        {"1000 whole points and 3 bytes", "SCANSTRM" + wholePoints + std::string(3, '\0'), true,
         "Error reading in.rxp\n", true, nullptr},
    };
    const std::string good = std::string(32, 'g'); // two records of a good point file
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "in.rxp");
        fs::remove_all(dir / "in.bov.partial");
        if (c.content == "/")
            fs::create_directory(dir / "in.rxp");
        else if (c.exists)
            spit(dir / "in.rxp", c.content);
        spit(dir / "in.bov", good);
        for (bool options : {false, true}) {
            const ProgramRun run =
                options ? tarvik({"--no-filter", "in.rxp"}, "") : tarvik({"in.rxp"});
            EXPECT_EQ(run.status, options ? 1 : 0);
            const char *errLine = options && c.optionsErrLine ? c.optionsErrLine : c.errLine;
            EXPECT_NE(run.err.find(errLine), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("Completed converting"), std::string::npos) << run.out;
            EXPECT_EQ(slurp(dir / "in.bov"), good);
            EXPECT_EQ(fs::exists(dir / "in.bov.partial"), c.partial);
            // The points the stream delivered before the cut, every one of them.
            if (c.content.size() > 1000 * 12) {
                EXPECT_EQ(fs::file_size(dir / "in.bov.partial"), 1000u * 16) << run.err;
            }
        }
    }
}

// Every output of every conversion, pointed at a full disk, at a name under
// a regular file or at a folder: the file is named on the error stream, and
// nothing counts a record that did not reach it (a completion line, if
// printed, says 0 written; a failed header or text file prints none).
TEST_F(TarvikHostile, OutputsThatCannotBeWrittenAreNamed) {
    std::string stream = "SCANSTRM";
    const float point[3] = {3, 4, 0};
    stream.append(reinterpret_cast<const char *>(point), 12);
    struct {
        const char *input;
        std::string content;
        const char *output;
    } outputs[] = {
        {"in.txt", "1 2 3\n4 5 6\n", "in.bov"},      {"in.obj", "v 1 2 3\n", "in.bov"},
        {"in.txt", "1001 2 3\n", "in.boh"},          {"in.rxp", stream, "in.bov"},
        {"in.bov", std::string(32, '\0'), "in.txt"},
    };
    struct {
        const char *name;
        void (*make)(const fs::path &);
        const char *errText;
    } ways[] = {
        {"full disk", makeFullDiskLink, "No space left on device"},
        {"under a regular file", makeUnderRegularFileLink, "Could not open output file"},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); },
         "Could not open output file"},
    };
    for (const auto &o : outputs) {
        for (const auto &w : ways) {
            SCOPED_TRACE(std::string(o.input) + " -> " + o.output + ", " + w.name);
            fs::remove_all(dir);
            fs::create_directories(dir);
            spit(dir / o.input, o.content);
            w.make(dir / o.output);
            const ProgramRun run = tarvik({o.input});
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(run.err.find(o.output), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(w.errText), std::string::npos) << run.err;
            long written = -1, parsed = -1;
            if (completion(run.out, o.input, written, parsed)) {
                EXPECT_EQ(written, 0) << run.out;
                EXPECT_STRNE(o.output, "in.boh") << "a file without its header is not converted";
            }
            EXPECT_EQ(run.err.find("points successfully written"), std::string::npos);
            EXPECT_EQ(slurp(dir / o.input), o.content);
        }
    }
}

// A file size limit that falls inside a record (1000 bytes: 62 records and
// half of the 63rd) makes the disk take part of a record, as a nearly full
// disk can. The BOV file keeps only whole records and the completion line
// counts exactly those. SIGXFSZ is ignored so the write fails instead.
TEST_F(TarvikHostile, AWriteCutInsideARecordLeavesOnlyWholeRecords) {
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += std::to_string(i) + " 1 2\n";
    spit(dir / "pts.txt", lines);
    const ProgramRun r = runBounded(
        "/bin/sh",
        {"-c", "trap '' XFSZ; exec prlimit --fsize=1000 \"$0\" \"$@\"", TARVIK_EXE, "pts.txt"},
        kNoFilter, dir);
    EXPECT_EQ(r.status, 0);
    long written = 0, parsed = 0;
    ASSERT_TRUE(completion(r.out, "pts.txt", written, parsed)) << r.out;
    EXPECT_EQ(written, 62);
    EXPECT_EQ(parsed, 63) << "the refused record parsed; nothing after it was read";
    EXPECT_FALSE(fs::exists(dir / "pts.bov")) << "no cut file under the final name";
    EXPECT_EQ(fs::file_size(dir / "pts.bov.partial"), 62u * 16);
    EXPECT_NE(r.err.find("the whole records written are kept in pts.bov.partial\n"),
              std::string::npos)
        << r.err;
}
