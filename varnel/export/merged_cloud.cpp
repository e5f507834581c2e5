// The merged cloud: every scan's points, less the export offset, in one BOV
// file with its BOH header, both named after the first scan.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "varnel/export/e57_export.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"

namespace varnel {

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

// The files of one merged export, each written under a temporary name until
// all of them are whole; then all replace their final names, or none does.
struct MergedFiles {
    std::string bohName, bovName;
    pointfiles::OutputFile boh, bov;
    ExchangeFile exchange[2]; // LAS, PLY: open only when asked for
};

// Opens the header (and writes it), the BOV file and the exchange files that
// `formats` asks for, all named after the first scan. The first that cannot
// be created or written is the failure; the caller discards them all.
static Outcome openMergedFiles(MergedFiles &files, const std::string &firstBov,
                               const std::string &part, const ExchangeFormats &formats,
                               const Vec3 &offset) {
    files.bohName = exportName(firstBov, part, "ALL.boh");
    files.bovName = exportName(firstBov, part, "ALL.bov");
    files.boh = pointfiles::openOutputFile(files.bohName.c_str(), "wb");
    if (!files.boh.file)
        return notOpened(files.bohName, files.boh.error);
    errno = 0;
    const OffsetHeader header{offset.x, offset.y, offset.z};
    // Flushed now, so that a header that cannot be written stops the export before any scan.
    if (!pointfiles::writeOffsetHeader(files.boh.file, header) || fflush(files.boh.file) != 0)
        return notWritten(files.bohName, errno != 0 ? errno : EIO);
    files.bov = pointfiles::openOutputFile(files.bovName.c_str(), "wb");
    if (!files.bov.file)
        return notOpened(files.bovName, files.bov.error);
    const bool wanted[2] = {formats.las, formats.ply};
    for (int f = 0; f < 2; ++f) {
        if (!wanted[f])
            continue;
        const Outcome opened = openExchangeFile(
            files.exchange[f], f == 0,
            exportName(firstBov, part, f == 0 ? lasEnding(formats, true) : "ALL.ply"), formats);
        if (!opened.ok())
            return opened;
    }
    return done();
}

// Appends one scan's records to the open exchange files.
static Outcome appendMergedExchange(ExchangeFile exchange[2], const ExchangeRecords &records) {
    for (int f = 0; f < 2; ++f) {
        if (!exchange[f].out.file)
            continue;
        if (f == 0 && !records.lasFits)
            return notWritten(exchange[f].name, EOVERFLOW);
        if (!appendExchangeRecords(exchange[f], records))
            return notWritten(exchange[f].name);
    }
    return done();
}

// Makes every merged file whole on disk, then lets each replace its final
// name. The first failure is returned; files not yet renamed stay open.
static Outcome commitMergedFiles(MergedFiles &files) {
    if (!pointfiles::syncOutputFile(files.bov))
        return notWritten(files.bovName, files.bov.error);
    if (!pointfiles::syncOutputFile(files.boh))
        return notWritten(files.bohName, files.boh.error);
    for (ExchangeFile &e : files.exchange) {
        if (!e.out.file)
            continue;
        const Outcome finished = finishExchangeFile(e);
        if (!finished.ok())
            return finished;
    }
    // Each file is whole now; a rename is all that can still fail.
    if (!pointfiles::commitOutputFile(files.bov))
        return notWritten(files.bovName, files.bov.error);
    if (!pointfiles::commitOutputFile(files.boh))
        return notWritten(files.bohName, files.boh.error);
    for (ExchangeFile &e : files.exchange)
        if (e.out.file && !pointfiles::commitOutputFile(e.out))
            return notWritten(e.name, e.out.error);
    return done();
}

// After a failure: no merged file replaces its final name. The whole records
// of the BOV file are kept under its ".partial" name with the header beside
// them (both named on stderr); the exchange files are removed.
static void abandonMergedFiles(MergedFiles &files) {
    const std::string bovKept = pointfiles::keepPartialOutput(files.bov, sizeof(BovPoint));
    if (!bovKept.empty()) {
        msgPartialKept(files.bovName.c_str(), bovKept.c_str());
        const std::string bohKept = pointfiles::keepPartialOutput(files.boh, sizeof(OffsetHeader));
        if (!bohKept.empty())
            msgPartialKept(files.bohName.c_str(), bohKept.c_str());
    }
    pointfiles::discardOutputFile(files.boh);
    for (ExchangeFile &e : files.exchange)
        pointfiles::discardOutputFile(e.out);
}

Outcome exportAllInOneBov(const RunState &run, const Vec3 &offset, ExportTally &tally) {
    msgPreparingExport();
    msgMergedOffset(offset.x, offset.y, offset.z);
    if (run.scans.empty()) { // no first scan to name the files after
        msgNoScansToMerge();
        return done();
    }
    const ExchangeFormats formats = exchangeFormatsOf(run, offset);
    MergedFiles files;
    const Outcome opened = openMergedFiles(files, run.scans.front().bovFileName,
                                           run.names.exportPart, formats, offset);
    if (!opened.ok()) {
        abandonMergedFiles(files);
        return opened;
    }
    // Scans are read and moved side by side while their records fit the
    // budget, and appended in scan order.
    struct MovedScan {
        ScanExportJob job;            // its lines, and whether its points could be read
        std::vector<BovPoint> points; // the scan's records, moved; held until appended
        ExchangeRecords exchange;     // its LAS and PLY records, when asked for
    };
    Outcome failure = done();
    const uint64_t bytesPerPoint = sizeof(BovPoint) + exchangeBytesPerPoint(formats);
    runInOrder<MovedScan>(
        run.scans.size(), run.settings.workers, run.settings.memoryBudget,
        [&](size_t s) { return bytesPerPoint * bovRecordsOnDisk(run.scans[s]); },
        [&](size_t s) {
            MovedScan moved;
            const ScanRecord &scan = run.scans[s];
            const uint32_t count = readScanForExport(scan.bovFileName, moved.points, moved.job);
            msgLoadedPoints(moved.job.console.out, count);
            if (formats.las || formats.ply) { // from the records as read, before they are moved
                const pointfiles::ScanAttributes attributes =
                    readAttributesForExport(scan.bovFileName, count, moved.job.console.err);
                moved.exchange = exchangeRecordsOf(formats, moved.points, attributes.records,
                                                   exportPose(scan, offset), scan.PID);
            }
            if (count > 0)
                moveIntoOffsetFrame(moved.points, exportPose(scan, offset), offset);
            return moved;
        },
        [&](size_t, MovedScan moved) {
            emitScanExport(moved.job, tally);
            if (!pointfiles::writeBovRecords(files.bov.file, moved.points.data(),
                                             moved.points.size()))
                failure = notWritten(files.bovName);
            else
                failure = appendMergedExchange(files.exchange, moved.exchange);
            return failure.ok();
        });
    tally.files += 2 + (formats.las ? 1 : 0) + (formats.ply ? 1 : 0);
    if (failure.ok())
        failure = commitMergedFiles(files);
    if (!failure.ok())
        abandonMergedFiles(files);
    else
        exportSurveyE57(run, offset, "ALL.e57", tally);
    return failure;
}

} // namespace varnel
