// report/command_line.h: survey_report's command line.
#pragma once

#include <string>

namespace report {

struct ReportCommand {
    bool help = false, version = false;
    bool quiet = false;   // --quiet: nothing on standard output
    std::string database; // the scan database varnel was given
    std::string out; // the report folder; default: the database's name less ".csv", then "_report"
    std::string updated, adjustment, registration, before, after, runLog, settings, sigma;
    std::string truth, versus;
    bool hasSliceHeight = false;
    double sliceHeight = 0;
    double sliceThickness = 0; // 0: chosen from the point density
    bool noSections = false;
    bool noView = false;
    long long viewPoints = 200000;
    std::string viewLibrary;   // the folder of three.js; default: beside the program
    bool pdf = false;          // report.pdf too: the page printed by Chromium
    double tolerance = 10;     // millimetres
    double range = 30;         // metres: the distance a yaw's deviation is taken at
    double datumTolerance = 0; // millimetres; 0: the datum is not judged
    bool strict = false;       // status 3 when a table read is not the recorded run's
};

enum class CommandLineResult { Run, Help, Version, Error };

// Parses argv[1..argc-1]; on Error `error` says why. Never ends the process
// and lets no exception out.
CommandLineResult parseReportCommandLine(int argc, char **argv, ReportCommand &command,
                                         std::string &error);

// The usage text --help prints.
const char *reportUsage();

} // namespace report
