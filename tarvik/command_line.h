// tarvik/command_line.h: the command line: the files to convert and the
// options that answer the range question, for a run without dialogue.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

struct TarvikCommand {
    bool help = false;
    bool version = false;
    bool noFilter = false; // --no-filter
    bool hasRange = false; // --range MIN MAX
    double minRange = 0, maxRange = 0;
    bool addOffset = false;         // --add-offset
    bool applyPose = false;         // --apply-pose
    bool keepFrame = false;         // --keep-frame
    std::string database;           // --database FILE; "" without
    bool quiet = false;             // --quiet: only what went wrong is printed
    std::vector<std::string> files; // in order; any argument after "--" is one
    // Any option answers the range question (off unless --range) and stands
    // for a run without dialogue.
    bool answered() const {
        return noFilter || hasRange || addOffset || applyPose || keepFrame || !database.empty() ||
               quiet;
    }
};

enum class CommandLineResult { Run, Help, Version, Error };

// Parses argv[1..argc-1]; on Error `error` says why. Never ends the process
// and lets no exception out.
CommandLineResult parseTarvikCommandLine(int argc, char **argv, TarvikCommand &command,
                                         std::string &error);

} // namespace tarvik
