#include "survey/out_of_memory.h"

#include <cstdio>
#include <new>

namespace survey {

namespace {

const char *programName = "program";
void (*endProcess)(int) = nullptr;

// Nothing here allocates: standard error is unbuffered, and the process ends
// without running the destructors of what holds the memory.
void outOfMemory() {
    fflush(stdout);
    fprintf(stderr, "%s: out of memory\n", programName);
    endProcess(1);
}

} // namespace

void exitOnOutOfMemory(const char *program, void (*end)(int)) {
    programName = program;
    endProcess = end;
    std::set_new_handler(outOfMemory);
}

} // namespace survey
