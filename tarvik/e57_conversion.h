// tarvik/e57_conversion.h: E57 files, in which scanner programs deliver a
// project of several scans each with its pose, into one BOV point file per
// scan (with its BOH file where the coordinates need one), and, with
// --database, a draft scan database of the scans' poses.
#pragma once

#include <cstddef>
#include <string>

#include "pointfiles/e57.h"
#include "tarvik/conversion_options.h"
#include "tarvik/range_filter.h"

namespace tarvik {

struct ConversionStreams; // point_sink.h: streams in place of files, for the fuzz targets

// The BOV name of scan `index` (1 for the first) of the E57 file `path`: the
// name less its last four characters, "_INDEX", "_" and the scan's name when
// it has one (letters, digits, '-' and '.' kept, anything else '_', at most
// 48 characters), and ".bov" (project.e57 and "Station 3" give
// project_3_Station_3.bov).
std::string e57ScanName(const std::string &path, size_t index, const std::string &scanName);

// The BOV name of scan `index` when a scan database is written: the name
// varnel derives from `database` for PID `index`, BSID 1 and LID A, padded
// as ZEROPAD 1 pads them (survey.csv gives survey_003_001_A.bov).
std::string e57DatabaseScanName(const std::string &database, size_t index);

// The draft scan database row of a scan placed by `pose`, PID `index`:
// X, Y, Z and the antenna from the translation, roll, pitch and yaw in
// degrees from the rotation, GH 0, GPS standard deviations 0.02, GPSCORR 0,
// BSID 1, LID A.
std::string e57DatabaseRow(const pointfiles::E57Pose &pose, size_t index);

// Converts every scan of the E57 file `path` into its own BOV file, each
// named and announced as it starts. The whole file is checked first (every
// page's checksum, the XML, each scan's prototype and record count): a
// damaged file is refused naming what is wrong and nothing is written. Each
// point is moved by its scan's pose into the file's frame, unless
// `options.keepFrame`, which leaves it in the scan's own frame; the range
// filter measures from the scanner either way. Points whose invalid state is
// set are left out. With `options.database` the BOV files take the names
// the database gives them and the database is written once every scan has
// been converted. Returns true when every scan reached its BOV file whole.
// With `streams`, the input is read from and every scan's records written
// to its streams, and `path` only names them; no database is written.
bool convertE57Scans(const char *path, const RangeFilter &filter,
                     const ConversionOptions &options = {},
                     const ConversionStreams *streams = nullptr);

} // namespace tarvik
