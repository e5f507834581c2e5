// pointfiles/console_mode.h: how a program run with options prints: --quiet
// sends standard output nowhere, and progress lines that rewrite themselves
// with "\r" do so only on a terminal. A run without options prints as it
// always has.
#pragma once

namespace pointfiles {

// From here on standard output goes to /dev/null (what is buffered is
// written first); standard error stays. False when /dev/null cannot be
// opened, and standard output is then left as it was.
bool quietStandardOutput();

// True when a run with options writes to something other than a terminal:
// its progress lines then end in "\n" instead of "\r", one whole line each,
// so that a log file holds them apart.
bool wholeProgressLines(bool withOptions);

} // namespace pointfiles
