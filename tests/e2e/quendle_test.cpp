// quendle run as a user runs it: files in a scratch folder, both streams and
// the output bytes compared with what is written out here.
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "tests/support/run_program.h"

namespace {

// Shifts take the low byte first, so the expected bytes do not depend on the byte order of the
// machine running the test: 0x01020304 with width 4 gives 04 03 02 01. The width must stay at 8 or
// less, since shifting a 64-bit value by 64 or more bits is undefined.
std::string littleEndian(uint64_t v, int width) {
    std::string b(width, '\0');
    for (int i = 0; i < width; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}
// Copies the bit pattern with memcpy, because a cast to an integer would convert the value
// instead: 1.5 has to become 0x3FF8000000000000, not 1.
std::string le64(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    return littleEndian(bits, 8);
}
std::string le32(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return littleEndian(bits, 4);
}

// One 32-byte input record; the last four bytes are filler the converter ignores.
std::string xyzRecord(double x, double y, double z, uint32_t word) {
    // Three doubles of 8 bytes, the 4-byte word and the filler add up to 32 bytes. The filler can
    // be appended as a C string only because it holds no zero byte.
    return le64(x) + le64(y) + le64(z) + littleEndian(word, 4) + "\xde\xad\xbe\xef";
}
// Half the size of the input record: three floats and the word, 16 bytes. The coordinates are
// narrowed, while the word has to arrive bit for bit.
std::string bovRecord(float x, float y, float z, uint32_t slot) {
    return le32(x) + le32(y) + le32(z) + littleEndian(slot, 4);
}

// Three records and their conversions, all exact in single precision.
const std::string kThreeIn = xyzRecord(1.5, 2.5, 3.5, 1) + xyzRecord(-4, 5e6, 0.25, 2) +
                             xyzRecord(1024, -2048, 7, 0xffffffffu);
const std::string kThreeOut = bovRecord(1.5f, 2.5f, 3.5f, 1) + bovRecord(-4, 5e6f, 0.25f, 2) +
                              bovRecord(1024, -2048, 7, 0xffffffffu);

} // namespace

struct Quendle : ScratchTest {
    // Passes the scratch folder along with the arguments, so tests can use bare names such as
    // points.xyz and the expected messages hold no machine-specific path.
    ProgramRun run(const std::vector<std::string> &args) {
        return runProgram(QUENDLE_EXE, args, "", dir);
    }
};

TEST_F(Quendle, HundredBytesGiveThreeRecords) {
    // 96 bytes of records and 4 more make 100; 100 / 32 is 3, and the remaining 4 bytes must
    // produce no output.
    spit(dir / "points.xyz", kThreeIn + "tail");
    const ProgramRun r = run({"points.xyz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "file size: 100\nnumpts: 3\n");
    EXPECT_EQ(r.err, "3 points successfully loaded! \n");
    EXPECT_EQ(slurp(dir / "points.bov"), kThreeOut);
    EXPECT_EQ(slurp(dir / "points.xyz"), kThreeIn + "tail") << "the input is untouched";
}

TEST_F(Quendle, RoundsToNearestFloatWithTiesToEven) {
    const float inf = std::numeric_limits<float>::infinity();
    // Between 2^18 and 2^19 floats lie 1/32 apart, so 480123.456789 goes to .46875 rather than
    // .4375. Between 2^22 and 2^23 they lie 0.5 apart, which makes both 5000123.25 and 5000123.75
    // ties: the even neighbours are 5000123.0 and 5000124.0. 1e40 is beyond the largest float,
    // about 3.4e38, and becomes infinity.
    spit(dir / "scan.bin", xyzRecord(480123.456789, 5000123.25, 98.5, 7) +
                               xyzRecord(1e40, -1e40, 5000123.75, 0x80000000u));
    const ProgramRun r = run({"scan.bin"});
    EXPECT_EQ(r.out, "file size: 64\nnumpts: 2\n");
    EXPECT_EQ(r.err, "2 points successfully loaded! \n");
    EXPECT_EQ(slurp(dir / "scan.bov"), bovRecord(480123.46875f, 5000123.0f, 98.5f, 7) +
                                           bovRecord(inf, -inf, 5000124.0f, 0x80000000u));
}

TEST_F(Quendle, ConvertsEachArgumentInOrderAndOverwrites) {
    fs::create_directory(dir / "sub");
    spit(dir / "a.xyz", kThreeIn);
    spit(dir / "sub" / "b.xyz", xyzRecord(9, 8, 7, 6));
    // Much longer than the 16 bytes that replace it, so an output opened without truncation would
    // leave 984 old bytes behind and fail the comparison.
    spit(dir / "sub" / "b.bov", std::string(1000, 'x'));
    const ProgramRun r = run({"a.xyz", "sub/b.xyz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "file size: 96\nnumpts: 3\nfile size: 32\nnumpts: 1\n");
    EXPECT_EQ(r.err, "3 points successfully loaded! \n1 points successfully loaded! \n");
    EXPECT_EQ(slurp(dir / "a.bov"), kThreeOut);
    EXPECT_EQ(slurp(dir / "sub" / "b.bov"), bovRecord(9, 8, 7, 6));
}

TEST_F(Quendle, InputsShorterThanOneRecordGiveAnEmptyOutput) {
    // The two ends of the range below one record: 31 / 32 is still 0.
    for (size_t size : {0u, 31u}) {
        spit(dir / "tiny.xyz", std::string(size, '\x01'));
        const ProgramRun r = run({"tiny.xyz"});
        EXPECT_EQ(r.out, "file size: " + std::to_string(size) + "\nnumpts: 0\n");
        EXPECT_EQ(r.err, "0 points successfully loaded! \n");
        // Must stop the test here, since file_size throws when the file does not exist.
        ASSERT_TRUE(fs::exists(dir / "tiny.bov"));
        EXPECT_EQ(fs::file_size(dir / "tiny.bov"), 0u);
    }
}

TEST_F(Quendle, NoArgumentsDoNothing) {
    const ProgramRun r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Quendle, UnopenableInputsAndShortArgumentsAreSkipped) {
    spit(dir / "good.xyz", kThreeIn);
    fs::create_directory(dir / "folder.xyz");
    // This file exists and holds valid records, so its refusal can only come from the length of
    // its name.
    spit(dir / "abc", kThreeIn);
    // The good input comes last, which shows that none of the four refusals ends the run.
    const ProgramRun r = run({"missing.xyz", "folder.xyz", "abc", "", "good.xyz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "file size: 96\nnumpts: 3\n");
    EXPECT_EQ(r.err, "Could not open input file missing.xyz.  Skipping to next! \n\n"
                     "folder.xyz is a folder, not a regular file: it is not read\n"
                     "Could not open input file folder.xyz.  Skipping to next! \n\n"
                     "Argument \"abc\" has fewer than 4 characters, so no output name can be "
                     "formed from it.  Skipping to next! \n\n"
                     "Argument \"\" has fewer than 4 characters, so no output name can be formed "
                     "from it.  Skipping to next! \n\n"
                     "3 points successfully loaded! \n");
    EXPECT_EQ(slurp(dir / "good.bov"), kThreeOut);
    EXPECT_FALSE(fs::exists(dir / "missing.bov"));
    EXPECT_FALSE(fs::exists(dir / "folder.bov"));
    // The name that would result if a too short argument were cut down to an empty stem.
    EXPECT_FALSE(fs::exists(dir / ".bov"));
}

TEST_F(Quendle, FourCharacterArgumentWritesDotBov) {
    // The last four characters are replaced whatever they are, so four is the shortest length
    // accepted and leaves nothing before ".bov".
    spit(dir / "abcd", kThreeIn);
    const ProgramRun r = run({"abcd"});
    EXPECT_EQ(r.err, "3 points successfully loaded! \n");
    EXPECT_EQ(slurp(dir / ".bov"), kThreeOut);
}

TEST_F(Quendle, AnOutputThatIsTheInputIsRefused) {
    // The same name, a symlink to the input, and a hard link of it.
    spit(dir / "x.bov", kThreeIn);
    spit(dir / "s.xyz", kThreeIn);
    // A relative link target is resolved from the link's own folder, so the bare name reaches
    // dir/s.xyz.
    fs::create_symlink("s.xyz", dir / "s.bov");
    spit(dir / "h.xyz", kThreeIn);
    fs::create_hard_link(dir / "h.xyz", dir / "h.bov");
    const ProgramRun r = run({"x.bov", "s.xyz", "h.xyz"});
    EXPECT_EQ(r.status, 0);
    // The refusal has to come before the size and count lines are printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Output file x.bov is the input file x.bov itself; converting would destroy "
                     "it.  Skipping to next! \n\n"
                     "Output file s.bov is the input file s.xyz itself; converting would destroy "
                     "it.  Skipping to next! \n\n"
                     "Output file h.bov is the input file h.xyz itself; converting would destroy "
                     "it.  Skipping to next! \n\n");
    for (const char *name : {"x.bov", "s.xyz", "h.xyz"})
        EXPECT_EQ(slurp(dir / name), kThreeIn) << name << " must not be damaged";
}

TEST_F(Quendle, AnOutputThatCannotBeCreatedIsReported) {
    spit(dir / "f.xyz", kThreeIn);
    fs::create_directory(dir / "f.bov");
    spit(dir / "m.xyz", kThreeIn);
    // The folder "missing" has to be absent too: a link to a missing file in an existing folder
    // could be created through the link, and no error would follow.
    fs::create_symlink("missing/m.bov", dir / "m.bov");
    spit(dir / "n.xyz", kThreeIn);
    spit(dir / "plain", "a file, not a folder");
    // Uses a regular file as a folder in the path, which gives a different system error from the
    // missing folder above.
    fs::create_symlink("plain/n.bov", dir / "n.bov");
    const ProgramRun r = run({"f.xyz", "m.xyz", "n.xyz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Could not create output file f.bov: Is a directory.  Skipping to next! \n\n"
              "Could not create output file m.bov: No such file or directory.  Skipping to "
              "next! \n\n"
              "Could not create output file n.bov: Not a directory.  Skipping to next! \n\n");
    EXPECT_TRUE(fs::is_directory(dir / "f.bov"));
    for (const char *name : {"f.xyz", "m.xyz", "n.xyz"})
        EXPECT_EQ(slurp(dir / name), kThreeIn) << name;
}

TEST_F(Quendle, AFullDeviceIsAnErrorNeverASuccess) {
    // Small: the write is buffered and fails at the close. Large: it fails on the way.
    spit(dir / "small.xyz", kThreeIn);
    // /dev/full opens normally and refuses the write with "No space left on device", so the
    // failure comes after the output was opened.
    fs::create_symlink("/dev/full", dir / "small.bov");
    std::string large;
    for (int i = 0; i < 5000; ++i)
        large += xyzRecord(i, i, i, i);
    spit(dir / "large.xyz", large);
    fs::create_symlink("/dev/full", dir / "large.bov");
    spit(dir / "after.xyz", kThreeIn);
    const ProgramRun r = run({"small.xyz", "large.xyz", "after.xyz"});
    EXPECT_EQ(r.status, 0);
    // Size and count appear for the failed files as well, so these lines do not signal success;
    // only the "successfully loaded" line on the error stream does.
    EXPECT_EQ(r.out, "file size: 96\nnumpts: 3\nfile size: 160000\nnumpts: 5000\n"
                     "file size: 96\nnumpts: 3\n");
    EXPECT_EQ(r.err, "Could not write output file small.bov: No space left on device. \n"
                     "Output file small.bov is incomplete.  Skipping to next! \n\n"
                     "Could not write output file large.bov: No space left on device. \n"
                     "Output file large.bov is incomplete.  Skipping to next! \n\n"
                     "3 points successfully loaded! \n");
    EXPECT_TRUE(fs::is_symlink(dir / "small.bov")) << "a symlink is never removed";
    EXPECT_EQ(slurp(dir / "after.bov"), kThreeOut);
}

TEST_F(Quendle, AnIncompleteRegularOutputIsRemoved) {
    // A file size limit makes the disk refuse the write, as a full one does.
    std::string large;
    for (int i = 0; i < 5000; ++i)
        large += xyzRecord(i, i, i, i);
    spit(dir / "large.xyz", large);
    spit(dir / "small.xyz", kThreeIn);
    // An ignored signal stays ignored across exec, so the write fails with "File too large"
    // instead of SIGXFSZ killing the program. The limit is set in the child shell and leaves the
    // test's own files alone. Two blocks are 1024 or 2048 bytes, depending on the shell: too few
    // for the 80000 bytes of large.bov, enough for the 48 of small.bov.
    const ProgramRun r = runProgram("/bin/sh",
                                    {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"",
                                     QUENDLE_EXE, "large.xyz", "small.xyz"},
                                    "", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "file size: 160000\nnumpts: 5000\nfile size: 96\nnumpts: 3\n");
    EXPECT_EQ(r.err, "Could not write output file large.bov: File too large. \n"
                     "Removed the incomplete output file large.bov.  Skipping to next! \n\n"
                     "3 points successfully loaded! \n");
    EXPECT_FALSE(fs::exists(dir / "large.bov"));
    EXPECT_EQ(slurp(dir / "large.xyz"), large);
    EXPECT_EQ(slurp(dir / "small.bov"), kThreeOut);
}
