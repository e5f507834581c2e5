// tests/support/laz_perf.h: laz-perf (LASzip's decoder compiled to
// WebAssembly, installed by scripts/lib.sh need_npm_laz) as an independent
// reader of the LAZ files we write.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_program.h"

// The decoder's folder, with our small script copied in; empty when node or
// laz-perf is missing.
inline std::string lazPerfDir() {
    const fs::path dir = fs::path(SURVEY_SOURCE_DIR) / "build" / "laz-decoder";
    if (!fs::exists(dir / "node_modules" / "laz-perf") ||
        std::system("node --version >/dev/null 2>&1") != 0)
        return "";
    fs::copy_file(fs::path(SURVEY_SOURCE_DIR) / "tests" / "laz" / "decode_laz.mjs",
                  dir / "decode_laz.mjs", fs::copy_options::overwrite_existing);
    return dir.string();
}

// The records laz-perf decodes from `laz`, or "" when it fails. They pass
// through a file in the decoder's folder, never beside `laz` (which may lie
// in the shared real data).
inline std::string lazPerfRecords(const std::string &dir, const fs::path &laz) {
    const fs::path out =
        fs::path(dir) / (laz.filename().string() + "." + std::to_string(getpid()) + ".records");
    const std::string command = "cd '" + dir + "' && node decode_laz.mjs '" + laz.string() + "' '" +
                                out.string() + "' >/dev/null";
    const std::string records = std::system(command.c_str()) == 0 ? slurp(out) : "";
    fs::remove(out);
    return records;
}
