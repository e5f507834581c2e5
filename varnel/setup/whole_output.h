// varnel/setup/whole_output.h: every file varnel writes goes through
// pointfiles' output path (a temporary file beside the final name, renamed
// over it when complete), with the failure as an Outcome.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "varnel/setup/outcome.h"

namespace varnel {

// Writes `path` whole with fopen `mode`: `body` writes the bytes and returns
// false when a write fails (a write it does not check shows at the commit).
// Returns done when the final name holds everything; otherwise notOpened or
// notWritten with the reason, and the final name keeps what it held.
Outcome writeWholeOutput(const std::string &path, const char *mode,
                         const std::function<bool(FILE *)> &body);

} // namespace varnel
