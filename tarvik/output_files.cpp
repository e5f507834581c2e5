#include "tarvik/output_files.h"

#include <sys/stat.h>

#include "tarvik/messages.h"

namespace tarvik {

std::string replaceLastThree(const std::string &name, const char *ending) {
    const size_t keep = name.size() >= 3 ? name.size() - 3 : name.size();
    return name.substr(0, keep) + ending;
}

bool isSameFile(const char *a, const char *b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FILE *createOutputFile(const std::string &output, const char *input, const char *mode) {
    // Opening for writing empties the file: never do that to the input itself.
    if (isSameFile(output.c_str(), input)) {
        msgOutputIsInput(output.c_str(), input);
        return nullptr;
    }
    FILE *f = fopen(output.c_str(), mode);
    if (!f)
        msgOutputNotCreated(output.c_str());
    return f;
}

bool appendBovRecord(FILE *out, const pointfiles::BovPoint &point, Flush flush) {
    if (!pointfiles::writeBovRecords(out, &point, 1))
        return false;
    return flush == Flush::AtClose || fflush(out) == 0;
}

} // namespace tarvik
