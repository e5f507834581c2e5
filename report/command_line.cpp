// The one file of survey_report built with exceptions: CLI11 reports a
// command line it cannot parse by throwing, and every exception is caught here.
#include "report/command_line.h"

#include <cmath>

#include <CLI/CLI.hpp>

namespace report {

// One string literal, so the pointer stays valid for the whole run and nobody frees it. main
// prints it with fputs or through "%s", never as a format, so the percent sign in it stands
// single. The defaults quoted here (10 mm, 30 m, 200000 points) repeat the initial values in
// ReportCommand; change both together.
const char *reportUsage() {
    return "Usage: survey_report DATABASE [options]\n"
           "Writes a report of a varnel run on the scan database DATABASE into one folder:\n"
           "index.html (open it in any browser, offline), network.svg, the sections before\n"
           "and after registration as PNG pictures, the tables the page shows as CSV, and\n"
           "view.html, the survey in 3D (three.js and thinned clouds of the scans in view/).\n"
           "Every table is optional: a part whose table is missing is left out and the\n"
           "page says so. The names are those varnel derives from DATABASE.\n"
           "\n"
           "When varnel's run record of DATABASE (its name less \".csv\", then \"_run.json\")\n"
           "is there, the report takes from it the settings the run used (--set included)\n"
           "and the tables the run wrote, names the record on the page, and warns of an\n"
           "AdjustmentReport.csv the run did not write and of every table it reads that is\n"
           "not the one the record lists (its size or content hash differs: a run stopped\n"
           "between the renames of its outputs, or a table changed since). The options\n"
           "below still win.\n"
           "\n"
           "Options:\n"
           "  -h, --help              this text\n"
           "  --version               the version\n"
           "  --quiet                 print only what went wrong: nothing on standard output\n"
           "  --out FOLDER            the report folder (default: DATABASE less \".csv\", then\n"
           "                          \"_report\")\n"
           "  --updated FILE          the updated database (default: DATABASE's \"_updated.csv\")\n"
           "  --adjustment FILE       the adjustment report (default: AdjustmentReport.csv\n"
           "                          beside DATABASE)\n"
           "  --registration FILE     the registration table (default: \"_reg.csv\")\n"
           "  --before FILE           the RMS table as placed (default: \"_rms.csv\")\n"
           "  --after FILE            the RMS table after registration (default:\n"
           "                          \"_updated_rms.csv\")\n"
           "  --log FILE              the run log (default: \"_log.txt\")\n"
           "  --sigma FILE            the scans' standard deviations (default: \"_sigma.csv\"\n"
           "                          when it is there)\n"
           "  --settings FILE         varnel's settings (default: the run record's, else\n"
           "                          ipcreg.txt beside DATABASE)\n"
           "  --slice-height Z        the sections' height in survey coordinates (default:\n"
           "                          the median scanner height plus 1 m)\n"
           "  --slice-thickness T     the slice's thickness in metres (default: from 0.05\n"
           "                          to 1, the thinnest at which the sparsest scan's walls\n"
           "                          show as unbroken lines)\n"
           "  --no-sections           read no point file: no sections, no 3D view\n"
           "  --no-view               no 3D view (view.html)\n"
           "  --view-points N         the most points the 3D view holds, all scans together\n"
           "                          (default 200000)\n"
           "  --view-library DIR      the folder of three.js for the 3D view (default:\n"
           "                          share/survey-tools/three beside the program's folder)\n"
           "  --strict                end with status 3 when a table read is not the one\n"
           "                          the run record lists (the report is written all the same)\n"
           "  --pdf                   report.pdf too: the page printed to A4 pages by\n"
           "                          headless Chromium, when it is on the machine\n"
           "  --tolerance MM          the network tolerance: how well each scan must fit its\n"
           "                          neighbours and each pair, in mm (default 10)\n"
           "  --range M               the distance a yaw's deviation counts at, in metres\n"
           "                          (default 30)\n"
           "  --datum-tolerance MM    judge how well the survey sits on the GNSS (95 %)\n"
           "                          against MM too (default: not judged)\n"
           "  --truth FILE            a sample survey's truth: one more section on the page,\n"
           "                          and the comparison on standard output\n"
           "  --versus FILE           with --truth: a second updated database, side by side\n"
           "\n"
           "Exit status: 0 the report was written (the page lists any part left out),\n"
           "1 the scan database could not be read or nothing was written (a file could\n"
           "not be written: the earlier report stays as it was), 2 a wrong command line,\n"
           "3 the report is incomplete: the new report replaced the earlier one only in\n"
           "part, or a file named by an option (--truth, --versus, --updated, ...) could\n"
           "not be read: its part is left out.\n"
           "\n"
           "Example:\n"
           "  survey_report survey.csv --after registered/survey_rms.csv\n";
}

// Works in two stages: CLI11 converts the arguments straight into the fields of `command`, then
// plain checks refuse values that convert but make no sense. The first failing check decides
// `error`. After Error some fields may already be filled, so `command` is meant to be used only
// after Run.
CommandLineResult parseReportCommandLine(int argc, char **argv, ReportCommand &command,
                                         std::string &error) {
    // Declared outside the try block because the option objects they are read from end with `app`.
    // Both options have 0 as their "not given" value, which the checks below would refuse, so
    // those checks need to know whether the option was typed.
    bool hasThickness = false, datumGiven = false;
    try {
        CLI::App app{"", "survey_report"};
        // Without this, CLI11's built-in help flag would already hold the names -h and --help, and
        // adding them again on the next line would throw.
        app.set_help_flag(); // the usage text is survey_report's own
        app.add_flag("-h,--help", command.help);
        app.add_flag("--version", command.version);
        // Takes effect only after a Run result: main prints the help and the version before it
        // silences standard output.
        app.add_flag("--quiet", command.quiet);
        // Each option is bound to its field, which keeps its initial value when the option is
        // absent. For file names an empty string therefore means "not given", and main falls back
        // to the derived name.
        app.add_option("--out", command.out);
        app.add_flag("--pdf", command.pdf);
        app.add_flag("--strict", command.strict);
        // A file named by one of these options replaces both the derived name and the one from the
        // run record. If it cannot be read, main ends with status 3, which a default file left out
        // does not cause.
        app.add_option("--updated", command.updated);
        app.add_option("--adjustment", command.adjustment);
        app.add_option("--registration", command.registration);
        app.add_option("--before", command.before);
        app.add_option("--after", command.after);
        app.add_option("--log", command.runLog);
        app.add_option("--settings", command.settings);
        app.add_option("--sigma", command.sigma);
        app.add_option("--tolerance", command.tolerance);
        app.add_option("--range", command.range);
        CLI::Option *datum = app.add_option("--datum-tolerance", command.datumTolerance);
        // The option object is kept because the value alone cannot tell: 0 is a valid height and
        // also the field's initial value.
        CLI::Option *height = app.add_option("--slice-height", command.sliceHeight);
        CLI::Option *thickness = app.add_option("--slice-thickness", command.sliceThickness);
        app.add_flag("--no-sections", command.noSections);
        app.add_flag("--no-view", command.noView);
        // The field is signed, so a negative count stays negative and fails the range check below
        // instead of turning into a huge number when main casts it to uint64_t.
        app.add_option("--view-points", command.viewPoints);
        app.add_option("--view-library", command.viewLibrary);
        app.add_option("--truth", command.truth);
        app.add_option("--versus", command.versus);
        // Not marked as required, so that --help and --version work without a database; its
        // absence is checked by hand below. A second positional argument has no place to go and
        // makes the parse throw.
        app.add_option("database", command.database);
        app.parse(argc, argv);
        // The counts are filled by parse and must be read here, while `app` still exists.
        command.hasSliceHeight = height->count() > 0;
        hasThickness = thickness->count() > 0;
        datumGiven = datum->count() > 0;
    } catch (const std::exception &e) {
        error = e.what();
        return CommandLineResult::Error;
    } catch (...) {
        // Reached by anything thrown that does not derive from std::exception, so the promise to
        // let no exception out holds for that too.
        error = "the command line could not be read";
        return CommandLineResult::Error;
    }
    // Comes before the value checks, so "--help --tolerance 0" still shows the help. A command
    // line that CLI11 cannot parse has already returned Error, even with --help in it.
    if (command.help)
        return CommandLineResult::Help;
    if (command.version)
        return CommandLineResult::Version;
    if (command.database.empty()) {
        error = "the scan database is missing";
        return CommandLineResult::Error;
    }
    // Written as !(x > 0) because every comparison with NaN is false, so NaN is refused too;
    // infinity passes that test and is caught by isfinite. A typed 0 is an error, although 0 in
    // the field means that the thickness is chosen from the point density.
    if (hasThickness && (!(command.sliceThickness > 0) || !std::isfinite(command.sliceThickness))) {
        error = "--slice-thickness needs a length above 0";
        return CommandLineResult::Error;
    }
    // Needs no "given" flag, since the default of 10 passes. main divides the value by 1000 to get
    // metres.
    if (!(command.tolerance > 0) || !std::isfinite(command.tolerance)) {
        error = "--tolerance needs a length above 0 (millimetres)";
        return CommandLineResult::Error;
    }
    // Checked only when typed: the untouched 0 tells main not to judge the datum, and a typed 0 is
    // refused rather than quietly meaning the same.
    if (datumGiven && (!(command.datumTolerance > 0) || !std::isfinite(command.datumTolerance))) {
        error = "--datum-tolerance needs a length above 0 (millimetres)";
        return CommandLineResult::Error;
    }
    if (!(command.range > 0) || !std::isfinite(command.range)) {
        error = "--range needs a distance above 0 (metres)";
        return CommandLineResult::Error;
    }
    // Negative heights are valid survey coordinates, so -12.5 passes; only NaN and the infinities
    // are refused.
    if (command.hasSliceHeight && !std::isfinite(command.sliceHeight)) {
        error = "--slice-height needs a finite height";
        return CommandLineResult::Error;
    }
    // Both ends are allowed: 1 and 100000000 pass, 0 and 100000001 do not.
    if (command.viewPoints < 1 || command.viewPoints > 100000000) {
        error = "--view-points needs a count from 1 to 100000000";
        return CommandLineResult::Error;
    }
    // main reads the second database for its comparison only when a truth file is given, so
    // --versus alone would have nothing to be compared against.
    if (!command.versus.empty() && command.truth.empty()) {
        error = "--versus needs --truth";
        return CommandLineResult::Error;
    }
    // Run vouches for the values only; whether the named files exist shows later, when they are
    // read.
    return CommandLineResult::Run;
}

} // namespace report
