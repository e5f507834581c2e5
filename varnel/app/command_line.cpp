// The one file of varnel built with exceptions: CLI11 reports a command line
// it cannot parse by throwing, and every exception is caught here.
#include "varnel/app/command_line.h"

#include <CLI/CLI.hpp>

namespace varnel {

// Binds each option to a field of `command`, which CLI11 fills during parse, then records which
// options were given and picks the result. When parsing throws, `error` holds the message and
// `command` may be partly filled.
CommandLineResult parseVarnelCommandLine(int argc, char **argv, VarnelCommand &command,
                                         std::string &error) {
    try {
        CLI::App app{"", "varnel"};
        // Called without a name, this removes CLI11's built-in help flag, which would otherwise
        // clash with the -h,--help added next.
        app.set_help_flag(); // the usage text is varnel's own (msgUsage)
        app.add_flag("-h,--help", command.help);
        app.add_flag("--version", command.version);
        app.add_flag("--help-settings", command.helpSettings);
        CLI::Option *mode = app.add_option("--mode", command.modeList);
        CLI::Option *settings = app.add_option("--settings", command.settingsFile);
        // Each --set takes one value, so in "--set A=1 survey.csv" the second word goes to
        // `files`.
        CLI::Option *set = app.add_option("--set", command.assignments)->allow_extra_args(false);
        app.add_flag("--list-pairs", command.listPairs);
        app.add_flag("--quiet", command.quiet);
        CLI::Option *pair = app.add_option("--pair", command.pairJob);
        CLI::Option *into = app.add_option("--into", command.intoDir);
        CLI::Option *gather = app.add_option("--gather", command.gatherDir);
        app.add_option("files", command.files);
        app.parse(argc, argv);
        // Counts are valid only after parse; they show that an option was given, whatever its
        // value.
        command.hasMode = mode->count() > 0;
        command.hasSettingsFile = settings->count() > 0;
        command.hasPair = pair->count() > 0;
        command.hasInto = into->count() > 0;
        command.hasGather = gather->count() > 0;
        // File names and the three information flags do not count here.
        command.anyOption = command.hasMode || command.hasSettingsFile || set->count() > 0 ||
                            command.listPairs || command.hasPair || command.hasInto ||
                            command.hasGather || command.quiet;
    } catch (const std::exception &e) {
        error = e.what();
        return CommandLineResult::Error;
    } catch (...) {
        error = "the command line could not be read";
        return CommandLineResult::Error;
    }
    // Help outranks version: "--version --help" gives Help. An unknown option beside them still
    // gives Error, since parsing comes first.
    if (command.help)
        return CommandLineResult::Help;
    if (command.version)
        return CommandLineResult::Version;
    if (command.helpSettings)
        return CommandLineResult::HelpSettings;
    return CommandLineResult::Run;
}

} // namespace varnel
