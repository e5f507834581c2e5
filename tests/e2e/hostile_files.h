// tests/e2e/hostile_files.h: the broken inputs and unwritable outputs that
// the end-to-end hostile tests hand to each program, and a bounded run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

// Seconds a hostile run may take before it counts as a hang.
constexpr int kHangSeconds = 60;

// Runs `exe` as runProgram does, but under timeout(1): a run that does not
// end within kHangSeconds is killed and gives status 124.
inline ProgramRun runBounded(const std::string &exe, const std::vector<std::string> &args,
                             const std::string &input, const fs::path &dir) {
    std::vector<std::string> words = {"-k", "5", std::to_string(kHangSeconds), exe};
    words.insert(words.end(), args.begin(), args.end());
    return runProgram("/usr/bin/timeout", words, input, dir, exe);
}

// A path that cannot be opened even by root: a symbolic link to a file
// that does not exist.
inline void makeDanglingLink(const fs::path &at) {
    fs::create_symlink(at.parent_path() / "no-such-target", at);
}

// An output that every write fails on, as on a full disk.
inline void makeFullDiskLink(const fs::path &at) { fs::create_symlink("/dev/full", at); }

// An output that cannot be created even by root: a link into a "folder" that
// is a regular file, so opening it fails with ENOTDIR.
inline void makeUnderRegularFileLink(const fs::path &at) {
    spit(at.parent_path() / "plain-file", "not a folder\n");
    fs::create_symlink(at.parent_path() / "plain-file" / at.filename(), at);
}

// Bytes that are no text: every byte value, NULs and line ends included,
// in a fixed pseudo-random order.
inline std::string binaryGarbage(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// True when `file` exists and holds only whole records of `recordSize` bytes.
inline bool holdsWholeRecords(const fs::path &file, uintmax_t recordSize) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    return !ec && size % recordSize == 0;
}
