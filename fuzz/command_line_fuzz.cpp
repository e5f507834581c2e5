// varnel's command line: the input, split at NUL bytes, is the argument
// vector, parsed with CLI11 and then planned (the --mode list and every
// --set). No exception may leave the parser, and what it accepts must plan
// without touching anything.
#include <cstdlib>
#include <string>
#include <vector>

#include "varnel/app/command_line.h"
#include "varnel/app/run_plan.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args{"varnel"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    VarnelCommand command;
    std::string error;
    const CommandLineResult result =
        parseVarnelCommandLine(static_cast<int>(args.size()), argv.data(), command, error);
    if (result == CommandLineResult::Error && error.empty())
        abort(); // a refusal always says why
    if (result != CommandLineResult::Run)
        return 0;
    RunPlan plan;
    ModeListResult why = ModeListResult::Valid;
    PairJobsResult pairJobsWhy = PairJobsResult::Valid;
    std::string bad;
    const PlanResult planned = planRun(command, plan, why, pairJobsWhy, bad);
    if (planned == PlanResult::Ready && plan.unattended) {
        // A plan that runs has one run mode, or a list of 1 to 5 and 7 without repeats.
        if (plan.modes.empty() || command.files.empty())
            abort();
        for (size_t i = 0; i < plan.modes.size(); ++i) {
            const int32_t m = plan.modes[i];
            if (m < 1 || m > 8 || (plan.modes.size() > 1 && (m == 6 || m == 8)))
                abort();
            for (size_t j = 0; j < i; ++j)
                if (plan.modes[j] == m)
                    abort();
        }
    }
    return 0;
}
