// tarvik: converts scanner streams, text point files and OBJ vertices into
// BOV point files (with a BOH offset header where needed), and BOV files back
// into text, each by the last three characters of its name.
#include "tarvik/driver.h"

using namespace tarvik;

int main(int argc, char **argv) {
    ConverterRun run;
    run.filter = askRangeFilter();
    run.runStartMs = nowMs();
    for (int i = 1; i < argc; ++i)
        convertArgument(run, argv[i]);
    finishRun(run);
    return 0;
}
