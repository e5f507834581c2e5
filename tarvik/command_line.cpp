// The one file of tarvik built with exceptions: CLI11 reports a command line
// it cannot parse by throwing, and every exception is caught here.
#include "tarvik/command_line.h"

#include <CLI/CLI.hpp>

namespace tarvik {

CommandLineResult parseTarvikCommandLine(int argc, char **argv, TarvikCommand &command,
                                         std::string &error) {
    try {
        CLI::App app{"", "tarvik"};
        app.set_help_flag(); // the usage text is tarvik's own (msgUsage)
        app.add_flag("-h,--help", command.help);
        app.add_flag("--version", command.version);
        std::vector<double> range;
        CLI::Option *rangeOption =
            app.add_option("--range", range)->expected(2)->allow_extra_args(false);
        app.add_flag("--no-filter", command.noFilter)->excludes(rangeOption);
        app.add_flag("--add-offset", command.addOffset);
        app.add_flag("--apply-pose", command.applyPose);
        app.add_flag("--keep-frame", command.keepFrame);
        app.add_option("--database", command.database)->allow_extra_args(false);
        app.add_flag("--quiet", command.quiet);
        app.add_option("files", command.files);
        app.parse(argc, argv);
        command.hasRange = range.size() == 2;
        if (command.hasRange) {
            command.minRange = range[0];
            command.maxRange = range[1];
        }
    } catch (const std::exception &e) {
        error = e.what();
        return CommandLineResult::Error;
    } catch (...) {
        error = "the command line could not be read";
        return CommandLineResult::Error;
    }
    if (command.help)
        return CommandLineResult::Help;
    if (command.version)
        return CommandLineResult::Version;
    return CommandLineResult::Run;
}

} // namespace tarvik
