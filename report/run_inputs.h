// report/run_inputs.h: what else of a varnel run the report reads besides
// its tables: the settings that decided which pairs were formed and which
// were good enough for the adjustment, and the run log's pairs that could
// not be prepared.
#pragma once

#include <string>
#include <vector>

namespace report {

// The keys of varnel's settings file the report needs, with varnel's
// defaults.
struct ReportSettings {
    int ZEROPAD = 1; // 1: scan file names carry PID and BSID as three digits
    double GPSMINDIST = 0, GPSMAXDIST = 100;
    int MINNUMPTS = 1000;
    double RMSTHRESH = 0.04;
};

// Reads the keys above from a settings file as varnel reads it: a line that
// starts with the key and one blank sets it (the last such line wins); a
// comment ("#"), another key or a value that does not convert changes
// nothing. Returns false, with the reason in `message`, only when the file
// cannot be read.
bool readReportSettings(const std::string &path, ReportSettings &settings, std::string &message);

// The same for the lines of a settings file, already read; cannot fail.
void readReportSettings(const std::vector<std::string> &lines, ReportSettings &settings);

// One pair the run log names as not prepared: the two BOV file names as
// varnel wrote them.
struct UnpreparedPair {
    std::string fileA, fileB;
};

// Reads the pairs of a run log ("Unable to open files: A " then " and B ").
// Returns false, with the reason in `message`, when the file cannot be read.
bool readRunLog(const std::string &path, std::vector<UnpreparedPair> &pairs, std::string &message);

// The same for the lines of a run log, already read; cannot fail.
void readRunLog(const std::vector<std::string> &lines, std::vector<UnpreparedPair> &pairs);

// The BOV file name varnel derives for a scan: the database path less its
// last four characters, then "_PID_BSID_LID.bov", PID and BSID as three
// digits when ZEROPAD is 1.
std::string scanFileName(const std::string &databasePath, int PID, int BSID, const std::string &LID,
                         int ZEROPAD);

// The path less its last four characters (the extension with its dot), as
// varnel derives its output names; the path itself when it is shorter.
std::string nameBase(const std::string &path);

} // namespace report
