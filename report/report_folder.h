// report/report_folder.h: the report folder: the page, the network plot,
// the sections, and the tables the page shows as CSV files.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "report/survey_model.h"

namespace report {

struct ReportOptions {
    std::string folder;             // created when missing; its report files are replaced
    bool hasSliceHeight = false;    // else the median scanner height plus one metre
    double sliceHeight = 0;         // survey coordinates
    double sliceThickness = 0;      // metres; 0: chosen from the scans' point density
    bool drawSections = true;       // false: no point file is read
    std::string truth, versus;      // a sample survey's truth, and a second updated database
    bool drawView = true;           // the 3D view (it reads the point files: not without sections)
    uint64_t viewPoints = 200000;   // the most points the 3D view holds, all scans together
    std::string viewLibrary;        // the folder of three.js; "" when it was not found
    std::string viewLibraryMissing; // then why
    double tolerance = 0.010; // metres: what a scan's deviations and a pair's fit must stay within
    double range = 30;        // metres: a yaw's deviation counts as range × it (radians)
    double datumTolerance = std::nan(""); // metres; NaN: the datum is not judged
};

struct ReportOutcome {
    std::string page;               // the page's path
    std::vector<std::string> files; // every file written, the page last
    double sliceHeight = 0;         // the slice the sections show, survey coordinates
    int labelsLeftOut = 0;
    std::vector<std::string> failures; // every file that could not be written, with its reason
    bool someWritten = false;          // on a failure: some new files replaced the earlier ones
};

// Writes the folder; a file of the folder that is one of the report's
// inputs (the database, a table, a point file) is never written over. Parts
// that cannot be drawn (a table missing, a point file that cannot be read, a
// truth file that does not read) are added to `model.problems` and named on
// the page. The report is made in a new folder inside `options.folder`
// (".survey_report.XXXXXX") and its files are moved into place, the page last,
// only when every one of them was written whole. Returns false, with the
// reason in `message`: when the folder, a folder of it ("fits", "view") is a
// symbolic link or no folder; when a file cannot be written (every reason in
// outcome.failures; nothing of the new report is moved, and the earlier
// report stays as it was); or when a file cannot be moved into place
// (outcome.someWritten says whether others were).
bool writeReportFolder(SurveyModel &model, const ReportOptions &options, ReportOutcome &outcome,
                       std::string &message);

} // namespace report
