/*
 * Turns the binary records of a BOV file back into lines of text. loadBovPoints reads the whole
 * file into one array, and writePointsAsText prints that array into a text file named after the
 * input. readOffsetBeside can fetch an offset first; its result decides the path of the lines:
 * with an offset they are summed in double and go through fprintf, without one they go through
 * formatBovTextLine into a block buffer. Each step reports its own failures, so a caller has just
 * the result to act on.
 */
#include "tarvik/bov_to_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "tarvik/fixed_format.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"

namespace tarvik {

using pointfiles::BovPoint;
using pointfiles::FileStatus;

// The room of loadBovPoints: an array that is not zeroed first (the read
// fills it) and whose allocation reports a failure.
static BovPoint *arrayRoom(void *owner, size_t count) {
    // The owner arrives as a bare pointer, so this cast must name exactly the type whose address
    // loadBovPoints passes.
    std::unique_ptr<BovPoint[]> &points = *static_cast<std::unique_ptr<BovPoint[]> *>(owner);
    points.reset(new (std::nothrow) BovPoint[count]);
    return points.get();
}

BovPoints loadBovPoints(const char *path) {
    BovPoints r;
    const pointfiles::BovLoadResult got = pointfiles::loadBovRecords(path, arrayRoom, &r.points);
    r.status = got.status;
    if (got.status == FileStatus::NotOpened) {
        // Saved before the first message, because printing may itself change errno.
        const int error = errno;
        pointfiles::msgBovNotOpened(path);
        msgReason(path, error);
        return r;
    }
    msgFileSize(got.bytes);
    msgNumberOfPoints(got.records);
    switch (got.status) {
    case FileStatus::Done:
        r.count = got.records;
        msgPointsLoaded(r.count);
        return r;
    case FileStatus::TooLarge:
        pointfiles::msgBovTooLarge(path, got.records);
        break;
    case FileStatus::NoMemory:
        msgNotEnoughMemory(path, got.records);
        break;
    default: // NotRead: a read error, or a file that shrank under us
        msgErrorReading(path);
        break;
    }
    // A failed read may leave the array partly filled; dropping it keeps `points` in step with the
    // count, which is still 0 here.
    r.points.reset();
    return r;
}

size_t formatBovTextLine(const BovPoint &p, char *out) {
    size_t n = formatFixed6(p.x, out);
    out[n++] = ' ';
    n += formatFixed6(p.y, out + n);
    out[n++] = ' ';
    n += formatFixed6(p.z, out + n);
    out[n++] = '\n';
    return n;
}

bool readOffsetBeside(const char *bovPath, pointfiles::OffsetHeader &offset) {
    offset = pointfiles::OffsetHeader{0.0, 0.0, 0.0};
    std::string bohName = pointfiles::bohNameFor(bovPath);
    if (!bohName.empty() && bovPath[bohName.size() - 1] == 'V')
        bohName.back() = 'H';
    FILE *in = pointfiles::openInputFile(bohName.c_str(), "rb");
    // Only a missing file means "no offset". A header that exists but cannot be opened falls
    // through and is refused, so points are not written unshifted by mistake.
    if (!in && errno == ENOENT) {
        msgNoOffsetHeader(bohName.c_str());
        return true;
    }
    std::string fault;
    uint64_t size = 0;
    double values[3];
    // The order matters: the size is checked before the read, and `values` is looked at only once
    // fread has filled it. The first fault found ends the chain.
    if (!in)
        fault = "it cannot be opened (" + std::string(strerror(errno)) + ")";
    else if (!pointfiles::fileSize(in, size) || size != sizeof values)
        fault = "it is " + std::to_string(size) + " bytes, not 24";
    else if (fread(values, sizeof values, 1, in) != 1)
        fault = "it cannot be read";
    else if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2]))
        fault = "it holds an offset that is not a number";
    if (in)
        fclose(in);
    if (!fault.empty()) {
        msgRefused(bovPath, ("its offset header " + bohName + ": " + fault).c_str());
        return false;
    }
    offset = pointfiles::OffsetHeader{values[0], values[1], values[2]};
    msgAddingOffset(bohName.c_str(), offset.offsetX, offset.offsetY, offset.offsetZ);
    return true;
}

// Writes the lines of `count` records moved by `offset` to `out`: the
// float widened to double, plus the offset, printed as "%f".
static bool writeOffsetLines(FILE *out, const BovPoint *points, uint64_t count,
                             const pointfiles::OffsetHeader &offset) {
    for (uint64_t i = 0; i < count; ++i) {
        const BovPoint &p = points[i];
        // The sum stays in double, which formatFixed6 cannot take: near 512345.678 neighbouring
        // floats are 0.03125 apart, so narrowing would lose the millimetres.
        if (fprintf(out, "%f %f %f\n", static_cast<double>(p.x) + offset.offsetX,
                    static_cast<double>(p.y) + offset.offsetY,
                    static_cast<double>(p.z) + offset.offsetZ) < 0)
            return false;
    }
    return true;
}

// Writes the lines of `count` records to `out`. Returns false when a write
// fails; errno tells why.
static bool writeLines(FILE *out, const BovPoint *points, uint64_t count) {
    char block[1 << 16]; // lines are formatted here and written a block at a time
    size_t used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Tested before formatting, since formatBovTextLine checks no bounds. A line may need 3 *
        // 48 + 3 = 147 bytes, so the block is written out once more than 65389 are used.
        if (used + kBovTextLineChars > sizeof block) {
            if (fwrite(block, 1, used, out) != used)
                return false;
            used = 0;
        }
        used += formatBovTextLine(points[i], block + used);
    }
    // Writes the last, partly filled block; with no records it writes 0 bytes and still succeeds.
    return fwrite(block, 1, used, out) == used;
}

bool writePointsAsText(const char *bovPath, const BovPoint *points, uint64_t count,
                       const pointfiles::OffsetHeader *offset) {
    const std::string textName = replaceLastThree(bovPath, "txt");
    pointfiles::OutputFile out = createOutputFile(textName, bovPath, "w");
    if (!out.file)
        return false;
    msgWritingPoints(count, textName.c_str());
    const bool written = offset ? writeOffsetLines(out.file, points, count, *offset)
                                : writeLines(out.file, points, count);
    if (!written) {
        // The message comes before the discard, whose own calls could overwrite errno. A short
        // write need not set errno, hence EIO in place of 0.
        msgWriteFailed(textName.c_str(), errno != 0 ? errno : EIO);
        pointfiles::discardOutputFile(out);
        return false;
    }
    if (!finishOutputFile(out, textName))
        return false;
    msgPointsWritten(count);
    return true;
}

} // namespace tarvik
