// quendle/command_line.h: the command line: the files to convert, and
// the options of a run whose exit status tells whether every file converted.
#pragma once

#include <string>
#include <vector>

namespace quendle {

struct QuendleCommand {
    bool help = false;
    bool version = false;
    bool strict = false;            // --strict: status 1 when some file failed
    bool quiet = false;             // --quiet: only what went wrong is printed
    std::vector<std::string> files; // in order; any argument after "--" is one
    // Any option stands for a run of a script: the exit status tells whether
    // every file converted, and the reason lines are printed.
    bool scripted() const { return strict || quiet; }
};

enum class CommandLineResult { Run, Help, Version, Error };

// Parses argv[1..argc-1]; on Error `error` says why. Never ends the process
// and lets no exception out.
CommandLineResult parseQuendleCommandLine(int argc, char **argv, QuendleCommand &command,
                                          std::string &error);

} // namespace quendle
