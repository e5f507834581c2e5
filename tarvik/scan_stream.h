// tarvik/scan_stream.h: scanner files into BOV point files through the
// scan-interface library.
#pragma once

#include "tarvik/conversion_options.h"
#include "tarvik/output_files.h"
#include "tarvik/range_filter.h"

namespace tarvik {

// Points asked for in each read call.
constexpr unsigned kScanBlockPoints = 1024;

// Converts the scanner file `path` into the BOV file named after it (last
// three characters replaced by "bov"), copying the library's coordinates
// unchanged and writing only the points `filter` keeps; no offset, no header.
// The stream is opened before the point file is created, so a scanner file
// the library cannot open leaves the point file as it was. Returns 0 on
// success and 1 on any failure, each reported where it happens; the stream is
// closed in every case it was opened. The point file replaces its final name
// only when the stream was read and closed and every record written; after a
// failure the whole records written are kept under its ".partial" name.
// With `options.keepOnlyFilled` the point file is created at the first kept
// point instead: a stream that keeps no point leaves no file (and an older
// one as it was), which is reported, and gives 1.
int convertScanStream(const char *path, const RangeFilter &filter, Flush flush = Flush::EachRecord,
                      const ConversionOptions &options = {});

} // namespace tarvik
