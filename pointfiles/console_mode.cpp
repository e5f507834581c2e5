/*
 * Points descriptor 1 itself at /dev/null, so output that bypasses stdio is silenced too, and
 * tests with isatty whether it is a terminal.
 */
#include "pointfiles/console_mode.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pointfiles {

bool quietStandardOutput() {
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    // Nothing has been redirected yet at this point, so the caller can go on printing.
    if (null < 0)
        return false;
    const bool moved = dup2(null, STDOUT_FILENO) >= 0;
    close(null);
    return moved;
}

bool wholeProgressLines(bool withOptions) { return withOptions && !isatty(STDOUT_FILENO); }

} // namespace pointfiles
