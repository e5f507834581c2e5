// tests/support/run_program.h: running a built program the way a user does,
// in a scratch folder, with answers on standard input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1; // exit status; 128 + signal number when killed by a signal
    std::string out; // everything written to standard output
    std::string err; // everything written to standard error
};

// Runs `exe` with `args` (argv[0] is `argv0`, or `exe` when empty) in the
// folder `dir`, feeding `input` on standard input. No shell is involved.
ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args,
                      const std::string &input, const fs::path &dir, const std::string &argv0 = "");

// Runs `exe` as runProgram does, but with every regular file the program
// writes limited to `fileSizeLimit` bytes (RLIMIT_FSIZE, set in the child
// before exec, and no core dump). With `killedAtLimit` a write past the limit
// ends the process by SIGXFSZ (status 128 + SIGXFSZ), as a kill in the middle
// of that write would; otherwise SIGXFSZ is ignored and the write fails with
// EFBIG, as on a full disk. Standard output and error come through pipes,
// which the limit does not reach. A run that takes more than `seconds` is
// ended by SIGALRM.
ProgramRun runWithFileSizeLimit(const std::string &exe, const std::vector<std::string> &args,
                                const std::string &input, const fs::path &dir,
                                uint64_t fileSizeLimit, bool killedAtLimit, int seconds = 60,
                                const std::string &argv0 = "");

// The whole content of a file ("" when it cannot be read).
std::string slurp(const fs::path &path);

// Writes `content` to `path`, replacing it.
void spit(const fs::path &path, const std::string &content);

// What an in-process call printed on each stream.
struct Captured {
    std::string out, err;
};

// Runs `f` with stdout and stderr captured.
template <typename F> Captured capture(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// Skips the calling test when SURVEY_SKIP_SLOW is set (the sanitizer run).
#define SKIP_IF_SLOW_TESTS_OFF()                                                                   \
    do {                                                                                           \
        if (getenv("SURVEY_SKIP_SLOW"))                                                            \
            GTEST_SKIP() << "slow test: skipped in this run";                                      \
    } while (0)

// A fresh folder per test under the build tree, kept when the test fails.
struct ScratchTest : testing::Test {
    fs::path dir;
    void SetUp() override;
    void TearDown() override;
};
