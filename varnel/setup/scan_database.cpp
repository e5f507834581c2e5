/*
 * Turns rows of scan text into ScanRecords and back, and looks through the loaded table for scans
 * that stand too close together and for point files that cannot be used. The path loaders differ
 * only in the LoadRequest they build: loadTable opens the file and loadTableFrom fills the run,
 * while the overload taking a FILE goes straight to loadTableFrom. Positions are kept less
 * run.globalOffset, which the first row fixes, so writeUpdatedDatabase needs an offset to add
 * back. Angles become radians in fillRecord and degrees again on writing.
 */
#include "varnel/setup/scan_database.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/output_file.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/scan_neighbours.h"

namespace varnel {

static void msgLoadingScans(uint32_t counted, const char *databasePath) {
    printf("Loading %" PRIu32 " Scans from file %s \n\n", counted, databasePath);
}

static void msgFilesToBeProcessed() {
    printf("Files to be processed:  \n");
    printf("\n");
}

static void msgScanFileName(const char *bovFileName) { printf("%s \n", bovFileName); }

static void msgWritingUpdatedDatabase(const char *path) {
    printf("Writing updated transformation file %s \n\n", path);
}

std::string buildScanFileName(const std::string &databasePath, int32_t PID, int32_t BSID,
                              const std::string &LID, int32_t ZEROPAD) {
    return survey::scanFileName(nameBase(databasePath), PID, BSID, LID, ZEROPAD);
}

// The record of a row as read: positions in full survey coordinates, angles
// in radians; bovFileName and pairResults untouched.
static void fillRecord(const survey::ScanRow &r, ScanRecord &row) {
    row.position = Vec3{r.X, r.Y, r.Z};
    row.adjustedPosition = row.position;
    row.Roll = r.Roll * kRadiansPerDegree;
    row.Pitch = r.Pitch * kRadiansPerDegree;
    row.Yaw = r.Yaw * kRadiansPerDegree;
    row.loadedYaw = row.Yaw;
    row.GX = r.GX;
    row.GY = r.GY;
    row.GZ = r.GZ;
    row.GH = r.GH;
    row.SDGX = r.SDGX;
    row.SDGY = r.SDGY;
    row.SDGZ = r.SDGZ;
    row.GPSCORR = r.GPSCORR;
    row.PID = r.PID;
    row.BSID = r.BSID;
    row.LID = r.LID;
}

bool parseScanRow(const char *line, ScanRecord &row) {
    survey::ScanRow r;
    if (!survey::parseScanRow(line, r))
        return false;
    fillRecord(r, row);
    return true;
}

std::vector<CloseScans> findCloseScans(const std::vector<ScanRecord> &scans, double GPSMINDIST,
                                       double GPSMAXDIST) {
    // Only pairs closer than 0.01 count: the index needs to reach no further.
    const double reach = !(GPSMAXDIST >= 0.01) ? GPSMAXDIST : 0.01; // NaN stays NaN: no pair
    std::vector<CloseScans> close;
    // The search includes both ends of its range, so a pair exactly 0.01 apart can come back; the
    // strict test below drops it.
    for (const ScanSpacing &p : scanPairsWithin(scans, GPSMINDIST, reach))
        if (p.spacing < 0.01)
            close.push_back(CloseScans{p.i, p.k, p.spacing});
    return close;
}

// The negated test also catches NaN: -5000.0, 1000.0 and NaN all give 0. For 2500.75 the fraction
// is cut to 2500, and 2.5 * 1000.0 gives 2500.
static double offsetComponent(double c) {
    if (!(c > 1000.0))
        return 0.0;
    // Beyond the 32-bit range the conversion would be undefined: keep the
    // whole-number part in double precision, which within the range is the same value.
    const double t = c < 2147483648.0 ? static_cast<double>(static_cast<int32_t>(c)) : trunc(c);
    // Not the same as returning t: dividing and multiplying each round, so shortening this would
    // change the last bits of some offsets and of every position taken relative to them.
    return (t / 1000.0) * 1000.0;
}

Vec3 globalOffsetFrom(const Vec3 &firstPosition) {
    return Vec3{offsetComponent(firstPosition.x), offsetComponent(firstPosition.y),
                offsetComponent(firstPosition.z)};
}

namespace {

// What a load reads, names its scans after, prints and notes.
struct LoadRequest {
    const char *path;                      // the file read
    const std::string *namesFrom;          // the database path the scan files are named after
    bool quiet;                            // prints nothing
    std::vector<ScanRowProblem> *problems; // or null
};

// Loads the table from `in`, open for reading, from its start; leaves it open.
Outcome loadTableFrom(RunState &run, FILE *in, const LoadRequest &request) {
    const char *path = request.path;
    survey::ScanRows table;
    uint64_t tooLongLine = 0;
    // The whole table is read before the run is touched, so a failure here leaves the earlier
    // scans and offset in place.
    if (!survey::readScanRows(in, table, request.problems, tooLongLine)) {
        if (tooLongLine > 0)
            pointfiles::msgLineTooLong(path, tooLongLine);
        return notOpened(path);
    }
    // Both are reset together: the empty table is how the loop below knows the first row, and a
    // file without usable rows must end with a zero offset, not the one of an earlier load.
    run.scans.clear();
    run.globalOffset = Vec3{0, 0, 0};
    if (!request.quiet) {
        msgLoadingScans(table.counted, path);
        msgFilesToBeProcessed();
    }
    for (const survey::NumberedRow &numbered : table.rows) {
        const survey::ScanRow &r = numbered.row;
        // True for the first row only, since each pass ends by adding one. A first X of 2500.75
        // fixes the offset at 2500 and is stored as 0.75; a later X of 2510.25 is stored as 10.25.
        if (run.scans.empty())
            run.globalOffset = globalOffsetFrom(Vec3{r.X, r.Y, r.Z});
        ScanRecord row{};
        fillRecord(r, row);
        row.position.x -= run.globalOffset.x;
        row.position.y -= run.globalOffset.y;
        row.position.z -= run.globalOffset.z;
        // fillRecord set this to the full survey coordinates. It has to follow the subtraction, or
        // adding the offset on writing would count it twice.
        row.adjustedPosition = row.position;
        // Named after namesFrom rather than path: on a reload the path is the updated database,
        // whose own name would lead to different point file names.
        row.bovFileName =
            buildScanFileName(*request.namesFrom, row.PID, row.BSID, row.LID, run.settings.ZEROPAD);
        if (!request.quiet)
            msgScanFileName(row.bovFileName.c_str());
        run.scans.push_back(std::move(row));
    }

    // No pair slots yet: registration adds one per registered pair.
    return done();
}

Outcome loadTable(RunState &run, const LoadRequest &request) {
    // Opened once for the count and the rows: a fifo gives its bytes only once.
    FILE *in = pointfiles::openInputFile(request.path, "r");
    if (!in) {
        pointfiles::msgIfNotRegularFile(request.path);
        return notOpened(request.path);
    }
    // loadTableFrom leaves the stream open for the callers that own it, so it is closed here
    // whether the load succeeded or not.
    const Outcome loaded = loadTableFrom(run, in, request);
    fclose(in);
    return loaded;
}

} // namespace

Outcome loadScanDatabase(RunState &run, const std::string &databasePath) {
    return loadTable(run, LoadRequest{databasePath.c_str(), &databasePath, false, nullptr});
}

Outcome loadScanDatabase(RunState &run, const std::string &databasePath,
                         std::vector<ScanRowProblem> &problems) {
    return loadTable(run, LoadRequest{databasePath.c_str(), &databasePath, false, &problems});
}

Outcome loadScanDatabase(RunState &run, FILE *in, const std::string &databasePath,
                         std::vector<ScanRowProblem> *problems) {
    return loadTableFrom(run, in,
                         LoadRequest{databasePath.c_str(), &databasePath, false, problems});
}

// The offset is worked out afresh from the first row of the updated file, so it can differ from
// the one before the reload when that scan has moved across a whole number.
Outcome reloadUpdatedDatabase(RunState &run, const std::string &databasePath) {
    return loadTable(run,
                     LoadRequest{run.names.updatedDatabase.c_str(), &databasePath, true, nullptr});
}

std::vector<ScanFileProblem> checkScanFiles(const std::vector<ScanRecord> &scans) {
    std::vector<ScanFileProblem> problems;
    for (size_t i = 0; i < scans.size(); ++i) {
        const char *name = scans[i].bovFileName.c_str();
        const pointfiles::FileKind kind = pointfiles::fileKindOf(name);
        struct stat st;
        // The size test below is reached only after stat has filled st. It asks for one whole
        // record at least; bytes left over after the last record are not noticed.
        if (kind != pointfiles::FileKind::Regular || stat(name, &st) != 0)
            problems.push_back(ScanFileProblem{i, true, pointfiles::fileKindName(kind)});
        else if (st.st_size < static_cast<off_t>(sizeof(pointfiles::BovPoint)))
            problems.push_back(ScanFileProblem{i, false, ""});
    }
    return problems;
}

Outcome writeUpdatedDatabase(const RunState &run, const Vec3 &offset) {
    const char *path = run.names.updatedDatabase.c_str();
    pointfiles::OutputFile made = pointfiles::openOutputFile(path, "w");
    msgWritingUpdatedDatabase(path);
    if (!made.file)
        return notOpened(path, made.error);
    FILE *out = made.file;
    fprintf(out, "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n");
    for (const ScanRecord &s : run.scans) {
        // The order must match the heading line above. %lf keeps six decimals, so a reload sees
        // rounded values: a yaw of 12.34567891 degrees comes back as 12.345679.
        fprintf(out, "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%i,%i,%i,%s\n",
                s.adjustedPosition.x + offset.x, s.adjustedPosition.y + offset.y,
                s.adjustedPosition.z + offset.z, s.Roll * kDegreesPerRadian,
                s.Pitch * kDegreesPerRadian, s.Yaw * kDegreesPerRadian, s.GX, s.GY, s.GZ, s.GH,
                s.SDGX, s.SDGY, s.SDGZ, s.GPSCORR, s.PID, s.BSID, s.LID.c_str());
    }
    // Replaced only when whole: a cut database would load as a smaller survey.
    if (!pointfiles::commitOutputFile(made))
        return notWritten(path, made.error);
    return done();
}

} // namespace varnel
