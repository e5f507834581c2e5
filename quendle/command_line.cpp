// The one file of quendle built with exceptions: CLI11 reports a command line
// it cannot parse by throwing, and every exception is caught here.
#include "quendle/command_line.h"

#include <CLI/CLI.hpp>

namespace quendle {

CommandLineResult parseQuendleCommandLine(int argc, char **argv, QuendleCommand &command,
                                          std::string &error) {
    try {
        CLI::App app{"", "quendle"};
        app.set_help_flag(); // the usage text is quendle's own (msgUsage)
        app.add_flag("-h,--help", command.help);
        app.add_flag("--version", command.version);
        app.add_flag("--strict", command.strict);
        app.add_flag("--quiet", command.quiet);
        app.add_option("files", command.files);
        app.parse(argc, argv);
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

} // namespace quendle
