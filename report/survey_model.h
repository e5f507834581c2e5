// report/survey_model.h: one survey as the report shows it: every scan with
// its pose before and after registration and its corrections, every pair
// with its RMS before and after and what became of it.
#pragma once

#include <string>
#include <vector>

#include "report/pose.h"
#include "report/run_inputs.h"
#include "report/run_record.h"
#include "report/tables.h"

namespace report {

// The files of one run. An empty name is a table the run did not leave.
struct RunFiles {
    std::string database;     // the scan database varnel was given
    std::string updated;      // its updated database ("_updated.csv")
    std::string adjustment;   // "AdjustmentReport.csv"
    std::string registration; // the registration table ("_reg.csv")
    std::string before;       // the RMS table as placed ("_rms.csv")
    std::string after;        // the RMS table on the updated database
    std::string runLog;       // the run log ("_log.txt")
    std::string settings;     // varnel's settings file
    std::string record;       // the run record read ("_run.json"); "" when none was used
    std::string sigma;        // the scans' standard deviations ("_sigma.csv")
};

// What became of a pair.
enum class PairFate {
    Evaluated,     // in an RMS table; no registration table to say more
    Accepted,      // registered and good enough for the adjustment
    Rejected,      // registered, but its RMS or point count kept it out of the adjustment
    NotPrepared,   // the run log: a point file could not be read or held no point
    NotRegistered, // evaluated, but the registration table has no row for it
    Skipped,       // within the GPS window, yet in no table and not in the run log
};

// The words the page and the plot use for a fate.
const char *fateText(PairFate fate);

struct ScanEntry {
    int PID = 0, BSID = 0;
    std::string LID, bovPath;
    Pose before, after;                 // after: `before` for a scan the updated database lacks
    bool hasUpdated = false;            // the updated database has the scan
    bool adjusted = false;              // the adjustment report has a row for it
    double yawCorrection = 0;           // degrees, from the adjustment report
    double heightCorrection = 0;        // metres
    bool hasShift = false;              // the adjustment report has dX, dY for it (ADJUSTXY 1)
    double shiftX = 0, shiftY = 0;      // its horizontal shift east and north, metres
    int pairsUsed = 0;                  // its accepted pairs
    double rmsBefore = 0, rmsAfter = 0; // mean weighted RMS of its pairs; NaN when none
    bool hasSigma = false;              // the sigma table has a row for it
    SigmaRow sigma;                     // its standard deviations
    bool gnssXY = false, gnssZ = false; // the database gives its GNSS position and height a
                                        // standard deviation (a prior of the adjustment)
    double gnssX = 0, gnssY = 0;        // its GNSS position, survey coordinates
};

struct PairEntry {
    size_t a = 0, b = 0; // indices into the scans, a < b
    double spacing = 0;  // horizontal distance of the two scanner positions
    bool hasBefore = false, hasAfter = false;
    double rmsBefore = 0, rmsAfter = 0; // weighted RMS of the RMS tables
    long long pointsBefore = 0, pointsAfter = 0;
    bool registered = false; // the registration table has the pair
    double registrationRms = 0;
    int registrationPoints = 0;
    PairFate fate = PairFate::Evaluated;
    std::string why; // for Rejected, NotPrepared and Skipped: the reason in words
    // With the run record of SOLVER 1: the robust standard deviation of the
    // point-to-plane distances of the pair's correspondences as placed and
    // after registration (metres), and its entry in model.record.pairs.
    bool hasFit = false;
    double fitBefore = 0, fitAfter = 0;
    int fit = -1;
};

// A part of the report that could not be made, and why.
struct Problem {
    std::string part, reason;
};

// What the report takes from varnel's run record.
struct RecordUse {
    const RunRecordInfo *record = nullptr; // nullptr: no record read
    bool settings = false;                 // its settings in place of the settings file's
    std::string problem;                   // a record that is there but was not read, and why
};

struct SurveyModel {
    RunFiles files;
    ReportSettings settings;
    bool hasRecord = false, settingsFromRecord = false;
    RunRecordInfo record;          // with hasRecord: the run record read
    std::vector<Problem> warnings; // what the page and stderr ask the reader to check
    int tablesNotAsRecorded = 0;   // tables read that are not the ones the run record lists
    Point3 origin{0, 0, 0};        // subtracted from every position
    std::vector<ScanEntry> scans;  // in database order
    std::vector<PairEntry> pairs;  // by scan pair
    bool hasRegistration = false, hasBefore = false, hasAfter = false;
    bool hasUpdated = false, hasAdjustment = false, hasRunLog = false, hasSigma = false;
    bool hasShifts = false; // the adjustment report has the columns dX, dY
    std::vector<Problem> problems;
};

// The tables and files varnel leaves for `database`, by the names it
// derives: beside the database "_updated.csv", "_reg.csv", "_rms.csv",
// "_log.txt"; "AdjustmentReport.csv" and "ipcreg.txt" in the database's
// folder; the RMS table after registration as the updated database's own
// ("_updated_rms.csv"). The sigma table ("_sigma.csv") only when it is
// there: the documented solver never writes one.
RunFiles derivedRunFiles(const std::string &database);

// Puts the tables the record lists in place of the derived names.
void useRecordedTables(const RunRecordInfo &record, RunFiles &files);

// Reads every file of `files` that exists and joins them. Returns false, with
// the reason in `message`, only when the scan database cannot be read: any
// other table missing or unreadable becomes a Problem and the parts that
// need it are left out. With a record, its settings may stand in for the
// settings file, and an adjustment report that is not the recorded run's
// becomes a warning.
bool buildSurveyModel(const RunFiles &files, SurveyModel &model, std::string &message,
                      const RecordUse &record = RecordUse());

// The pair that fits worst: the largest RMS after registration, or before
// when there is no table after; -1 when no pair has a finite RMS. With
// `usable`, only pairs of two scans whose entry (by scan index) is true.
int worstPair(const SurveyModel &model, const std::vector<bool> *usable = nullptr);

// The pairs in the order the page lists them: those never worked on first,
// then by RMS (after, else before), the largest first.
std::vector<size_t> pairsWorstFirst(const SurveyModel &model);

// The scans in the same spirit: by the RMS of their pairs, the largest
// first; scans without any pair last.
std::vector<size_t> scansWorstFirst(const SurveyModel &model);

} // namespace report
