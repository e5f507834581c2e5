// One line of a text point file, as the readers hand it to the parser.
#include <cstring>
#include <string>

#include "pointfiles/text_points.h"

using namespace pointfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size); // adds the NUL
    double xyz[3] = {-7.0, -7.0, -7.0};
    const double untouched[3] = {-7.0, -7.0, -7.0};
    if (!parsePointLine(line.c_str(), xyz) && memcmp(xyz, untouched, sizeof xyz) != 0)
        abort(); // a rejected line must leave the output as it was
    return 0;
}
