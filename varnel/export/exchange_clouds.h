// varnel/export/exchange_clouds.h: the scans' points in the formats other
// tools read, beside the text and merged exports: LAS 1.4 (point format 6,
// millimetre integers on the export offset, the scan's PID as point source
// ID and the BOV slot word as an extra 4-byte field, the coordinate system's
// WKT when EPSG names one), the same records as LAZ (LASzip's layered
// coder, in chunks of 50 000 points coded as they come, so that an export
// of any size streams) and binary little-endian PLY (x, y, z as doubles,
// then the PID and the slot word). All hold full survey coordinates. Scans
// whose BOV files have attribute files carry them: LAS intensity and GPS
// time, and red, green and blue in point format 7 when some scan has
// colour, and the run's date as the creation date; PLY properties "intensity" (ushort), "red",
// "green", "blue" (uchar) and "gps_time" (double) after the slot word, each only when some scan of
// the file has it. Without attribute files every byte is as before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pointfiles/attributes.h"
#include "pointfiles/las.h"
#include "pointfiles/laz.h"
#include "pointfiles/output_file.h"
#include "varnel/export/export_messages.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/point_records.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// Which exchange files an export writes, from LASEXPORT and PLYEXPORT, and
// what the LAS header carries.
struct ExchangeFormats {
    bool las = false; // LAS records, written as LAS or (with laz) as LAZ
    bool laz = false;
    bool ply = false;
    Vec3 offset = {0, 0, 0}; // the export offset: the LAS header's offset
    std::string wkt;         // the EPSG system's WKT; empty for none
    std::string plyComment;  // the PLY header's line naming the EPSG system; empty for none
    uint32_t attributes = 0; // the attribute fields the files hold (pointfiles::kAttribute*)
    uint16_t creationDay = 0, creationYear = 0; // the LAS header's date; 0 for none
};

// The day of the year (1 to 366) and the year, in UTC, that the LAS exports
// give as their creation date: of SOURCE_DATE_EPOCH when the environment
// sets it to a whole number of seconds since 1970, else of `startSeconds`
// (the run's start; 0 gives no date).
void lasCreationDate(int64_t startSeconds, uint16_t &day, uint16_t &year);
// With the attribute fields of every scan together (their files' headers,
// read when LAS or PLY is asked for).
ExchangeFormats exchangeFormatsOf(const RunState &run, const Vec3 &offset);

// The attributes of a scan's `records` BOV records for an export; a file
// that does not match its BOV file adds its warning to `err` and gives none.
pointfiles::ScanAttributes readAttributesForExport(const std::string &bovFileName, size_t records,
                                                   std::string &err);

// The bytes per point the exchange records of a scan add to its export job.
uint64_t exchangeBytesPerPoint(const ExchangeFormats &formats);

// One scan's points as LAS and PLY records, made by a worker, with the
// bounds of what the LAS records store.
struct ExchangeRecords {
    std::string las, ply; // the record bytes, empty for a format not asked for
    uint64_t count = 0;
    double minimum[3] = {0, 0, 0}, maximum[3] = {0, 0, 0}; // of the LAS coordinates
    bool lasFits = true; // false: a point lies beyond the LAS integers (no LAS bytes then)
};

// Moves `points` by `pose` and encodes them with the scan's PID, each
// record's slot and its attributes (`attributes`: one per point, or empty
// for none, which writes 0 in the fields the formats hold). Cannot fail; a
// point beyond LAS's range clears lasFits.
ExchangeRecords exchangeRecordsOf(const ExchangeFormats &formats,
                                  const std::vector<BovPoint> &points,
                                  const std::vector<pointfiles::PointAttributes> &attributes,
                                  const PoseMatrix &pose, int32_t pid);

// One exchange file being written scan after scan: its header goes first
// with the counts as they stand and again over itself when it is closed.
struct ExchangeFile {
    bool isLas = true;
    bool isLaz = false; // LAS records coded into LAZ chunks
    std::string name;
    std::string plyComment;          // a PLY header's line naming the coordinate system, or empty
    pointfiles::OutputFile out;      // open from openExchangeFile to the commit or discard
    pointfiles::LasExportHeader las; // the header's counts and bounds so far
    uint32_t attributes = 0;         // the PLY header's attribute properties
    bool written = true;             // every write so far succeeded
    pointfiles::LazWriter laz;       // the chunks of a LAZ file
    uint64_t bytes = 0;              // written so far
    int error = 0;                   // else the errno of the write that failed
};

// The ending of the scans' LAS exports: "_adj.las", or "_adj.laz" for LAZ.
const char *lasEnding(const ExchangeFormats &formats, bool merged);

// Creates `name` and writes its header. Returns notOpened when it cannot be
// created (nothing is left open then).
Outcome openExchangeFile(ExchangeFile &file, bool isLas, const std::string &name,
                         const ExchangeFormats &formats);

// Appends a scan's records of this file's format and takes in their count
// and bounds. Returns false when the write fails.
bool appendExchangeRecords(ExchangeFile &file, const ExchangeRecords &records);

// Rewrites the header with the final counts and bounds and syncs the file,
// which stays open for pointfiles::commitOutputFile. A file whose writes
// failed gives notWritten: the caller discards it (a half-written header or
// body passes for nothing but a broken file).
Outcome finishExchangeFile(ExchangeFile &file);

// The exchange files of one scan of the text export, "_adj.las" and
// "_adj.ply", each written whole by the worker; a failure is appended to
// the job's lines as the text export reports its own, each file counted in it.
void writeScanExchangeFiles(const ExchangeFormats &formats, const std::string &bovFileName,
                            const std::string &part, const ExchangeRecords &records,
                            ScanExportJob &job);

// Checks what the exchange exports need before any export starts: the
// EPSG code is one PROJ knows (its WKT is kept in `formats`), and, for LAS,
// every PID fits a point source ID (0 to 65535). Returns false after
// printing why; the caller ends the run before anything is written.
bool prepareExchangeFormats(const RunState &run, std::string &wkt);

} // namespace varnel
