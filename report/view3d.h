// report/view3d.h: the report's 3D view, view.html: a thinned copy of every
// scan, coloured by scan as on the page, as placed and after registration,
// turned and zoomed in the browser with three.js. The page, three.js and the
// clouds all lie in the report folder, so the view needs no network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/report_folder.h"
#include "report/survey_model.h"

namespace report {

// The files of three.js the view loads, as its npm package holds them
// (build/ and examples/js/controls/) and as a library folder holds them side
// by side; the licence goes along.
extern const char *const kViewLibraryFiles[3];

struct ViewRequest {
    std::string folder;                               // the report folder; it exists
    std::string library;                              // the folder holding kViewLibraryFiles
    uint64_t maxPoints = 200000;                      // all scans together
    std::function<bool(const std::string &)> isInput; // a path the report must not write
};

struct ViewOutcome {
    bool written = false;           // view.html and everything it loads
    std::string message;            // why not, when not
    bool writeFailed = false;       // not written because a file could not be written
    std::vector<std::string> files; // every file written, view.html last
    uint64_t points = 0;            // points in the view
    int scansShown = 0;             // scans with a cloud
};

// Writes FOLDER/view/ (three.js, then one cloud file per scan that reads,
// "cloud_NNN.js" for the scan at table position NNN from 001) and last
// FOLDER/view.html. Every point file is streamed once; memory does not grow
// with the point count. A scan whose file cannot be read is named on the
// page and left out of the view. Nothing is written when a file of the
// library cannot be read or would replace one of the report's inputs; then
// `message` says why.
ViewOutcome writeView(const SurveyModel &model, const ViewRequest &request);

// The folder survey_report takes three.js from: `given` when not empty,
// else share/survey-tools/three beside the folder of `program` (the program
// file's path), as both the build tree and an installed copy lay it out.
// Returns "" with the reason in `message` when that folder lacks a file of
// the library.
std::string findViewLibrary(const std::string &given, const std::string &program,
                            std::string &message);

// Removes FOLDER/view.html left by an earlier report, unless it is one of
// the inputs, so that a folder without the view never shows an old one.
void removeOldView(const std::string &folder,
                   const std::function<bool(const std::string &)> &isInput);

// The report page's paragraph on the 3D view: a link when it was written,
// else why it was left out. `why` is used when `outcome` is nullptr (the
// view was not asked for).
std::string viewParagraph(const ViewOutcome *outcome, const std::string &why);

// The 3D view of a report folder: written when `options` ask for it (and
// the sections read the point files), else an old view.html is removed.
// Adds the files written to `files`, and a Problem to `model` when the view
// was asked for but could not be written (three.js not found, a file not
// written). Returns the report page's paragraph on it; `writeFailed` says
// that a file of the view could not be written.
std::string reportView(SurveyModel &model, const ReportOptions &options,
                       const std::function<bool(const std::string &)> &isInput,
                       std::vector<std::string> &files, bool &writeFailed);

} // namespace report
