// report/tables.h: reading the tables of a survey run (scan databases, RMS
// and registration tables, the adjustment report, the truth of a sample
// survey) and turning them into what registration achieved.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace report {

// One row of truth.csv (angles in degrees, lengths in metres).
struct TruthRow {
    int PID = 0, BSID = 0;
    std::string LID, file;
    double X = 0, Y = 0, Z = 0, Roll = 0, Pitch = 0, Yaw = 0;
    double yawError = 0, heightError = 0;
    long long points = 0;
};

// One row of a scan database or of an updated scan database.
struct DatabaseRow {
    double X = 0, Y = 0, Z = 0, Roll = 0, Pitch = 0, Yaw = 0;
    double GX = 0, GY = 0, GZ = 0, GH = 0, SDGX = 0, SDGY = 0, SDGZ = 0;
    int GPSCORR = 0, PID = 0, BSID = 0;
    std::string LID;
};

// One row of an RMS table (ending "_rms.csv").
struct RmsRow {
    int scanA = 0, scanB = 0;
    double rmsAB = 0, rmsBA = 0, weighted = 0, spacing = 0;
    int countAB = 0, countBA = 0;
};

// One row of a registration table (ending "_reg.csv").
struct RegistrationRow {
    int scanA = 0, scanB = 0;
    double rotationA = 0, rotationB = 0, dZ = 0, rms = 0, spacing = 0;
    int numpts = 0, iterations = 0;
};

// One row of AdjustmentReport.csv: the change of a scan's yaw (degrees) and
// height, and after a run with ADJUSTXY 1 (header "ID,dYAW,dZ,dX,dY") of its
// horizontal position.
struct AdjustmentRow {
    int PID = 0;
    double dYAW = 0, dZ = 0;
    bool hasXY = false;
    double dX = 0, dY = 0;
};

// One row of varnel's "_sigma.csv": the standard deviations of a scan's
// corrections, yaw in degrees, lengths in metres; "inf" where nothing in the
// survey fixes the unknown. x and y only in the table of an ADJUSTXY 1 run;
// the inner deviations (relative to the network) only in a table that has them.
struct SigmaRow {
    int PID = 0;
    double sdYAW = 0, sdZ = 0;
    bool hasXY = false;
    double sdX = 0, sdY = 0;
    bool hasInner = false;
    double rsdYAW = 0, rsdZ = 0, rsdX = 0, rsdY = 0;
};

// Each reader replaces `rows` with the data rows of `path` (its first line is
// the header). Returns false, with a message naming the file and the line in
// `message`, when the file cannot be read or a row does not hold the table's
// columns; `rows` is then empty.
bool readTruthTable(const std::string &path, std::vector<TruthRow> &rows, std::string &message);
// The scan database's rows are the ones varnel keeps (survey::readScanRows:
// the rows that do not parse, are not whole or hold a value no scan can have
// are left out, without a message); only a file that cannot be read, or one
// without even a header line, fails.
bool readScanDatabase(const std::string &path, std::vector<DatabaseRow> &rows,
                      std::string &message);
bool readRmsTable(const std::string &path, std::vector<RmsRow> &rows, std::string &message);
bool readRegistrationTable(const std::string &path, std::vector<RegistrationRow> &rows,
                           std::string &message);
bool readAdjustmentReport(const std::string &path, std::vector<AdjustmentRow> &rows,
                          std::string &message);
// Its header names the columns: "ID,sdYAW,sdZ" or "ID,sdYAW,sdZ,sdX,sdY",
// either followed by the inner deviations ",rsdYAW,rsdZ" (",rsdX,rsdY" after
// the x and y ones). A deviation below 0 or NaN does not read.
bool readSigmaTable(const std::string &path, std::vector<SigmaRow> &rows, std::string &message);

// The same for the `lines` of `path`, already read (readTextLines): what a
// fuzz target reads from memory.
bool readTruthTable(const std::string &path, const std::vector<std::string> &lines,
                    std::vector<TruthRow> &rows, std::string &message);
bool readScanDatabase(const std::string &path, const std::vector<std::string> &lines,
                      std::vector<DatabaseRow> &rows, std::string &message);
bool readRmsTable(const std::string &path, const std::vector<std::string> &lines,
                  std::vector<RmsRow> &rows, std::string &message);
bool readRegistrationTable(const std::string &path, const std::vector<std::string> &lines,
                           std::vector<RegistrationRow> &rows, std::string &message);
bool readAdjustmentReport(const std::string &path, const std::vector<std::string> &lines,
                          std::vector<AdjustmentRow> &rows, std::string &message);
bool readSigmaTable(const std::string &path, const std::vector<std::string> &lines,
                    std::vector<SigmaRow> &rows, std::string &message);

// The same, printing the message on stderr after "survey_report: ".
bool readTruthTable(const std::string &path, std::vector<TruthRow> &rows);
bool readScanDatabase(const std::string &path, std::vector<DatabaseRow> &rows);
bool readRmsTable(const std::string &path, std::vector<RmsRow> &rows);
bool readRegistrationTable(const std::string &path, std::vector<RegistrationRow> &rows);
bool readAdjustmentReport(const std::string &path, std::vector<AdjustmentRow> &rows);

// What registration did to one scan: yaw in degrees, height in metres. An
// error is the database's value less the truth, a remainder the updated
// database's value less the truth.
struct ScanOutcome {
    int PID = 0;
    std::string file;
    bool adjusted = false; // the adjustment report has a row for the scan
    double yawError = 0, yawCorrection = 0, yawRemaining = 0;
    double heightError = 0, heightCorrection = 0, heightRemaining = 0;
};

// One scan pair's RMS before and after registration.
struct PairOutcome {
    int scanA = 0, scanB = 0;
    double spacing = 0;
    bool registered = false; // the pair has a row in the registration table
    double before = 0, after = 0;
    bool hasAfter = false; // the RMS table after registration has the pair
};

// `degrees` brought into (-180, 180].
double wrapDegrees(double degrees);

// Joins the truth with the updated database (by PID) and the adjustment
// report. A scan missing from the updated database keeps its errors as its
// remainders.
std::vector<ScanOutcome> scanOutcomes(const std::vector<TruthRow> &truth,
                                      const std::vector<DatabaseRow> &updated,
                                      const std::vector<AdjustmentRow> &adjustment);

// Joins the RMS tables before and after registration (by scan pair) and
// marks the pairs of the registration table.
std::vector<PairOutcome> pairOutcomes(const std::vector<RmsRow> &before,
                                      const std::vector<RmsRow> &after,
                                      const std::vector<RegistrationRow> &registration);

// Prints the report: one line per scan, one per pair, and the totals.
void printReport(FILE *out, const std::vector<ScanOutcome> &scans,
                 const std::vector<PairOutcome> &pairs);

// Prints per scan the yaw and height errors and what the first and the
// second solver leave of them (the outcomes in the same scan order).
void printSideBySide(FILE *out, const std::vector<ScanOutcome> &first,
                     const std::vector<ScanOutcome> &second);

} // namespace report
