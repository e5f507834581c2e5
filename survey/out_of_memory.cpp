#include "survey/out_of_memory.h"

#include <cstdio>
#include <new>
#include <unistd.h>

namespace survey {

namespace {

const char *programName = "program";

// Nothing here allocates: standard error is unbuffered, and the process ends
// without running the destructors of what holds the memory.
void outOfMemory() {
    fflush(stdout);
    fprintf(stderr, "%s: out of memory\n", programName);
    _exit(1);
}

} // namespace

void exitOnOutOfMemory(const char *program) {
    programName = program;
    std::set_new_handler(outOfMemory);
}

} // namespace survey
