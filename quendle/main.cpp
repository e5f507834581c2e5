// quendle: converts each file of 32-byte binary XYZ records named on the
// command line into a BOV point file next to it. No dialogue; status 0, or
// with --strict 1 when some file failed.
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
    bool allConverted = true;
    for (const std::string &file : command.files) // each reports its own failure
        allConverted = convertArgument(file.c_str()) && allConverted;
    return command.strict && !allConverted ? 1 : 0;
}
