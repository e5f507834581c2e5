// varnel/app/command_line.h: the command line: DATABASE [SECOND] and the
// options that run varnel without its dialogue.
#pragma once

#include <string>
#include <vector>

namespace varnel {

// What the command line asks for, as written; run_plan.h checks it.
struct VarnelCommand {
    bool help = false;
    bool version = false;
    bool anyOption = false;               // some option was given
    bool hasMode = false;                 // --mode
    std::string modeList;                 // its value
    bool hasSettingsFile = false;         // --settings
    std::string settingsFile;             // its value
    std::vector<std::string> assignments; // each --set KEY=VALUE, in order
    std::vector<std::string> files;       // DATABASE [SECOND], then any further (ignored)
    bool helpSettings = false;            // --help-settings (it also feeds the man page)
    bool quiet = false;                   // --quiet: with --mode, nothing on standard output
    bool listPairs = false;               // --list-pairs
    bool hasPair = false;                 // --pair
    std::string pairJob = {};             // its value, as written
    bool hasInto = false;                 // --into
    std::string intoDir = {};             // its value
    bool hasGather = false;               // --gather
    std::string gatherDir = {};           // its value
};

enum class CommandLineResult {
    Run,          // `command` holds the run asked for
    Help,         // --help: print the usage, status 0
    Version,      // --version: print the version, status 0
    HelpSettings, // --help-settings: print every settings key, status 0
    Error,        // an unknown option or a missing value: `error` says which
};

// Parses argv[1..argc-1]. Any argument that is not an option, or that follows
// "--", is a file. Never ends the process and lets no exception out.
CommandLineResult parseVarnelCommandLine(int argc, char **argv, VarnelCommand &command,
                                         std::string &error);

} // namespace varnel
