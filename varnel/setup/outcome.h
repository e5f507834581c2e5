// varnel/setup/outcome.h: how an operation of a run ended. Operations below
// the program's top never end the process: a file the run cannot do without
// comes back as a failure naming it, and the top reports it and stops.
// A record header: standard library only.
#pragma once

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

    bool ok() const { return kind == Done; }
};

inline Outcome done() { return Outcome{}; }
inline Outcome notOpened(const std::string &path) { return Outcome{Outcome::NotOpened, path}; }
inline Outcome notWritten(const std::string &path) { return Outcome{Outcome::NotWritten, path}; }

} // namespace varnel
