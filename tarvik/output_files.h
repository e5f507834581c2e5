// tarvik/output_files.h: naming and creating the converter's output files,
// and appending BOV records to them.
#pragma once

#include <cstdio>
#include <string>

#include "pointfiles/bov.h"

namespace tarvik {

// `name` with its last three characters replaced by `ending` (scan.txt and
// "bov" give scan.bov). A name shorter than three characters gets `ending`
// appended.
std::string replaceLastThree(const std::string &name, const char *ending);

// Creates (or empties) `output` with fopen `mode`, after making sure it is
// not the file `input` itself (pointfiles::openOutputFile). Returns the open
// file, which the caller closes; on failure reports it on stderr, naming
// `output`, and returns nullptr, leaving every file as it was.
FILE *createOutputFile(const std::string &output, const char *input, const char *mode);

// When the records of a BOV file reach it: flushed one by one, so that the
// file holds every accepted point at every moment, or only at close (for
// measuring what the flush costs).
enum class Flush { EachRecord, AtClose };

// Appends one record to `out`, flushing it when `flush` says so. Returns false
// when the write or the flush fails; errno tells why.
bool appendBovRecord(FILE *out, const pointfiles::BovPoint &point, Flush flush);

} // namespace tarvik
