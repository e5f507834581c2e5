// tools/sample_survey/survey_files.h: the files of a sample survey: the raw
// scans in the three input kinds, the scan database, ipcreg.txt and the
// truth table.
#pragma once

#include <string>
#include <vector>

#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"

// The name of a scan's files without extension: the database name without
// its extension, then PID and BSID padded to three digits and LID, each after
// an underscore ("survey", 1, 1, "A" gives "survey_001_001_A"). It is the
// name under which varnel looks for the scan's BOV file once ".bov" is
// added, and every converter keeps it: tarvik replaces "txt" or "rxp" by
// "bov", quendle replaces ".xyz" by ".bov".
std::string scanFileStem(const std::string &databaseStem, const ScanPlan &scan);

// ".txt" for tarvik's text points, ".xyz" for quendle's binary records,
// ".rxp" for tarvik's scanner streams.
const char *scanFileExtension(ScanKind kind);

// Each writer creates or replaces `path` and returns false when it cannot be
// created or when any write fails (the partial file is then left as it is).

// Text points: a comment, a column title, then "x y z intensity" per line.
bool writeTextScan(const std::string &path, const ScanPlan &scan,
                   const std::vector<ScanPoint> &points);

// 32-byte little-endian records: x, y, z as doubles, the intensity as a
// 32-bit word, 4 bytes of zeros.
bool writeBinaryXyzScan(const std::string &path, const std::vector<ScanPoint> &points);

// A scanner stream: the 8 bytes "SCANSTRM", then x, y, z of every point as
// little-endian 32-bit floats.
bool writeScanStream(const std::string &path, const std::vector<ScanPoint> &points);

// The scan database: the header and one row per scan. The GPS columns hold
// the antenna position, exact horizontally, its height off by the scan's
// height error; Roll and Pitch are true, Yaw is off by the yaw error;
// GPSCORR 2 makes varnel place each scan from its GPS record.
bool writeScanDatabase(const std::string &path, const SurveyPlan &plan);

// ipcreg.txt: varnel's settings for this survey, with a comment per key.
bool writeSettingsFile(const std::string &path, const SurveyPlan &plan);

// truth.csv: per scan the true pose, the errors written into the database,
// the scan's file and its point count (`pointCounts`, in scan order).
bool writeTruthFile(const std::string &path, const SurveyPlan &plan,
                    const std::string &databaseStem, const std::vector<size_t> &pointCounts);
