// survey_report: a report of a varnel run that a surveyor can look at: one
// folder with a page, the network plot, sections of the clouds before and
// after registration, and the tables the page shows.
//
//   survey_report DATABASE [options]     (survey_report --help lists them)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "pointfiles/console_mode.h"
#include "report/command_line.h"
#include "report/print_pdf.h"
#include "report/report_folder.h"
#include "report/survey_model.h"
#include "report/view3d.h"
#include "survey/out_of_memory.h"

using namespace report;
using pointfiles::quietStandardOutput;

namespace {

void msgUsageError(const std::string &why) {
    fprintf(stderr, "survey_report: %s\n\n%s", why.c_str(), reportUsage());
}
void msgFailed(const std::string &why) { fprintf(stderr, "survey_report: %s\n", why.c_str()); }
void msgLeftOut(const Problem &p) {
    fprintf(stderr, "survey_report: %s: %s\n", p.part.c_str(), p.reason.c_str());
}
void msgWarning(const Problem &p) {
    fprintf(stderr, "survey_report: warning: %s: %s\n", p.part.c_str(), p.reason.c_str());
}
void msgPdfWritten(const std::string &pdf) { printf("PDF of the page written: %s\n", pdf.c_str()); }
void msgNamedInputUnread(const std::string &input) {
    fprintf(stderr, "survey_report: %s could not be read: its part of the page is left out\n",
            input.c_str());
}
void msgWritten(const ReportOutcome &o, const SurveyModel &m, double seconds) {
    printf("Report of %zu scan%s and %zu pair%s written in %.1f s (sections at %.2f m): %s\n",
           m.scans.size(), m.scans.size() == 1 ? "" : "s", m.pairs.size(),
           m.pairs.size() == 1 ? "" : "s", seconds, o.sliceHeight, o.page.c_str());
}

// The run's files: varnel's names for the database, then the tables its run
// record lists, each replaced by its option. A record that does not parse is
// noted in `use` and left aside.
RunFiles runFiles(const ReportCommand &c, RunRecordInfo &record, RecordUse &use) {
    RunFiles files = derivedRunFiles(c.database);
    const std::string recordPath = runRecordName(c.database);
    std::error_code error;
    // With an error code, exists does not throw: a record that is absent or cannot be reached
    // leaves the derived names standing, and no problem is noted.
    if (std::filesystem::exists(recordPath, error)) {
        if (readRunRecord(recordPath, c.database, record, use.problem)) {
            useRecordedTables(record, files);
            // This points at the caller's object, so `record` must live as long as `use` is read;
            // main keeps both in its own scope.
            use.record = &record;
            use.settings = c.settings.empty(); // --settings names the file to judge by
        }
    }
    // The pairs hold references, so assigning to `name` in the loop writes straight into `files`.
    // With --before x.csv, files.before becomes "x.csv"; an empty option leaves the name found so
    // far.
    const std::pair<const std::string &, std::string &> given[] = {
        {c.updated, files.updated},
        {c.adjustment, files.adjustment},
        {c.registration, files.registration},
        {c.before, files.before},
        {c.after, files.after},
        {c.runLog, files.runLog},
        {c.sigma, files.sigma},
        {c.settings, files.settings}};
    for (const auto &[option, name] : given)
        if (!option.empty())
            name = option;
    return files;
}

// Whether `path` is one of the files the report reads.
bool isInputFile(const RunFiles &files, const SurveyModel &model, const std::string &path) {
    std::vector<std::string> inputs = {
        files.database, files.updated, files.adjustment, files.registration, files.before,
        files.after,    files.runLog,  files.settings,   files.record,       files.sigma};
    for (const ScanEntry &s : model.scans)
        inputs.push_back(s.bovPath);
    std::error_code error;
    for (const std::string &input : inputs)
        if (!input.empty() && std::filesystem::equivalent(input, path, error))
            return true;
    return false;
}

// With --pdf, the page printed to FOLDER/report.pdf; without it, a print of
// an earlier report is removed, so that the folder never holds one of
// another page. Chromium missing or failing leaves the PDF out, said on
// stderr; the status stays 0.
void reportPdf(const ReportCommand &c, const RunFiles &files, const SurveyModel &model,
               const ReportOutcome &outcome, const std::string &folder) {
    const std::string pdf = (std::filesystem::path(folder) / "report.pdf").string();
    if (isInputFile(files, model, pdf)) {
        if (c.pdf)
            msgLeftOut(
                Problem{"PDF", "left out: not written: " + pdf + " is one of the report's inputs"});
        return;
    }
    std::error_code error;
    if (!c.pdf) {
        std::filesystem::remove(pdf, error);
        return;
    }
    const std::string chromium = findChromium();
    std::string why;
    if (chromium.empty()) {
        std::filesystem::remove(pdf, error);
        msgLeftOut(Problem{"PDF", "left out: Chromium was not found: apt-get install chromium "
                                  "(or set SURVEY_CHROMIUM)"});
    } else if (!printPageToPdf(chromium, outcome.page, pdf, why))
        msgLeftOut(Problem{"PDF", "left out: " + why});
    else
        msgPdfWritten(pdf);
}

// The options that name an input, each with the part of the page it feeds
// (as a Problem names it), given on the command line and left out because
// the file could not be read: the run is then incomplete.
std::vector<std::string> unreadNamedInputs(const ReportCommand &c, const SurveyModel &model) {
    const struct {
        const char *option;
        const std::string &file;
        const char *part;
    } inputs[] = {{"--updated", c.updated, "updated database"},
                  {"--adjustment", c.adjustment, "adjustment report"},
                  {"--registration", c.registration, "registration table"},
                  {"--before", c.before, "RMS as placed"},
                  {"--after", c.after, "RMS after registration"},
                  {"--log", c.runLog, "run log"},
                  {"--sigma", c.sigma, "standard deviations"},
                  {"--settings", c.settings, "settings"},
                  {"--truth", c.truth, "truth"},
                  {"--versus", c.versus, "second solver"}};
    std::vector<std::string> unread;
    for (const auto &input : inputs) {
        if (input.file.empty())
            continue;
        for (const Problem &p : model.problems) {
            if (p.part == input.part) {
                unread.push_back(std::string(input.option) + " " + input.file);
                break;
            }
        }
    }
    return unread;
}

// With a truth file, the comparison also goes to standard output as text.
bool printTruthComparison(const ReportCommand &c, const RunFiles &files) {
    std::vector<TruthRow> truth;
    std::vector<DatabaseRow> updated, second;
    std::vector<AdjustmentRow> adjustment;
    std::vector<RegistrationRow> registration;
    std::vector<RmsRow> before, after;
    // Reading stops at the first table that fails, before anything is printed: the comparison
    // needs all six.
    if (!readTruthTable(c.truth, truth) || !readScanDatabase(files.updated, updated) ||
        !readAdjustmentReport(files.adjustment, adjustment) ||
        !readRegistrationTable(files.registration, registration) ||
        !readRmsTable(files.before, before) || !readRmsTable(files.after, after))
        return false;
    printReport(stdout, scanOutcomes(truth, updated, adjustment),
                pairOutcomes(before, after, registration));
    if (!c.versus.empty()) {
        // The second database is read only after the first comparison is out, so a failure here
        // still leaves that one on standard output.
        if (!readScanDatabase(c.versus, second))
            return false;
        // Neither side is given adjustment rows, so both databases are compared with the truth on
        // equal terms.
        printSideBySide(stdout, scanOutcomes(truth, updated, {}), scanOutcomes(truth, second, {}));
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    survey::exitOnOutOfMemory("survey_report", _exit);
    ReportCommand command;
    std::string error;
    switch (parseReportCommandLine(argc, argv, command, error)) {
    case CommandLineResult::Help:
        fputs(reportUsage(), stdout);
        return 0;
    case CommandLineResult::Version:
        printf("survey_report %s\n", SURVEY_VERSION);
        return 0;
    case CommandLineResult::Error:
        msgUsageError(error);
        return 2;
    case CommandLineResult::Run:
        break;
    }
    if (command.quiet)
        quietStandardOutput();
    const auto start = std::chrono::steady_clock::now();
    RunRecordInfo record;
    RecordUse recordUse;
    const RunFiles files = runFiles(command, record, recordUse);
    SurveyModel model;
    if (!buildSurveyModel(files, model, error, recordUse)) {
        msgFailed(error);
        return 1;
    }
    ReportOptions options;
    options.folder = command.out.empty() ? nameBase(command.database) + "_report" : command.out;
    options.hasSliceHeight = command.hasSliceHeight;
    options.sliceHeight = command.sliceHeight;
    options.sliceThickness = command.sliceThickness;
    options.drawSections = !command.noSections;
    options.drawView = !command.noView;
    options.viewPoints = static_cast<uint64_t>(command.viewPoints);
    if (options.drawView && options.drawSections) {
        std::error_code ignored; // without /proc the library must be named
        const std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored);
        options.viewLibrary =
            findViewLibrary(command.viewLibrary, program, options.viewLibraryMissing);
    }
    options.truth = command.truth;
    options.versus = command.versus;
    options.tolerance = command.tolerance / 1000;
    options.range = command.range;
    options.datumTolerance =
        command.datumTolerance > 0 ? command.datumTolerance / 1000 : std::nan("");
    ReportOutcome outcome;
    const bool written = writeReportFolder(model, options, outcome, error);
    for (const Problem &p : model.warnings)
        msgWarning(p);
    for (const Problem &p : model.problems)
        msgLeftOut(p);
    if (!written) {
        msgFailed(error); // the parts that could not be written are named above
        return outcome.someWritten ? 3 : 1;
    }
    if (!command.truth.empty())
        printTruthComparison(command, files);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    msgWritten(outcome, model, seconds);
    reportPdf(command, files, model, outcome, options.folder);
    const std::vector<std::string> unread = unreadNamedInputs(command, model);
    for (const std::string &input : unread)
        msgNamedInputUnread(input);
    // --strict: a table that is not the recorded run's makes the report one not to trust.
    return unread.empty() && !(command.strict && model.tablesNotAsRecorded > 0) ? 0 : 3;
}
