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
#include "pointfiles/scan_conversions.h"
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

const char *const kScanColumns[17] = {"X",    "Y",       "Z",   "Roll", "Pitch", "Yaw",
                                      "GX",   "GY",      "GZ",  "GH",   "SDGX",  "SDGY",
                                      "SDGZ", "GPSCORR", "PID", "BSID", "LID"};

namespace {

// The values of a row before its LID, as the C conversions read them.
struct RowFields {
    double v[13];
    int ids[3];
    int lidAt = -1; // where the LID may begin, once every value before it converted
};

// Returns what sscanf returns for the row format "%lf%c %lf%c ... %i%c %n"
// (13 reals and 3 integers, each with its separator, then the blanks before
// the LID): the conversions that succeeded (values and separators), or EOF
// for a line that ends before the first value.
int scanRowFields(const char *line, RowFields &f) {
    using pointfiles::ScanResult;
    const char *p = line;
    int done = 0;
    for (int column = 0; column < 16; ++column) {
        const ScanResult value = column < 13 ? pointfiles::scanReal(p, f.v[column])
                                             : pointfiles::scanInteger(p, f.ids[column - 13]);
        if (value != ScanResult::Converted)
            return value == ScanResult::EndOfInput && done == 0 ? EOF : done;
        ++done;
        char separator;
        if (pointfiles::scanChar(p, separator) != ScanResult::Converted)
            return done;
        ++done;
    }
    pointfiles::skipScanBlanks(p);
    f.lidAt = static_cast<int>(p - line);
    return done;
}

// The LID of a row whose other values converted: [begin, end), empty when none.
void findLid(const char *line, int lidAt, const char *&begin, const char *&end) {
    begin = line + lidAt;
    while (*begin && isBlank(*begin))
        ++begin;
    end = begin;
    while (*end && !isBlank(*end))
        ++end;
}

} // namespace

ScanRowCheck checkScanRow(const char *line) {
    RowFields f;
    const int got = scanRowFields(line, f);
    ScanRowCheck check;
    if (got == 32 && f.lidAt >= 0) {
        const char *begin, *end;
        findLid(line, f.lidAt, begin, end);
        if (end != begin)
            return check;
    }
    check.parses = false;
    check.empty = got < 0;
    // Values and separators alternate: after `got` conversions the value that
    // failed is the next one, or the one whose separator is missing.
    check.column = got < 0 ? 0 : std::min((got + 1) / 2, 16);
    return check;
}

bool parseScanRow(const char *line, ScanRecord &row) {
    RowFields f;
    const int got = scanRowFields(line, f);
    const double *v = f.v;
    const int *ids = f.ids;
    const int lidAt = f.lidAt;
    if (got != 32 || lidAt < 0)
        return false;
    const char *lid, *end;
    findLid(line, lidAt, lid, end);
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

static bool isRowSeparator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' '; }

// The value that starts at `begin`, as a message shows it: up to the next
// separator of any kind.
static std::string fieldAt(const char *begin) {
    const char *end = begin;
    while (*end && !isRowSeparator(*end) && *end != '\r' && *end != '\n')
        ++end;
    return std::string(begin, end);
}

ScanRowWholeness checkScanRowWhole(const char *line) {
    ScanRowWholeness w;
    const char *p = line;
    char separator = 0;
    for (int column = 0; column < 16; ++column) {
        while (*p && isBlank(*p))
            ++p;
        const char *begin = p;
        double real;
        int integer;
        const pointfiles::ScanResult got =
            column < 13 ? pointfiles::scanReal(p, real) : pointfiles::scanInteger(p, integer);
        if (got != pointfiles::ScanResult::Converted)
            return w; // parseScanRow refuses the row: nothing more to say
        if (column == 0)
            separator = *p;
        if (*p != separator || !isRowSeparator(*p)) {
            w.whole = false;
            w.column = column;
            w.text = fieldAt(begin);
            return w;
        }
        ++p;
    }
    const char *lid = p, *end = p;
    findLid(line, static_cast<int>(p - line), lid, end);
    if (separator != ' ' && std::find(lid, end, separator) != end) {
        w.whole = false;
        w.extraFields = true;
        w.column = 16;
        w.text.assign(lid, end);
    }
    return w;
}

