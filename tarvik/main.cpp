// tarvik: converts scanner streams, PTX and LAS scans, text point files and
// OBJ vertices into BOV point files (with a BOH offset header where needed),
// and BOV files back into text, each by the ending of its name.
#include <string>

#include "pointfiles/console_mode.h"
#include "tarvik/command_line.h"
#include "tarvik/driver.h"
#include "tarvik/messages.h"

using namespace tarvik;
using pointfiles::quietStandardOutput;

int main(int argc, char **argv) {
    TarvikCommand command;
    std::string error;
    switch (parseTarvikCommandLine(argc, argv, command, error)) {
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
    // Written so that a range that is not a number is refused too.
    if (command.hasRange && !(command.minRange >= 0 && command.minRange <= command.maxRange)) {
        msgRangeRefused(command.minRange, command.maxRange);
        return 2;
    }

    // Two arguments that write one output: the later one is refused, before anything is converted.
    const std::vector<int> shared = sharedOutputs(command.files, command.answered());
    ConverterRun run;
    if (!command.answered()) { // the dialogue, and status 0 whatever failed
        run.filter = askRangeFilter();
        run.runStartMs = nowMs();
        for (size_t i = 0; i < command.files.size(); ++i)
            if (shared[i] >= 0)
                refuseSharedOutput(run, command.files[i].c_str(), command.files[shared[i]].c_str());
            else
                convertArgument(run, command.files[i].c_str());
        finishRun(run);
        return 0;
    }
    if (command.quiet) {
        quietStandardOutput();
        setQuiet(true);
    }
    msgScriptedBanner();
    setReasonLines(true);
    run.filter = rangeFilterOf(command.hasRange, command.minRange, command.maxRange);
    run.scripted = true;
    run.options.keepOnlyFilled = true;
    run.options.addOffset = command.addOffset;
    run.options.applyPose = command.applyPose;
    run.options.keepFrame = command.keepFrame || !command.database.empty();
    run.options.database = command.database;
    run.runStartMs = nowMs();
    size_t converted = 0;
    for (size_t i = 0; i < command.files.size(); ++i) {
        if (shared[i] >= 0)
            refuseSharedOutput(run, command.files[i].c_str(), command.files[shared[i]].c_str());
        else if (convertArgument(run, command.files[i].c_str()))
            ++converted;
    }
    finishRunWithoutPause(run);
    // 0 all converted, 1 none, 3 some: the run is incomplete.
    if (converted == command.files.size())
        return 0;
    return converted == 0 ? 1 : 3;
}
