#include "survey/scan_rows.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "pointfiles/scan_conversions.h"
#include "pointfiles/text_points.h"

namespace survey {

const char *const kScanColumns[17] = {"X",    "Y",       "Z",   "Roll", "Pitch", "Yaw",
                                      "GX",   "GY",      "GZ",  "GH",   "SDGX",  "SDGY",
                                      "SDGZ", "GPSCORR", "PID", "BSID", "LID"};

static bool isBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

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

bool isRowSeparator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' '; }

// The value that starts at `begin`, as a message shows it: up to the next
// separator of any kind.
std::string fieldAt(const char *begin) {
    const char *end = begin;
    while (*end && !isRowSeparator(*end) && *end != '\r' && *end != '\n')
        ++end;
    return std::string(begin, end);
}

// Where each value of a row that parses begins (its blanks skipped), and
// where its LID lies.
struct FieldStarts {
    const char *at[16];
    const char *lid, *lidEnd;
};

FieldStarts fieldStarts(const char *line) {
    FieldStarts s;
    const char *p = line;
    for (int column = 0; column < 16; ++column) {
        while (*p && isBlank(*p))
            ++p;
        s.at[column] = p;
        double real;
        int integer;
        if (column < 13)
            pointfiles::scanReal(p, real);
        else
            pointfiles::scanInteger(p, integer);
        if (*p)
            ++p; // the separator
    }
    findLid(line, static_cast<int>(p - line), s.lid, s.lidEnd);
    return s;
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

bool parseScanRow(const char *line, ScanRow &row) {
    RowFields f;
    const int got = scanRowFields(line, f);
    if (got != 32 || f.lidAt < 0)
        return false;
    const char *lid, *end;
    findLid(line, f.lidAt, lid, end);
    if (end == lid)
        return false;
    const double *v = f.v;
    row.X = v[0];
    row.Y = v[1];
    row.Z = v[2];
    row.Roll = v[3];
    row.Pitch = v[4];
    row.Yaw = v[5];
    row.GX = v[6];
    row.GY = v[7];
    row.GZ = v[8];
    row.GH = v[9];
    row.SDGX = v[10];
    row.SDGY = v[11];
    row.SDGZ = v[12];
    row.GPSCORR = f.ids[0];
    row.PID = f.ids[1];
    row.BSID = f.ids[2];
    row.LID.assign(lid, end);
    return true;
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

std::string scanFileName(const std::string &base, int32_t PID, int32_t BSID, const std::string &LID,
                         int32_t ZEROPAD) {
    char ids[32]; // two 32-bit numbers and three characters always fit
    if (ZEROPAD == 1)
        snprintf(ids, sizeof ids, "_%03i_%03i_", PID, BSID);
    else
        snprintf(ids, sizeof ids, "_%i_%i_", PID, BSID);
    return base + ids + LID + ".bov";
}

bool isSafeLid(const std::string &lid) {
    if (lid.empty() || lid.find("..") != std::string::npos)
        return false;
    for (const char c : lid) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f || c == ' ')
            return false;
    }
    return true;
}

ScanRowValues checkScanRowValues(const char *line) {
    ScanRowValues values;
    const FieldStarts s = fieldStarts(line);
    for (int column = 0; column < 16; ++column) {
        const char *p = s.at[column];
        bool fault;
        if (column < 13) {
            double v = 0;
            pointfiles::scanReal(p, v);
            fault = !std::isfinite(v);
        } else {
            // "%i" cuts the value to 32 bits: the whole value decides.
            errno = 0;
            const long long v = strtoll(s.at[column], nullptr, 0);
            fault = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
        }
        if (fault) {
            values.fault = column < 13 ? ScanValueFault::NotFinite : ScanValueFault::OutOfRange;
            values.column = column;
            values.text = fieldAt(s.at[column]);
            return values;
        }
    }
    const std::string lid(s.lid, s.lidEnd);
    if (!isSafeLid(lid)) {
        values.fault = ScanValueFault::UnsafeLid;
        values.column = 16;
        values.text = lid;
    }
    return values;
}

namespace {

// The line and the ids of a row that loaded, to name it when a later row repeats its PID.
struct LoadedRow {
    uint32_t line;
    int32_t PID, BSID;
    std::string LID;
};

// The rows kept so far, and the first of them for each PID.
struct LoadedRows {
    std::vector<LoadedRow> rows;
    std::unordered_map<int32_t, size_t> firstOfPID;
};

// Whether a row that parses stays in the table; notes why not, and a PID that
// an earlier row holds (that row stays).
bool keepRow(const char *line, uint32_t lineNumber, const ScanRow &row, LoadedRows &loaded,
             std::vector<ScanRowProblem> *problems) {
    ScanRowProblem problem{lineNumber, false, ScanRowCheck{}};
    problem.wholeness = checkScanRowWhole(line);
    if (problem.wholeness.whole)
        problem.values = checkScanRowValues(line);
    if (!problem.wholeness.whole || problem.values.fault != ScanValueFault::None) {
        if (problems)
            problems->push_back(problem);
        return false;
    }
    const auto first = loaded.firstOfPID.find(row.PID);
    if (first != loaded.firstOfPID.end() && problems) {
        const LoadedRow &earlier = loaded.rows[first->second];
        problem.duplicateOf = earlier.line;
        problem.PID = row.PID;
        problem.BSID = row.BSID;
        problem.LID = row.LID;
        problem.firstBSID = earlier.BSID;
        problem.firstLID = earlier.LID;
        problems->push_back(problem);
    }
    if (first == loaded.firstOfPID.end())
        loaded.firstOfPID.emplace(row.PID, loaded.rows.size());
    loaded.rows.push_back(LoadedRow{lineNumber, row.PID, row.BSID, row.LID});
    return true;
}

} // namespace

bool readScanRows(FILE *in, ScanRows &table, std::vector<ScanRowProblem> *problems,
                  uint64_t &tooLongLine) {
    table = ScanRows{};
    uint32_t skipped = 0;
    tooLongLine = 0;
    if (!pointfiles::countDataLines(in, table.counted, skipped, tooLongLine))
        return false;

    char line[pointfiles::kLinePieceChars + 1];
    table.hadHeader = fgets(line, sizeof line, in) != nullptr; // line 1, dropped unread
    LoadedRows loaded; // the rows kept so far, for the PID check
    ScanRow row{};
    if (table.hadHeader && problems && pointfiles::isDataLineStart(line[0]) &&
        parseScanRow(line, row))
        problems->push_back(ScanRowProblem{1, true, ScanRowCheck{}});
    uint32_t lineNumber = 1;
    bool atLineStart = table.hadHeader && strchr(line, '\n') != nullptr;
    while (table.hadHeader && table.rows.size() < table.counted && fgets(line, sizeof line, in)) {
        if (atLineStart)
            ++lineNumber;
        atLineStart = strchr(line, '\n') != nullptr;
        if (!pointfiles::isDataLineStart(line[0]))
            continue;
        row = ScanRow{};
        if (!parseScanRow(line, row)) {
            if (problems)
                problems->push_back(ScanRowProblem{lineNumber, false, checkScanRow(line)});
            continue;
        }
        if (!keepRow(line, lineNumber, row, loaded, problems))
            continue;
        table.rows.push_back(NumberedRow{lineNumber, std::move(row)});
    }
    return true;
}

} // namespace survey
