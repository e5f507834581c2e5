#include "pointfiles/output_file.h"

#include <cerrno>
#include <sys/stat.h>

#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

// One line on what stands at `p`, to compare a whole outcome at once.
std::string describe(const fs::path &p) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(p, ec);
    std::string d;
    if (fs::is_symlink(link))
        d = "link to " + fs::read_symlink(p).string() + ", ";
    const fs::file_status target = fs::status(p, ec);
    if (fs::is_regular_file(target))
        return d + std::to_string(fs::file_size(p)) + " bytes";
    if (fs::is_directory(target))
        return d + "folder";
    if (fs::exists(target))
        return d + "device";
    return d + "nothing";
}

} // namespace

struct OpenOutput : ScratchTest {
    const std::string input = std::string(100, 'i'); // what the input holds throughout
    void SetUp() override {
        ScratchTest::SetUp();
        spit(dir / "in.xyz", input);
    }
    // Opens `output` against the input, named or as an open file.
    OutputFile open(const fs::path &output, bool inputByPath) {
        if (inputByPath)
            return openOutputFile(output.c_str(), (dir / "in.xyz").c_str(), "wb");
        FILE *in = fopen((dir / "in.xyz").c_str(), "rb");
        EXPECT_NE(in, nullptr);
        const OutputFile made = openOutputFile(output.c_str(), in, "wb");
        fclose(in);
        return made;
    }
};

// Opening the input for writing would empty it: refused however it is named.
TEST_F(OpenOutput, RefusesTheInputItselfAndLeavesItUntouched) {
    fs::create_symlink("in.xyz", dir / "link.bov");
    fs::create_hard_link(dir / "in.xyz", dir / "hard.bov");
    fs::create_symlink("link.bov", dir / "chain.bov");
    for (bool byPath : {true, false}) {
        for (const char *name : {"in.xyz", "link.bov", "hard.bov", "chain.bov"}) {
            SCOPED_TRACE(std::string(name) + (byPath ? ", input by path" : ", input open"));
            const OutputFile made = open(dir / name, byPath);
            EXPECT_EQ(made.status, FileStatus::IsInput);
            EXPECT_EQ(made.file, nullptr);
            EXPECT_EQ(made.error, 0);
            EXPECT_EQ(slurp(dir / "in.xyz"), input);
        }
    }
}

TEST_F(OpenOutput, CreatesOrEmptiesAnyOtherFile) {
    spit(dir / "copy.bov", input); // the same bytes, another file
    spit(dir / "other.bov", "old");
    fs::create_symlink("other.bov", dir / "to_other.bov");
    for (bool byPath : {true, false}) {
        for (const char *name : {"new.bov", "copy.bov", "to_other.bov"}) {
            SCOPED_TRACE(std::string(name) + (byPath ? ", input by path" : ", input open"));
            const OutputFile made = open(dir / name, byPath);
            ASSERT_EQ(made.status, FileStatus::Done);
            ASSERT_NE(made.file, nullptr);
            EXPECT_EQ(fputs("new", made.file), 1);
            EXPECT_EQ(fclose(made.file), 0);
            EXPECT_EQ(slurp(dir / name), "new");
            EXPECT_EQ(slurp(dir / "in.xyz"), input);
        }
    }
    // An input that does not exist cannot be the output: tarvik writes an
    // empty text file for a BOV file it could not open.
    const OutputFile made = openOutputFile((dir / "m.txt").c_str(), (dir / "m.bov").c_str(), "w");
    ASSERT_EQ(made.status, FileStatus::Done);
    fclose(made.file);
    EXPECT_EQ(describe(dir / "m.txt"), "0 bytes");
}

TEST_F(OpenOutput, AnOutputThatCannotBeCreatedGivesTheReason) {
    fs::create_directory(dir / "folder.bov");
    const struct {
        const char *output;
        int error;
        const char *after;
    } cases[] = {
        {"folder.bov", EISDIR, "folder"},
        {"no/such/p.bov", ENOENT, "nothing"},
        {"in.xyz/p.bov", ENOTDIR, "nothing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        errno = 0;
        const OutputFile made = open(dir / c.output, true);
        EXPECT_EQ(made.status, FileStatus::NotCreated);
        EXPECT_EQ(made.file, nullptr);
        EXPECT_EQ(made.error, c.error) << strerror(made.error);
        EXPECT_EQ(describe(dir / c.output), c.after);
        EXPECT_EQ(slurp(dir / "in.xyz"), input);
    }
}

struct SettleOutput : ScratchTest {};

// Both policies on each kind of thing a failed write can leave at the output
// name. Only a regular file is ever changed; a device or a link under Remove
// is left as it is and the caller says the output is incomplete.
TEST_F(SettleOutput, ChangesOnlyRegularFiles) {
    enum Kind { Regular40, Regular32, LinkToFull, LinkToRegular40, Folder, Missing };
    const FailedOutput keep = FailedOutput::KeepWholeRecords, remove = FailedOutput::Remove;
    const struct {
        Kind kind;
        FailedOutput policy;
        uint64_t recordSize;
        FileStatus status;
        const char *after;
    } cases[] = {
        {Regular40, keep, 16, FileStatus::Done, "32 bytes"},
        {Regular32, keep, 16, FileStatus::Done, "32 bytes"},
        {Regular40, keep, 0, FileStatus::LeftAlone, "40 bytes"},
        {Regular40, remove, 16, FileStatus::Done, "nothing"},
        {LinkToFull, keep, 16, FileStatus::LeftAlone, "link to /dev/full, device"},
        {LinkToFull, remove, 16, FileStatus::LeftAlone, "link to /dev/full, device"},
        // KeepWholeRecords cuts the file the link names; Remove never follows a link.
        {LinkToRegular40, keep, 16, FileStatus::Done, "link to target.bov, 32 bytes"},
        {LinkToRegular40, remove, 16, FileStatus::LeftAlone, "link to target.bov, 40 bytes"},
        {Folder, keep, 16, FileStatus::LeftAlone, "folder"},
        {Folder, remove, 16, FileStatus::LeftAlone, "folder"},
        {Missing, keep, 16, FileStatus::LeftAlone, "nothing"},
        {Missing, remove, 16, FileStatus::LeftAlone, "nothing"},
    };
    const fs::path out = dir / "out.bov";
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << ", policy " << (c.policy == keep ? "keep" : "remove")
                     << ", record " << c.recordSize);
        fs::remove_all(out);
        spit(dir / "target.bov", std::string(40, 't'));
        switch (c.kind) {
        case Regular40:
            spit(out, std::string(40, 'r'));
            break;
        case Regular32:
            spit(out, std::string(32, 'r'));
            break;
        case LinkToFull:
            fs::create_symlink("/dev/full", out);
            break;
        case LinkToRegular40:
            fs::create_symlink("target.bov", out);
            break;
        case Folder:
            fs::create_directory(out);
            break;
        case Missing:
            break;
        }
        const Captured io = capture(
            [&] { EXPECT_EQ(settleFailedOutput(out.c_str(), c.recordSize, c.policy), c.status); });
        EXPECT_EQ(describe(out), c.after);
        EXPECT_EQ(io.out + io.err, "") << "the policy prints nothing";
        if (c.kind == Regular40 || c.kind == Regular32) {
            EXPECT_EQ(slurp(dir / "target.bov"), std::string(40, 't'));
        }
    }
    struct stat st;
    EXPECT_EQ(stat("/dev/full", &st), 0) << "the device itself is never touched";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
