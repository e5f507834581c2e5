// varnel/setup/outcome.h: how an operation of a run ended. Operations below
// the program's top never end the process: a file the run cannot do without
// comes back as a failure naming it, and the top reports it and stops.
// A record header: standard library only.
#pragma once

#include <cerrno>
#include <string>

namespace varnel {

struct Outcome {
    enum Kind {
        Done,       // everything the operation was asked to do
        NotOpened,  // `path` could not be opened or created
        NotWritten, // `path` was opened but could not be written in full
    };
    Kind kind = Done;
    std::string path; // the file behind a failure; empty when done
    int error = 0;    // the errno value of the failure, for the reason line; 0 when unknown

    bool ok() const { return kind == Done; }
};

inline Outcome done() { return Outcome{}; }
// The reason is errno as it stands at the call unless given.
inline Outcome notOpened(const std::string &path, int error = errno) {
    return Outcome{Outcome::NotOpened, path, error};
}
inline Outcome notWritten(const std::string &path, int error = errno) {
    return Outcome{Outcome::NotWritten, path, error};
}

} // namespace varnel
