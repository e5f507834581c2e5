#include "pointfiles/output_file.h"

#include <algorithm>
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
            OutputFile out = made;
            EXPECT_EQ(fputs("new", out.file), 1);
            EXPECT_TRUE(commitOutputFile(out));
            EXPECT_EQ(slurp(dir / name), "new");
            EXPECT_EQ(slurp(dir / "in.xyz"), input);
        }
    }
    // An input that does not exist cannot be the output: tarvik writes an
    // empty text file for a BOV file it could not open.
    OutputFile made = openOutputFile((dir / "m.txt").c_str(), (dir / "m.bov").c_str(), "w");
    ASSERT_EQ(made.status, FileStatus::Done);
    EXPECT_TRUE(commitOutputFile(made));
    EXPECT_EQ(describe(dir / "m.txt"), "0 bytes");
    EXPECT_EQ(describe(dir / "to_other.bov"), "link to other.bov, 3 bytes") << "the link is kept";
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

// The files of the scratch folder other than the input, sorted: what an
// output left behind.
static std::string listOutputs(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename() != "in.xyz")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string &n : names)
        list += (list.empty() ? "" : " ") + n;
    return list;
}

// Until the commit the final name keeps what it held; every way an output
// can end leaves either the old bytes or the whole new ones, and no
// temporary file.
TEST_F(OpenOutput, TheFinalNameHoldsTheOldFileOrTheWholeNewOne) {
    enum End { Commit, Discard, KeepPartial };
    const struct {
        const char *what;
        bool existed;
        End end;
        const char *finalAfter; // nullptr: no file
        const char *files;      // every file left in the folder
    } cases[] = {
        {"commit replaces", true, Commit, "0123456789ABCDEFGHIJ", "out.bov"},
        {"commit creates", false, Commit, "0123456789ABCDEFGHIJ", "out.bov"},
        {"discard keeps the old", true, Discard, "old", "out.bov"},
        {"discard leaves nothing", false, Discard, nullptr, ""},
        {"partial keeps whole records", true, KeepPartial, "old", "out.bov out.bov.partial"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out.bov");
        fs::remove_all(dir / "out.bov.partial");
        if (c.existed)
            spit(dir / "out.bov", "old");
        OutputFile out = open(dir / "out.bov", true);
        ASSERT_EQ(out.status, FileStatus::Done);
        EXPECT_EQ(out.finalPath, (dir / "out.bov").string());
        EXPECT_NE(out.tempPath, "");
        fputs("0123456789ABCDEFGHIJ", out.file);
        fflush(out.file);
        EXPECT_EQ(describe(dir / "out.bov"), c.existed ? "3 bytes" : "nothing")
            << "nothing reaches the final name before the commit";
        if (c.end == Commit) {
            EXPECT_TRUE(commitOutputFile(out));
        } else if (c.end == Discard) {
            discardOutputFile(out);
        } else {
            EXPECT_EQ(keepPartialOutput(out, 16), (dir / "out.bov.partial").string());
            EXPECT_EQ(slurp(dir / "out.bov.partial"), "0123456789ABCDEF") << "whole records";
        }
        EXPECT_EQ(out.file, nullptr);
        if (c.finalAfter) {
            EXPECT_EQ(slurp(dir / "out.bov"), c.finalAfter);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.bov"));
        }
        EXPECT_EQ(listOutputs(dir), c.files);
    }
}

// A link is written through: the temporary file and the rename happen
// beside its target, and the link stays a link. A device is written as it
// is, and a failure shows at the commit.
TEST_F(OpenOutput, LinksAreWrittenThroughAndDevicesDirectly) {
    fs::create_directory(dir / "data");
    spit(dir / "data" / "real.bov", "old");
    fs::create_symlink("data/real.bov", dir / "link.bov");
    fs::create_symlink("link.bov", dir / "chain.bov");
    fs::create_symlink("data/new.bov", dir / "dangling.bov");
    for (const char *name : {"link.bov", "chain.bov", "dangling.bov"}) {
        SCOPED_TRACE(name);
        OutputFile out = open(dir / name, true);
        ASSERT_EQ(out.status, FileStatus::Done);
        EXPECT_EQ(fs::path(out.tempPath).parent_path(), dir / "data");
        fputs("new", out.file);
        EXPECT_TRUE(commitOutputFile(out));
        EXPECT_TRUE(fs::is_symlink(dir / name));
        EXPECT_EQ(slurp(dir / name), "new");
    }
    EXPECT_EQ(slurp(dir / "data" / "new.bov"), "new") << "a dangling link's target is created";

    fs::create_symlink("/dev/full", dir / "full.bov");
    OutputFile full = open(dir / "full.bov", true);
    ASSERT_EQ(full.status, FileStatus::Done);
    EXPECT_EQ(full.tempPath, "") << "a device has nothing to replace";
    fputs("x", full.file);
    EXPECT_FALSE(commitOutputFile(full));
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(keepPartialOutput(full, 16), "");
    OutputFile null = openOutputFile("/dev/null", "wb");
    ASSERT_EQ(null.status, FileStatus::Done);
    fputs("x", null.file);
    EXPECT_TRUE(commitOutputFile(null));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0) << "the devices themselves are never replaced";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    for (int i = 0; i < 2; ++i) // a loop of links never ends: refused, nothing replaced
        fs::create_symlink(i == 0 ? "loop2.bov" : "loop1.bov",
                           dir / (i == 0 ? "loop1.bov" : "loop2.bov"));
    const OutputFile loop = open(dir / "loop1.bov", true);
    EXPECT_EQ(loop.status, FileStatus::NotCreated);
    EXPECT_EQ(loop.error, ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop1.bov"));
}

// A file that replaces another keeps its permissions; a new one gets 0666
// less the umask, as fopen would give it.
TEST_F(OpenOutput, KeepsThePermissionsOfTheFileItReplaces) {
    spit(dir / "ro.bov", "old");
    fs::permissions(dir / "ro.bov", fs::perms::owner_read | fs::perms::group_read);
    int error = 0;
    EXPECT_EQ(writeWholeFile((dir / "ro.bov").string(), "wb",
                             [](FILE *f) { return fputs("new", f) >= 0; }, error),
              FileStatus::Done);
    EXPECT_EQ(fs::status(dir / "ro.bov").permissions(),
              fs::perms::owner_read | fs::perms::group_read);
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(writeWholeFile((dir / "new.bov").string(), "wb", [](FILE *) { return true; }, error),
              FileStatus::Done);
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "new.bov").permissions()), 0666 & ~mask);
    // A body that fails leaves the old file; the reason is its errno.
    EXPECT_EQ(writeWholeFile((dir / "ro.bov").string(), "wb",
                             [](FILE *) {
                                 errno = EFBIG;
                                 return false;
                             },
                             error),
              FileStatus::NotWritten);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(slurp(dir / "ro.bov"), "new");
    EXPECT_EQ(listOutputs(dir), "new.bov ro.bov");

    // A name at the length limit still gets its temporary file, under a shorter name.
    const std::string longest(255, 'n');
    EXPECT_EQ(writeWholeFile((dir / longest).string(), "wb",
                             [](FILE *f) { return fputs("long", f) >= 0; }, error),
              FileStatus::Done);
    EXPECT_EQ(slurp(dir / longest), "long");
}
