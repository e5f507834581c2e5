/*
 * Wraps the pointfiles output calls and reports their failures. An output is created, filled
 * record by record, then committed; after a failure its whole records are kept instead. The
 * OutputFile carries all state between these calls.
 */
#include "tarvik/output_files.h"

#include <cerrno>

#include "pointfiles/output_file.h"
#include "tarvik/messages.h"

namespace tarvik {

std::string replaceLastThree(const std::string &name, const char *ending) {
    // Counts characters and looks for no dot: "a.c" keeps nothing and becomes just "bov".
    const size_t keep = name.size() >= 3 ? name.size() - 3 : name.size();
    return name.substr(0, keep) + ending;
}

pointfiles::OutputFile createOutputFile(const std::string &output, const char *input,
                                        const char *mode) {
    pointfiles::OutputFile made = pointfiles::openOutputFile(output.c_str(), input, mode);
    if (made.status == pointfiles::FileStatus::IsInput)
        msgOutputIsInput(output.c_str(), input);
    else if (made.status != pointfiles::FileStatus::Done)
        msgOutputNotCreated(output.c_str(), made.error);
    return made;
}

bool finishOutputFile(pointfiles::OutputFile &out, const std::string &output) {
    if (pointfiles::commitOutputFile(out))
        return true;
    msgWriteFailed(output.c_str(), out.error != 0 ? out.error : EIO);
    return false;
}

void keepWholeRecords(pointfiles::OutputFile &out, const std::string &output, uint64_t recordSize) {
    const std::string kept = pointfiles::keepPartialOutput(out, recordSize);
    if (!kept.empty())
        msgPartialKept(output.c_str(), kept.c_str());
}

bool appendBovRecord(FILE *out, const pointfiles::BovPoint &point, Flush flush) {
    if (!pointfiles::writeBovRecords(out, &point, 1))
        return false;
    // With AtClose, success means only that the record was buffered; a full disk may show up as
    // late as the commit.
    return flush == Flush::AtClose || fflush(out) == 0;
}

} // namespace tarvik
