/*
 * Turns the status of a pointfiles write into an Outcome, passing along the error value that call
 * sets.
 */
#include "varnel/setup/whole_output.h"

#include "pointfiles/output_file.h"

namespace varnel {

Outcome writeWholeOutput(const std::string &path, const char *mode,
                         const std::function<bool(FILE *)> &body) {
    int error = 0;
    switch (pointfiles::writeWholeFile(path, mode, body, error)) {
    case pointfiles::FileStatus::Done:
        return done();
    case pointfiles::FileStatus::NotCreated:
        return notOpened(path, error);
    // Every status but Done and NotCreated lands here, so a new one would report failure, not
    // success.
    default:
        return notWritten(path, error);
    }
}

} // namespace varnel
