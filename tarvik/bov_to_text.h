// tarvik/bov_to_text.h: BOV point files back into text point files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pointfiles/bov.h"
#include "tarvik/fixed_format.h"

namespace tarvik {

// The points of one BOV file, owned by whoever holds this; released with it.
struct BovPoints {
    // Done, NotOpened, or TooLarge, NoMemory, NotRead: the file opened but its
    // points could not be held or read.
    pointfiles::FileStatus status = pointfiles::FileStatus::NotOpened;
    std::unique_ptr<pointfiles::BovPoint[]> points; // `count` records in file order, or none
    uint64_t count = 0;
};

// Loads every whole record of `path` with the shared BOV reader, in one
// read; bytes after the last whole record are ignored. Prints the size and
// count lines (once the file is sized) and then the loaded line. A file that
// cannot be opened (or is a folder), one of more than kMaxBovRecords records,
// one whose points do not fit in memory and a read that fails are each
// reported on stderr, after the size and count lines where those came; the
// result then says so and holds no points.
BovPoints loadBovPoints(const char *path);

// The longest text line of one record: three fixed-six-decimal floats, two
// blanks and the line end.
constexpr size_t kBovTextLineChars = 3 * kFixedFloatChars + 3;

// Writes the "%f %f %f\n" line of `p` at `out` (room for kBovTextLineChars,
// no terminating NUL) and returns its length.
size_t formatBovTextLine(const pointfiles::BovPoint &p, char *out);

// Reads the BOH header beside `bovPath` (its name with the last character
// replaced by "h", or "H" after a capital "V") into `offset` and prints it.
// No header at all leaves `offset` 0, which is said. Returns false, after
// "Cannot convert" with the reason, for a header that cannot be read, is not
// 24 bytes or holds a value that is not finite.
bool readOffsetBeside(const char *bovPath, pointfiles::OffsetHeader &offset);

// Writes `count` points as the text file named after `bovPath` (last three
// characters replaced by "txt"), replacing that file: one "%f %f %f" line per
// record, each float as printf prints it widened to double (with `offset`,
// the float widened to double plus the offset). The text file is
// never the BOV file itself. Prints the writing lines; a file that cannot be
// created or written is reported on stderr, and the success line is printed
// only when every line reached the file, and only then true is returned.
bool writePointsAsText(const char *bovPath, const pointfiles::BovPoint *points, uint64_t count,
                       const pointfiles::OffsetHeader *offset = nullptr);

} // namespace tarvik
