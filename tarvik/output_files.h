// tarvik/output_files.h: naming and creating the converter's output files,
// and appending BOV records to them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/bov.h"
#include "pointfiles/output_file.h"

namespace tarvik {

// `name` with its last three characters replaced by `ending` (scan.txt and
// "bov" give scan.bov). A name shorter than three characters gets `ending`
// appended.
std::string replaceLastThree(const std::string &name, const char *ending);

// Opens the output `output` with fopen `mode`, after making sure it is not
// the file `input` itself (pointfiles::openOutputFile: the bytes go to a
// temporary file until finishOutputFile). Returns it open, with status Done;
// on failure reports it on stderr, naming `output`, and returns it with no
// file, leaving every file as it was.
pointfiles::OutputFile createOutputFile(const std::string &output, const char *input,
                                        const char *mode);

// Commits `out` over its final name. Returns true when the file is complete;
// otherwise reports the failure naming `output` (the final name keeps what
// it held) and returns false.
bool finishOutputFile(pointfiles::OutputFile &out, const std::string &output);

// After a failed write: keeps the whole `recordSize`-byte records of `out`
// under its ".partial" name and says so on stderr, naming `output`, or, when
// none can be kept, removes them. The final name keeps what it held.
void keepWholeRecords(pointfiles::OutputFile &out, const std::string &output, uint64_t recordSize);

// When the records of a BOV file reach it: flushed one by one, so that the
// file holds every accepted point at every moment, or only at close (for
// measuring what the flush costs).
enum class Flush { EachRecord, AtClose };

// Appends one record to `out`, flushing it when `flush` says so. Returns false
// when the write or the flush fails; errno tells why.
bool appendBovRecord(FILE *out, const pointfiles::BovPoint &point, Flush flush);

} // namespace tarvik
