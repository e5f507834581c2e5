// fuzz/fuzz_file.h: whole-file readers take a path, so a target writes each
// input to one scratch file of its own and hands the reader that path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Replaces the content of this process's scratch file (named after `tag` and
// the process id, then `extension`, under TMPDIR or /tmp) with `size` bytes
// of `data`. Returns its path, which
// stays valid for the whole process; the file is removed at exit. A write
// that fails aborts: a reader fed a missing or short file would end the
// process on its own and hide what the input did.
inline const char *writeFuzzFile(const char *tag, const uint8_t *data, size_t size,
                                 const char *extension = "") {
    static std::string path;
    if (path.empty()) {
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "." +
               std::to_string(static_cast<long>(getpid())) + extension;
        atexit([] { unlink(path.c_str()); });
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    return path.c_str();
}
