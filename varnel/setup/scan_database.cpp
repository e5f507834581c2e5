#include "varnel/setup/scan_database.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/output_names.h"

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
    char ids[32]; // two 32-bit numbers and three characters always fit
    if (ZEROPAD == 1)
        snprintf(ids, sizeof ids, "_%03i_%03i_", PID, BSID);
    else
        snprintf(ids, sizeof ids, "_%i_%i_", PID, BSID);
    return nameBase(databasePath) + ids + LID + ".bov";
}

static bool isBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

bool parseScanRow(const char *line, ScanRecord &row) {
    double v[13];
    int ids[3];
    char sep[16];
    int lidAt = -1;
    // Every value but the LID as the C conversions read it; %n marks where the LID may begin.
    const int got = sscanf(line,
                           "%lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c "
                           "%lf%c %lf%c %i%c %i%c %i%c %n",
                           &v[0], &sep[0], &v[1], &sep[1], &v[2], &sep[2], &v[3], &sep[3], &v[4],
                           &sep[4], &v[5], &sep[5], &v[6], &sep[6], &v[7], &sep[7], &v[8], &sep[8],
                           &v[9], &sep[9], &v[10], &sep[10], &v[11], &sep[11], &v[12], &sep[12],
                           &ids[0], &sep[13], &ids[1], &sep[14], &ids[2], &sep[15], &lidAt);
    if (got != 32 || lidAt < 0)
        return false;
    const char *lid = line + lidAt;
    while (*lid && isBlank(*lid))
        ++lid;
    const char *end = lid;
    while (*end && !isBlank(*end))
        ++end;
    if (end == lid)
        return false;

    row.position = Vec3{v[0], v[1], v[2]};
    row.adjustedPosition = row.position;
    row.Roll = v[3] * kRadiansPerDegree;
    row.Pitch = v[4] * kRadiansPerDegree;
    row.Yaw = v[5] * kRadiansPerDegree;
    row.loadedYaw = row.Yaw;
    row.GX = v[6];
    row.GY = v[7];
    row.GZ = v[8];
    row.GH = v[9];
    row.SDGX = v[10];
    row.SDGY = v[11];
    row.SDGZ = v[12];
    row.GPSCORR = ids[0];
    row.PID = ids[1];
    row.BSID = ids[2];
    row.LID.assign(lid, end);
    return true;
}

static double offsetComponent(double c) {
    if (!(c > 1000.0))
        return 0.0;
    // Beyond the 32-bit range the conversion would be undefined: keep the
    // whole-number part in double precision, which within the range is the same value.
    const double t = c < 2147483648.0 ? static_cast<double>(static_cast<int32_t>(c)) : trunc(c);
    return (t / 1000.0) * 1000.0;
}

Vec3 globalOffsetFrom(const Vec3 &firstPosition) {
    return Vec3{offsetComponent(firstPosition.x), offsetComponent(firstPosition.y),
                offsetComponent(firstPosition.z)};
}

Outcome loadScanDatabase(RunState &run, const std::string &databasePath) {
    const char *path = databasePath.c_str();
    const int32_t zeroPad = run.settings.ZEROPAD;
    uint32_t counted = 0, skipped = 0;
    if (!pointfiles::countDataLines(path, counted, skipped))
        return notOpened(databasePath);
    FILE *in = pointfiles::openInputFile(path, "r");
    run.scans.clear();
    run.globalOffset = Vec3{0, 0, 0};
    msgLoadingScans(counted, path);
    if (!in)
        return notOpened(databasePath);

    char line[pointfiles::kLinePieceChars + 1];
    const bool hadHeader = fgets(line, sizeof line, in) != nullptr; // line 1, dropped unread
    msgFilesToBeProcessed();
    while (hadHeader && run.scans.size() < counted && fgets(line, sizeof line, in)) {
        if (!pointfiles::isDataLineStart(line[0]))
            continue;
        ScanRecord row{};
        if (!parseScanRow(line, row))
            continue;
        if (run.scans.empty())
            run.globalOffset = globalOffsetFrom(row.position);
        row.position.x -= run.globalOffset.x;
        row.position.y -= run.globalOffset.y;
        row.position.z -= run.globalOffset.z;
        row.adjustedPosition = row.position;
        row.bovFileName = buildScanFileName(databasePath, row.PID, row.BSID, row.LID, zeroPad);
        msgScanFileName(row.bovFileName.c_str());
        run.scans.push_back(std::move(row));
    }
    fclose(in);

    // Sized once the rows that parsed are known: a slot per record of the table.
    const size_t scanCount = run.scans.size();
    for (ScanRecord &scan : run.scans)
        scan.pairResults.assign(scanCount, PairResult{0, 0, 0, 0, 0, 0});
    return done();
}

Outcome writeUpdatedDatabase(const RunState &run, const Vec3 &offset) {
    const char *path = run.names.updatedDatabase.c_str();
    FILE *out = fopen(path, "w");
    msgWritingUpdatedDatabase(path);
    if (!out)
        return notOpened(path);
    fprintf(out, "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n");
    for (const ScanRecord &s : run.scans) {
        fprintf(out, "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%i,%i,%i,%s\n",
                s.adjustedPosition.x + offset.x, s.adjustedPosition.y + offset.y,
                s.adjustedPosition.z + offset.z, s.Roll * kDegreesPerRadian,
                s.Pitch * kDegreesPerRadian, s.Yaw * kDegreesPerRadian, s.GX, s.GY, s.GZ, s.GH,
                s.SDGX, s.SDGY, s.SDGZ, s.GPSCORR, s.PID, s.BSID, s.LID.c_str());
    }
    if (!pointfiles::closeOutputFile(out))
        return notWritten(path);
    return done();
}

} // namespace varnel
