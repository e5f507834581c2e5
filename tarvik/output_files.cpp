#include "tarvik/output_files.h"

#include "pointfiles/output_file.h"
#include "tarvik/messages.h"

namespace tarvik {

std::string replaceLastThree(const std::string &name, const char *ending) {
    const size_t keep = name.size() >= 3 ? name.size() - 3 : name.size();
    return name.substr(0, keep) + ending;
}

FILE *createOutputFile(const std::string &output, const char *input, const char *mode) {
    const pointfiles::OutputFile made = pointfiles::openOutputFile(output.c_str(), input, mode);
    if (made.status == pointfiles::FileStatus::IsInput)
        msgOutputIsInput(output.c_str(), input);
    else if (made.status != pointfiles::FileStatus::Done)
        msgOutputNotCreated(output.c_str());
    return made.file;
}

bool appendBovRecord(FILE *out, const pointfiles::BovPoint &point, Flush flush) {
    if (!pointfiles::writeBovRecords(out, &point, 1))
        return false;
    return flush == Flush::AtClose || fflush(out) == 0;
}

} // namespace tarvik
