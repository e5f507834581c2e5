// The merged cloud: every scan's points, less the export offset, in one BOV
// file with its BOH header, both named after the first scan.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"

namespace varnel {

// Writes the 24-byte header holding `offset` to `name`; a header that cannot
// be created or written is a failure naming it.
static Outcome writeMergedHeader(const std::string &name, const Vec3 &offset) {
    const OffsetHeader header{offset.x, offset.y, offset.z};
    FILE *out = fopen(name.c_str(), "wb");
    if (!out)
        return notOpened(name);
    const bool written = pointfiles::writeOffsetHeader(out, header);
    if (!pointfiles::closeOutputFile(out) || !written)
        return notWritten(name);
    return done();
}

// Replaces x, y and z of every record by the point moved by `pose` less
// `offset`, rounded to float; each slot stays as read.
static void moveIntoOffsetFrame(std::vector<BovPoint> &points, const PoseMatrix &pose,
                                const Vec3 &offset) {
    GridPoint moved[kMovedChunk];
    for (size_t first = 0; first < points.size(); first += kMovedChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(kMovedChunk, points.size() - first));
        transformPoints(points.data() + first, pose, n, moved);
        for (uint32_t i = 0; i < n; ++i) {
            BovPoint &p = points[first + i];
            p.x = pointfiles::narrowToFloat(moved[i].x - offset.x);
            p.y = pointfiles::narrowToFloat(moved[i].y - offset.y);
            p.z = pointfiles::narrowToFloat(moved[i].z - offset.z);
        }
    }
}

// Opens "ALL.las" and "ALL.ply" as `formats` asks, named after the first
// scan; one that cannot be created closes those opened before.
static Outcome openMergedExchangeFiles(const std::string &firstBov, const std::string &part,
                                       const ExchangeFormats &formats, ExchangeFile exchange[2]) {
    const bool wanted[2] = {formats.las, formats.ply};
    for (int f = 0; f < 2; ++f) {
        if (!wanted[f])
            continue;
        const Outcome opened =
            openExchangeFile(exchange[f], f == 0,
                             exportName(firstBov, part, f == 0 ? "ALL.las" : "ALL.ply"), formats);
        if (!opened.ok()) {
            if (f == 1 && exchange[0].out)
                closeExchangeFile(exchange[0]);
            return opened;
        }
    }
    return done();
}

// Appends one scan's records to the open exchange files.
static Outcome appendMergedExchange(ExchangeFile exchange[2], const ExchangeRecords &records) {
    for (int f = 0; f < 2; ++f) {
        if (!exchange[f].out)
            continue;
        if (f == 0 && !records.lasFits)
            return notWritten(exchange[f].name);
        if (!appendExchangeRecords(exchange[f], records))
            return notWritten(exchange[f].name);
    }
    return done();
}

// Closes the exchange files; the first failure (`before`, or of a close) is returned.
static Outcome closeMergedExchangeFiles(ExchangeFile exchange[2], const Outcome &before) {
    Outcome result = before;
    for (int f = 0; f < 2; ++f) {
        if (!exchange[f].out)
            continue;
        if (!before.ok() && before.path == exchange[f].name)
            exchange[f].written = false; // removed as a failed write
        const Outcome closed = closeExchangeFile(exchange[f]);
        if (result.ok())
            result = closed;
    }
    return result;
}

Outcome exportAllInOneBov(const RunState &run, const Vec3 &offset) {
    msgPreparingExport();
    msgMergedOffset(offset.x, offset.y, offset.z);
    if (run.scans.empty()) { // no first scan to name the files after
        msgNoScansToMerge();
        return done();
    }
    const std::string bovName =
        exportName(run.scans.front().bovFileName, run.names.exportPart, "ALL.bov");
    const Outcome header = writeMergedHeader(
        exportName(run.scans.front().bovFileName, run.names.exportPart, "ALL.boh"), offset);
    if (!header.ok())
        return header;

    FILE *out = fopen(bovName.c_str(), "wb");
    if (!out)
        return notOpened(bovName);
    const ExchangeFormats formats = exchangeFormatsOf(run, offset);
    ExchangeFile exchange[2]; // LAS, PLY: open only when asked for
    const Outcome opened = openMergedExchangeFiles(run.scans.front().bovFileName,
                                                   run.names.exportPart, formats, exchange);
    if (!opened.ok()) {
        fclose(out);
        return opened;
    }
    // Scans are read and moved side by side while their records fit the
    // budget, and appended in scan order.
    struct MovedScan {
        ConsoleText console;
        std::vector<BovPoint> points; // the scan's records, moved; held until appended
        ExchangeRecords exchange;     // its LAS and PLY records, when asked for
    };
    bool written = true;
    Outcome exchangeFailure = done();
    const uint64_t bytesPerPoint = sizeof(BovPoint) + exchangeBytesPerPoint(formats);
    runInOrder<MovedScan>(
        run.scans.size(), run.settings.workers, run.settings.memoryBudget,
        [&](size_t s) { return bytesPerPoint * bovRecordsOnDisk(run.scans[s]); },
        [&](size_t s) {
            MovedScan moved;
            const ScanRecord &scan = run.scans[s];
            const uint32_t count =
                pointfiles::readBovFile(scan.bovFileName.c_str(), moved.points, moved.console.err);
            msgLoadedPoints(moved.console.out, count);
            if (formats.las || formats.ply) // from the records as read, before they are moved
                moved.exchange =
                    exchangeRecordsOf(formats, moved.points, exportPose(scan, offset), scan.PID);
            if (count > 0)
                moveIntoOffsetFrame(moved.points, exportPose(scan, offset), offset);
            return moved;
        },
        [&](size_t, MovedScan moved) {
            printConsoleText(moved.console);
            written = pointfiles::writeBovRecords(out, moved.points.data(), moved.points.size());
            if (written)
                exchangeFailure = appendMergedExchange(exchange, moved.exchange);
            return written && exchangeFailure.ok();
        });
    const Outcome exchangeClosed = closeMergedExchangeFiles(exchange, exchangeFailure);
    if (!written) {
        fclose(out);
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
        return notWritten(bovName);
    }
    if (!pointfiles::closeOutputFile(out)) {
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
        return notWritten(bovName);
    }
    return exchangeClosed;
}

} // namespace varnel
