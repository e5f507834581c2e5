// tarvik/ptx_conversion.h: PTX files, the text format in which scanner
// programs export scans in the scanner's own frame, into BOV point files.
// Per scan: a line with the column count, one with the row count, the
// scanner position, its three axes (three numbers a line), the 4 x 4
// registration matrix (four numbers a line), then columns x rows point lines
// "x y z intensity" or "x y z intensity r g b".
#pragma once

#include <cstdint>
#include <string>

#include "tarvik/conversion_options.h"
#include "tarvik/range_filter.h"

namespace tarvik {

// Reads up to `most` numbers separated by blanks or tabs from `line`; the
// line end may follow. Returns how many were read, or -1 when anything else
// stands on the line. Never reads past the line's NUL.
int parsePtxNumbers(const char *line, double *out, int most);

// The BOV name of scan `scan` (1 for the first) of the PTX file `path`: the
// first takes the name with its last three characters replaced by "bov",
// each further one the name less its last four characters, "_N" and ".bov"
// (site.ptx gives site.bov, site_2.bov, ...).
std::string ptxScanName(const std::string &path, uint32_t scan);

struct ConversionStreams; // point_sink.h: streams in place of files, for the fuzz targets

// A scan's 4 x 4 matrix as the PTX header writes it: line i of the four is
// column i of the matrix, so the last line is the translation and a rigid
// pose has 0 0 0 1 as the last numbers of its lines.
struct PtxPose {
    double lines[4][4];
};

// Why `pose` cannot place points (its last column is not 0 0 0 1, or its
// rotation part is not orthonormal within 1e-4), or nullptr when it can.
const char *ptxPoseFault(const PtxPose &pose);

// `scanner` moved by `pose` into `placed`.
void applyPtxPose(const PtxPose &pose, const double scanner[3], double placed[3]);

// Converts every scan of `path` into its own BOV file, printing each name,
// and skipping the missing returns 0 0 0. By default the points stay in the
// scanner's frame as stored (varnel places the scan by its GPS pose); with
// `options.applyPose` each scan's matrix moves them into the file's common
// frame, while the range filter still measures from the scanner. The points
// pass the offset rule and the range filter as text points do. A truncated
// or malformed header or point line (or, when it is applied, a matrix that
// is no pose) is reported with its line number and ends the file's
// conversion; the scan being written keeps the points before it. With
// `options.keepOnlyFilled` a scan that keeps no point writes no file and
// makes the result false. Returns true when every scan reached its BOV file
// whole.
// With `streams`, the input is read from and every scan's records written
// to its streams, and `path` only names them.
bool convertPtxScans(const char *path, const RangeFilter &filter,
                     const ConversionOptions &options = {},
                     const ConversionStreams *streams = nullptr);

} // namespace tarvik
