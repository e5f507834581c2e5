// tarvik/las_conversion.h: LAS point files (1.0 to 1.4, point formats 0 to
// 10, and LAZ: compressed by LASzip, point formats 0 to 3 and 6 to 8) into
// BOV point files, converted as text points are: the
// whole-thousands offset of the first point with its BOH file, the range
// filter, the console lines.
#pragma once

#include "tarvik/conversion_options.h"
#include "tarvik/range_filter.h"

namespace tarvik {

struct ConversionStreams; // point_sink.h: streams in place of files, for the fuzz targets

// Converts the LAS file `path` into the BOV file named after it (last three
// characters replaced by "bov"). Each point is its stored integers times the
// header's scale plus its offset, in double precision. The header (and for
// a compressed file its LASzip record and chunk table) is checked against
// the file first: a fault is reported naming the file and nothing is
// written. A read that ends early, or a damaged compressed chunk, is
// reported after the records before it were written (kept as ".partial").
// A compressed file is told by its header's point format, whatever its name. With
// `options.keepOnlyFilled` a file that keeps no point writes nothing. Returns true when every point
// reached the BOV file. With `streams`, the input is read from and the outputs written to its
// streams, and `path` only names them.
bool convertLasPoints(const char *path, const RangeFilter &filter,
                      const ConversionOptions &options = {},
                      const ConversionStreams *streams = nullptr);

} // namespace tarvik
