// quendle/convert.h: converting one binary XYZ file into a BOV file next to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/file_status.h"

namespace quendle {

// The output name of an argument: the argument less its last four characters,
// followed by ".bov" (points.xyz gives points.bov). Returns false, leaving
// `name` as it was, when the argument has fewer than four characters.
bool outputNameFor(const char *arg, std::string &name);

// Converts `count` records from `in` to `out`, a block at a time, so memory
// does not grow with the file. Stores in `converted` the number of records
// written. Returns Done when every record was converted and handed to the
// output stream, NotRead when the input ended early or could not be read,
// NotWritten when the output refused a write. Prints nothing; the streams
// stay open and belong to the caller.
pointfiles::FileStatus convertRecords(FILE *in, FILE *out, uint64_t count, uint64_t &converted);

// Converts the file named `arg` into its BOV file, printing the size and count
// lines on stdout and the loaded line on stderr. Every failure (argument too
// short, input missing or a folder, output that would be the input, output
// that cannot be created, a failed read or write) is reported on stderr
// naming the file; an input is never changed, and an incomplete regular
// output file is removed. Returns true when the output was written whole.
bool convertArgument(const char *arg);

} // namespace quendle
