#include "tarvik/bov_to_text.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "tarvik/fixed_format.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"

namespace tarvik {

BovPoints loadBovPoints(const char *path) {
    BovPoints r;
    FILE *in = pointfiles::openInputFile(path, "rb");
    uint64_t size = 0;
    if (!in || !pointfiles::fileSize(in, size)) {
        if (in)
            fclose(in);
        pointfiles::msgBovNotOpened(path);
        return r;
    }
    const uint64_t count = size / sizeof(pointfiles::BovPoint);
    msgFileSize(size);
    msgNumberOfPoints(count);
    r.load = BovLoad::NotLoaded;
    if (count > pointfiles::kMaxBovRecords) {
        fclose(in);
        pointfiles::msgBovTooLarge(path, count);
        return r;
    }
    r.points.reset(new (std::nothrow) pointfiles::BovPoint[count]);
    if (!r.points) {
        fclose(in);
        msgNotEnoughMemory(path, count);
        return r;
    }
    const size_t got = fread(r.points.get(), sizeof(pointfiles::BovPoint), count, in);
    fclose(in);
    if (got != count) { // a read error, or a file that shrank under us
        msgErrorReading(path);
        r.points.reset();
        return r;
    }
    if (!pointfiles::kHostIsLittleEndian)
        pointfiles::swapBovRecords(r.points.get(), count);
    r.load = BovLoad::Loaded;
    r.count = count;
    msgPointsLoaded(count);
    return r;
}

size_t formatBovTextLine(const pointfiles::BovPoint &p, char *out) {
    size_t n = formatFixed6(p.x, out);
    out[n++] = ' ';
    n += formatFixed6(p.y, out + n);
    out[n++] = ' ';
    n += formatFixed6(p.z, out + n);
    out[n++] = '\n';
    return n;
}

// Writes the lines of `count` records to `out`. Returns false when a write
// fails; errno tells why.
static bool writeLines(FILE *out, const pointfiles::BovPoint *points, uint64_t count) {
    char block[1 << 16]; // lines are formatted here and written a block at a time
    size_t used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (used + kBovTextLineChars > sizeof block) {
            if (fwrite(block, 1, used, out) != used)
                return false;
            used = 0;
        }
        used += formatBovTextLine(points[i], block + used);
    }
    return fwrite(block, 1, used, out) == used;
}

void writePointsAsText(const char *bovPath, const pointfiles::BovPoint *points, uint64_t count) {
    const std::string textName = replaceLastThree(bovPath, "txt");
    FILE *out = createOutputFile(textName, bovPath, "w");
    if (!out)
        return;
    msgWritingPoints(count, textName.c_str());
    bool failed = !writeLines(out, points, count);
    int error = errno;
    if (!pointfiles::closeOutputFile(out) && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        msgWriteFailed(textName.c_str(), error != 0 ? error : EIO);
        return;
    }
    msgPointsWritten(count);
}

} // namespace tarvik
