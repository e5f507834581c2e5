#include "tarvik/bov_to_text.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"

static void swapRecords(BovPoint *points, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        swapField(&points[i].x, 4);
        swapField(&points[i].y, 4);
        swapField(&points[i].z, 4);
        swapField(&points[i].slot, 4);
    }
}

BovPoints loadBovPoints(const char *path) {
    BovPoints r;
    FILE *in = openInputFile(path, "rb");
    uint64_t size = 0;
    if (!in || !fileSize(in, size)) {
        if (in)
            fclose(in);
        msgBovNotOpened(path);
        return r;
    }
    const uint64_t count = size / sizeof(BovPoint);
    msgFileSize(size);
    msgNumberOfPoints(count);
    r.load = BovLoad::NotLoaded;
    if (count > kMaxBovRecords) {
        fclose(in);
        msgBovTooLarge(path, count);
        return r;
    }
    r.points.reset(new (std::nothrow) BovPoint[count]);
    if (!r.points) {
        fclose(in);
        msgNotEnoughMemory(path, count);
        return r;
    }
    const size_t got = fread(r.points.get(), sizeof(BovPoint), count, in);
    fclose(in);
    if (got != count) { // a read error, or a file that shrank under us
        msgErrorReading(path);
        r.points.reset();
        return r;
    }
    if (!kHostIsLittleEndian)
        swapRecords(r.points.get(), count);
    r.load = BovLoad::Loaded;
    r.count = count;
    msgPointsLoaded(count);
    return r;
}

void writePointsAsText(const char *bovPath, const BovPoint *points, uint64_t count) {
    const std::string textName = replaceLastThree(bovPath, "txt");
    FILE *out = createOutputFile(textName, bovPath, "w");
    if (!out)
        return;
    msgWritingPoints(count, textName.c_str());
    bool failed = false;
    int error = 0;
    for (uint64_t i = 0; i < count && !failed; ++i) {
        const BovPoint &p = points[i];
        if (fprintf(out, "%f %f %f\n", static_cast<double>(p.x), static_cast<double>(p.y),
                    static_cast<double>(p.z)) < 0) {
            failed = true;
            error = errno;
        }
    }
    if (!closeOutputFile(out) && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        msgWriteFailed(textName.c_str(), error != 0 ? error : EIO);
        return;
    }
    msgPointsWritten(count);
}
