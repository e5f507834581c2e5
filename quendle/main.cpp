// quendle: converts each file of 32-byte binary XYZ records named on the
// command line into a BOV point file next to it. No dialogue; status 0, or
// with any option 1 when no file was converted and 3 when only some were.
#include <string>

#include "quendle/command_line.h"
#include "quendle/convert.h"
#include "quendle/messages.h"

using namespace quendle;

int main(int argc, char **argv) {
    QuendleCommand command;
    std::string error;
    switch (parseQuendleCommandLine(argc, argv, command, error)) {
    case CommandLineResult::Help:
        msgUsage(stdout);
        return 0;
    case CommandLineResult::Version:
        msgVersion();
        return 0;
    case CommandLineResult::Error:
        msgCommandLineError(error.c_str());
        return 2;
    case CommandLineResult::Run:
        break;
    }
    setReasonLines(command.scripted());
    setQuiet(command.quiet);
    size_t converted = 0;
    for (const std::string &file : command.files) // each reports its own failure
        converted += convertArgument(file.c_str()) ? 1 : 0;
    if (!command.scripted() || converted == command.files.size())
        return 0;
    return converted == 0 ? 1 : 3; // none converted, or only some: incomplete
}