std::vector<CloseScans> findCloseScans(const std::vector<ScanRecord> &scans, double GPSMINDIST,
                                       double GPSMAXDIST) {
    std::vector<CloseScans> close;
    for (size_t i = 0; i < scans.size(); ++i) {
        for (size_t k = i + 1; k < scans.size(); ++k) {
            const double dx = scans[k].position.x - scans[i].position.x;
            const double dy = scans[k].position.y - scans[i].position.y;
            const double spacing = sqrt(dy * dy + dx * dx);
            if (spacing < 0.01 && spacing >= GPSMINDIST && spacing <= GPSMAXDIST)
                close.push_back(CloseScans{i, k, spacing});
        }
    }
    return close;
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

namespace {

// What a load reads, names its scans after, prints and notes.
struct LoadRequest {
    const char *path;                      // the file read
    const std::string *namesFrom;          // the database path the scan files are named after
    bool quiet;                            // prints nothing
    std::vector<ScanRowProblem> *problems; // or null
};

// The line and the ids of a row that loaded, to name it when a later row repeats its PID.
struct LoadedRow {
    uint32_t line;
    int32_t PID, BSID;
    std::string LID;
};

// Notes what is wrong with a row that parses: false (the row is left out)
// when it is not whole; a PID that an earlier row holds is noted and the row kept.
bool noteRowProblems(const char *line, uint32_t lineNumber, const ScanRecord &row,
                     std::vector<LoadedRow> &loaded, std::vector<ScanRowProblem> &problems) {
    ScanRowProblem problem{lineNumber, false, ScanRowCheck{}};
    problem.wholeness = checkScanRowWhole(line);
    if (!problem.wholeness.whole) {
        problems.push_back(problem);
        return false;
    }
    for (const LoadedRow &earlier : loaded) {
        if (earlier.PID != row.PID)
            continue;
        problem.duplicateOf = earlier.line;
        problem.PID = row.PID;
        problem.BSID = row.BSID;
        problem.LID = row.LID;
        problem.firstBSID = earlier.BSID;
        problem.firstLID = earlier.LID;
        problems.push_back(problem);
        break;
    }
    loaded.push_back(LoadedRow{lineNumber, row.PID, row.BSID, row.LID});
    return true;
}

// Loads the table from `in`, open for reading, from its start; leaves it open.
Outcome loadTableFrom(RunState &run, FILE *in, const LoadRequest &request) {
    const char *path = request.path;
    const int32_t zeroPad = run.settings.ZEROPAD;
    uint32_t counted = 0, skipped = 0;
    uint64_t tooLongLine = 0;
    if (!pointfiles::countDataLines(in, counted, skipped, tooLongLine)) {
        if (tooLongLine > 0)
            pointfiles::msgLineTooLong(path, tooLongLine);
        return notOpened(path);
    }
    run.scans.clear();
    run.globalOffset = Vec3{0, 0, 0};
    if (!request.quiet)
        msgLoadingScans(counted, path);

    char line[pointfiles::kLinePieceChars + 1];
    const bool hadHeader = fgets(line, sizeof line, in) != nullptr; // line 1, dropped unread
    std::vector<LoadedRow> lines; // the rows loaded so far, for the PID check
    ScanRecord row{};
    if (hadHeader && request.problems && pointfiles::isDataLineStart(line[0]) &&
        parseScanRow(line, row))
        request.problems->push_back(ScanRowProblem{1, true, ScanRowCheck{}});
    uint32_t lineNumber = 1;
    bool atLineStart = hadHeader && strchr(line, '\n') != nullptr;
    if (!request.quiet)
        msgFilesToBeProcessed();
    while (hadHeader && run.scans.size() < counted && fgets(line, sizeof line, in)) {
        if (atLineStart)
            ++lineNumber;
        atLineStart = strchr(line, '\n') != nullptr;
        if (!pointfiles::isDataLineStart(line[0]))
            continue;
        row = ScanRecord{};
        if (!parseScanRow(line, row)) {
            if (request.problems)
                request.problems->push_back(ScanRowProblem{lineNumber, false, checkScanRow(line)});
            continue;
        }
        if (request.problems && !noteRowProblems(line, lineNumber, row, lines, *request.problems))
            continue;
        if (run.scans.empty())
            run.globalOffset = globalOffsetFrom(row.position);
        row.position.x -= run.globalOffset.x;
        row.position.y -= run.globalOffset.y;
        row.position.z -= run.globalOffset.z;
        row.adjustedPosition = row.position;
        row.bovFileName =
            buildScanFileName(*request.namesFrom, row.PID, row.BSID, row.LID, zeroPad);
        if (!request.quiet)
            msgScanFileName(row.bovFileName.c_str());
        run.scans.push_back(std::move(row));
    }

    // Sized once the rows that parsed are known: a slot per record of the table.
    const size_t scanCount = run.scans.size();
    for (ScanRecord &scan : run.scans)
        scan.pairResults.assign(scanCount, PairResult{0, 0, 0, 0, 0, 0});
    return done();
}

Outcome loadTable(RunState &run, const LoadRequest &request) {
    // Opened once for the count and the rows: a fifo gives its bytes only once.
    FILE *in = pointfiles::openInputFile(request.path, "r");
    if (!in) {
        pointfiles::msgIfNotRegularFile(request.path);
        return notOpened(request.path);
    }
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
