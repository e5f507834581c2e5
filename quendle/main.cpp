// quendle: converts each file of 32-byte binary XYZ records named on the
// command line into a BOV point file next to it. No dialogue; status 0.
#include "quendle/convert.h"

using namespace quendle;

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        convertArgument(argv[i]); // each argument reports its own failure
    return 0;
}
