/*
 * Reads the comma-separated tables of a survey run into row structs, joins them into per-scan and
 * per-pair outcomes, and prints those as text. Most tables take one path: the lines are read,
 * readTable checks each row's field count and splits it, and a lambda of the table's own converts
 * the fields; one bad row fails the whole table. The scan database goes through
 * survey::readScanRows instead, which drops unusable rows. The path-only readers wrap the readers
 * of lines, and the printing ones wrap the path-only ones. The joins look rows up by PID or by
 * ordered scan pair, and their results follow the order of the truth table and of the RMS table
 * before registration.
 */
#include "report/tables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"
#include "report/text.h"
#include "survey/scan_rows.h"

namespace report {

namespace {

std::string noHeaderText(const std::string &path) {
    return path + ": the file is empty (not even a header line)";
}
std::string badRowText(const std::string &path, int line, size_t wanted) {
    return path + ", line " + std::to_string(line) + ": not a row of " + std::to_string(wanted) +
           " comma-separated values";
}

// The characters [begin, end) of `line` less every "\r" and "\n" among
// them, then less the blanks and tabs at either end.
std::string trimmedField(const std::string &line, size_t begin, size_t end) {
    std::string f = line.substr(begin, end - begin);
    // The line-end characters go before the blanks are trimmed: in "3.5 \r" the blank becomes the
    // last character only once the "\r" is gone, and the result is "3.5".
    if (f.find_first_of("\r\n") != std::string::npos)
        f.erase(std::remove_if(f.begin(), f.end(), [](char c) { return c == '\r' || c == '\n'; }),
                f.end());
    const size_t first = f.find_first_not_of(" \t");
    // A field of nothing but blanks ends here as an empty string. Past this point there is at
    // least one other character, so find_last_not_of below cannot come back with npos.
    if (first == std::string::npos)
        return std::string();
    f.erase(f.find_last_not_of(" \t") + 1);
    f.erase(0, first);
    return f;
}

// The commas of `line`, found with memchr: every row of five tables is
// counted before it is split.
size_t countCommas(const std::string &line) {
    size_t n = 0;
    const char *p = line.data(), *const end = p + line.size();
    // When a comma is the last character, p reaches end and memchr is asked to search zero bytes;
    // it returns null and the loop stops. An empty line counts 0 commas.
    while (const void *comma = memchr(p, ',', static_cast<size_t>(end - p))) {
        ++n;
        p = static_cast<const char *>(comma) + 1;
    }
    return n;
}

// `field` set to trimmedField(line, begin, end), in the storage it has: a
// report reads every row of five tables, and the fields of one row take the
// places of the last row's.
// `plain`: the line holds no "\r" or "\n".
void setTrimmedField(const std::string &line, size_t begin, size_t end, bool plain,
                     std::string &field) {
    const char *p = line.data();
    // Line ends inside the text take the slower route through a temporary string. Both routes give
    // the same field; this one only saves the allocation for the usual line.
    if (!plain) {
        field = trimmedField(line, begin, end);
        return;
    }
    // Each loop stops where begin and end meet, so a field of blanks only becomes an empty one and
    // neither index leaves the field.
    while (begin < end && (p[begin] == ' ' || p[begin] == '\t'))
        ++begin;
    while (end > begin && (p[end - 1] == ' ' || p[end - 1] == '\t'))
        --end;
    field.assign(p + begin, end - begin);
}

// The fields of one line, split at commas, with blanks and the line end
// trimmed from each, into `fields` (resized to their count).
void splitCsvLine(const std::string &line, std::vector<std::string> &fields) {
    // A line with n commas has n + 1 fields, empty ones included: "1,,3" gives "1", "" and "3",
    // and an empty line gives one empty field. Quotes have no special meaning, so a comma inside
    // quotes splits too.
    fields.resize(countCommas(line) + 1);
    const bool plain = line.find_first_of("\r\n") == std::string::npos;
    size_t begin = 0;
    for (std::string &field : fields) {
        const size_t comma = line.find(',', begin);
        const size_t end = comma == std::string::npos ? line.size() : comma;
        setTrimmedField(line, begin, end, plain, field);
        // Steps over the comma. After the last field begin lies one past the line's size, which
        // does no harm because the number of fields was fixed by the same commas and the loop ends
        // there.
        begin = end + 1;
    }
}

std::vector<std::string> splitCsvLine(const std::string &line) {
    std::vector<std::string> fields;
    splitCsvLine(line, fields);
    return fields;
}

bool toDouble(const std::string &s, double &v) {
    // strtod on an empty string would convert nothing and still stop at the terminating zero, so
    // an empty field would pass as 0 without this test.
    if (s.empty())
        return false;
    char *end = nullptr;
    v = strtod(s.c_str(), &end); // "nan" and "-nan", as printf writes them, read back
    // The whole field must be used up: "1.5m" fails. The range is not tested, so a number too
    // large for a double reads as infinity. On failure v may already have been overwritten, so
    // callers go by the result alone.
    return *end == '\0';
}

bool toInt(const std::string &s, int &v) {
    if (s.empty())
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but never resets it, so an old error would otherwise make a
    // good number fail.
    errno = 0;
    const long n = strtol(s.c_str(), &end, 10);
    v = static_cast<int>(n);
    // Comparing n with v catches values that fit a long but not an int. With a 64-bit long,
    // 3000000000 narrows to -1294967296 and is refused; with a 32-bit long strtol itself reports
    // the overflow through errno. "12.0" fails because strtol stops at the point.
    return *end == '\0' && errno == 0 && n == v;
}

bool toLong(const std::string &s, long long &v) {
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    v = strtoll(s.c_str(), &end, 10);
    // There is no narrowing here, so the range test of errno is enough.
    return *end == '\0' && errno == 0;
}

// Converts each data row of the `text` of `path` with `convert(fields, row)`
// (its first line is the header; blank lines are passed over); every row
// must have `columns` fields. Stops at the first row that does not convert.
template <typename Row, typename Convert>
bool readTable(const std::string &path, const std::vector<std::string> &text, size_t columns,
               std::vector<Row> &rows, std::string &message, Convert convert) {
    rows.clear();
    if (text.empty()) { // not even a header: nothing a run of varnel leaves
        message = noHeaderText(path);
        return false;
    }
    // The subtraction cannot wrap, as text holds at least the header by now. Blank lines make this
    // an upper estimate.
    rows.reserve(text.size() - 1);
    std::vector<std::string> fields; // one row's, their storage kept for the next
    for (size_t i = 1; i < text.size(); ++i) {
        const std::string &line = text[i];
        // The "\r" belongs in this set: in a file with CRLF line ends a blank line may still hold
        // one, and would otherwise count as a row of one field and fail the table.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Row row;
        // The commas tell the field count before anything is split.
        const bool fits = countCommas(line) + 1 == columns;
        // convert indexes the fields without a bounds check, so it must run only on a line with
        // exactly `columns` fields. The || below sees to that, and it also keeps convert from
        // seeing the previous row's fields.
        if (fits)
            splitCsvLine(line, fields);
        if (!fits || !convert(fields, row)) {
            message = badRowText(path, static_cast<int>(i + 1), columns);
            // The rows already converted are dropped, so a caller gets a whole table or an empty
            // one.
            rows.clear();
            return false;
        }
        rows.push_back(row);
    }
    return true;
}

// Reads the lines of `path` and hands them to `parse`.
template <typename Row>
bool fromFile(bool (*parse)(const std::string &, const std::vector<std::string> &,
                            std::vector<Row> &, std::string &),
              const std::string &path, std::vector<Row> &rows, std::string &message) {
    // Cleared before the read, because a failed read returns before parse has a chance to do it.
    rows.clear();
    std::vector<std::string> lines;
    if (!readTextLines(path, lines, message))
        return false;
    return parse(path, lines, rows, message);
}

} // namespace

bool readTruthTable(const std::string &path, const std::vector<std::string> &lines,
                    std::vector<TruthRow> &rows, std::string &message) {
    return readTable(path, lines, 13, rows, message,
                     [](const std::vector<std::string> &f, TruthRow &r) {
                         // The two texts are stored before the numbers are checked; a row that
                         // then fails is discarded whole. An empty LID is accepted, an empty file
                         // name is not.
                         r.LID = f[2];
                         r.file = f[3];
                         return toInt(f[0], r.PID) && toInt(f[1], r.BSID) && !r.file.empty() &&
                                toDouble(f[4], r.X) && toDouble(f[5], r.Y) && toDouble(f[6], r.Z) &&
                                toDouble(f[7], r.Roll) && toDouble(f[8], r.Pitch) &&
                                toDouble(f[9], r.Yaw) && toDouble(f[10], r.yawError) &&
                                toDouble(f[11], r.heightError) && toLong(f[12], r.points);
                     });
}

namespace {

// The rows varnel keeps of the database open as `in`, read from its start.
bool scanRowsOf(FILE *in, const std::string &path, std::vector<DatabaseRow> &rows,
                std::string &message) {
    survey::ScanRows table;
    // Stays 0 unless the reader met a line beyond its limit, which is how the two kinds of failure
    // get different messages.
    uint64_t tooLongLine = 0;
    if (!survey::readScanRows(in, table, nullptr, tooLongLine)) {
        message = "cannot read " + path;
        if (tooLongLine > 0)
            message += ": line " + std::to_string(tooLongLine) + " is longer than " +
                       std::to_string(pointfiles::kLongestLine) + " characters";
        return false;
    }
    if (!table.hadHeader) { // not even a header: nothing a run of varnel leaves
        message = noHeaderText(path);
        return false;
    }
    // Rows are appended, not replaced, so the callers clear `rows` first. Both failures above
    // return before anything is added.
    for (const survey::NumberedRow &numbered : table.rows) {
        const survey::ScanRow &r = numbered.row;
        // The values are matched to DatabaseRow's members by position. A change in the order of
        // those members must be made here as well: two swapped doubles would still compile.
        rows.push_back(DatabaseRow{r.X, r.Y, r.Z, r.Roll, r.Pitch, r.Yaw, r.GX, r.GY, r.GZ, r.GH,
                                   r.SDGX, r.SDGY, r.SDGZ, r.GPSCORR, r.PID, r.BSID, r.LID});
    }
    return true;
}

} // namespace

bool readScanDatabase(const std::string &path, const std::vector<std::string> &lines,
                      std::vector<DatabaseRow> &rows, std::string &message) {
    rows.clear();
    // Besides giving the message, this keeps the buffer below from being empty: each line adds at
    // least its "\n", so fmemopen gets a size above 0.
    if (lines.empty()) {
        message = noHeaderText(path);
        return false;
    }
    // The rows are the ones varnel keeps: the lines go through its reader.
    std::string text;
    size_t size = 0;
    for (const std::string &line : lines)
        size += line.size() + 1;
    text.reserve(size);
    for (const std::string &line : lines)
        text.append(line).push_back('\n');
    // The stream reads straight from the storage of `text`, which must stay alive and unchanged
    // until fclose.
    FILE *in = fmemopen(text.data(), text.size(), "r");
    if (!in) {
        message = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    const bool read = scanRowsOf(in, path, rows, message);
    fclose(in);
    return read;
}

bool readRmsTable(const std::string &path, const std::vector<std::string> &lines,
                  std::vector<RmsRow> &rows, std::string &message) {
    // A row must have 21 fields, but only the first eight are converted. What the other 13 hold is
    // not checked and cannot fail a row.
    return readTable(
        path, lines, 21, rows, message, [](const std::vector<std::string> &f, RmsRow &r) {
            return toInt(f[0], r.scanA) && toInt(f[1], r.scanB) && toDouble(f[2], r.rmsAB) &&
                   toInt(f[3], r.countAB) && toDouble(f[4], r.rmsBA) && toInt(f[5], r.countBA) &&
                   toDouble(f[6], r.weighted) && toDouble(f[7], r.spacing);
        });
}

bool readRegistrationTable(const std::string &path, const std::vector<std::string> &lines,
                           std::vector<RegistrationRow> &rows, std::string &message) {
    // Fields 4 and 5 are passed over: they count toward the 11 but are neither converted nor kept.
    return readTable(
        path, lines, 11, rows, message, [](const std::vector<std::string> &f, RegistrationRow &r) {
            return toInt(f[0], r.scanA) && toDouble(f[1], r.rotationA) && toInt(f[2], r.scanB) &&
                   toDouble(f[3], r.rotationB) && toDouble(f[6], r.dZ) && toDouble(f[7], r.rms) &&
                   toInt(f[8], r.numpts) && toInt(f[9], r.iterations) && toDouble(f[10], r.spacing);
        });
}

bool readAdjustmentReport(const std::string &path, const std::vector<std::string> &lines,
                          std::vector<AdjustmentRow> &rows, std::string &message) {
    // Only this exact header, compared after trimming, selects the five-column form. Under any
    // other first line the rows must have three fields, so a five-field row fails there.
    const bool xy = !lines.empty() && splitCsvLine(lines[0]) ==
                                          std::vector<std::string>{"ID", "dYAW", "dZ", "dX", "dY"};
    return readTable(path, lines, xy ? 5 : 3, rows, message,
                     [xy](const std::vector<std::string> &f, AdjustmentRow &r) {
                         r.hasXY = xy;
                         // The shift is converted only when the header announced it, since f[3]
                         // and f[4] do not exist in a three-column row.
                         return toInt(f[0], r.PID) && toDouble(f[1], r.dYAW) &&
                                toDouble(f[2], r.dZ) &&
                                (!xy || (toDouble(f[3], r.dX) && toDouble(f[4], r.dY)));
                     });
}

bool readSigmaTable(const std::string &path, const std::vector<std::string> &lines,
                    std::vector<SigmaRow> &rows, std::string &message) {
    rows.clear();
    if (lines.empty()) {
        message = noHeaderText(path);
        return false;
    }
    const std::vector<std::string> header = splitCsvLine(lines[0]);
    using Names = std::vector<std::string>;
    // The order of the four headers carries meaning: 1 and 3 have the x and y columns, 2 and 3 the
    // inner deviations. The flags below are derived from the index, so a new header must fit that
    // scheme.
    const Names kHeaders[4] = {
        {"ID", "sdYAW", "sdZ"},
        {"ID", "sdYAW", "sdZ", "sdX", "sdY"},
        {"ID", "sdYAW", "sdZ", "rsdYAW", "rsdZ"},
        {"ID", "sdYAW", "sdZ", "sdX", "sdY", "rsdYAW", "rsdZ", "rsdX", "rsdY"},
    };
    int kind = 0;
    // The bound is tested first, so kHeaders[4] is never touched; kind stays 4 when no header
    // matches.
    while (kind < 4 && header != kHeaders[kind])
        ++kind;
    if (kind == 4) {
        message = path + ", line 1: not the header ID,sdYAW,sdZ (or ID,sdYAW,sdZ,sdX,sdY), "
                         "either followed by the inner deviations";
        return false;
    }
    const bool xy = kind == 1 || kind == 3, inner = kind >= 2;
    // A deviation is at least 0; "inf" reads, NaN does not.
    const auto deviation = [](const std::string &f, double &v) { return toDouble(f, v) && v >= 0; };
    return readTable(
        path, lines, kHeaders[kind].size(), rows, message,
        [&](const std::vector<std::string> &f, SigmaRow &r) {
            r.hasXY = xy;
            r.hasInner = inner;
            // The inner deviations start right after the plain ones: at field 3 without x and y,
            // at field 5 with them. In the nine-column table rsdYAW is thus f[5], rsdZ f[6], rsdX
            // f[7] and rsdY f[8].
            const size_t in = xy ? 5 : 3;
            return toInt(f[0], r.PID) && deviation(f[1], r.sdYAW) && deviation(f[2], r.sdZ) &&
                   (!xy || (deviation(f[3], r.sdX) && deviation(f[4], r.sdY))) &&
                   (!inner ||
                    (deviation(f[in], r.rsdYAW) && deviation(f[in + 1], r.rsdZ) &&
                     (!xy || (deviation(f[in + 2], r.rsdX) && deviation(f[in + 3], r.rsdY)))));
        });
}

bool readSigmaTable(const std::string &path, std::vector<SigmaRow> &rows, std::string &message) {
    // Naming the row type fixes the type of the function pointer, and that type picks the reader
    // of lines among the overloads of the same name.
    return fromFile<SigmaRow>(readSigmaTable, path, rows, message);
}

bool readTruthTable(const std::string &path, std::vector<TruthRow> &rows, std::string &message) {
    return fromFile<TruthRow>(readTruthTable, path, rows, message);
}

bool readScanDatabase(const std::string &path, std::vector<DatabaseRow> &rows,
                      std::string &message) {
    // Read from the file as varnel reads it, lines of any length included.
    rows.clear();
    FILE *in = pointfiles::openInputFile(path.c_str(), "r");
    if (!in) {
        // Saved at once, because the calls that follow may change errno before the reason is
        // worded.
        const int error = errno;
        const pointfiles::FileKind kind = pointfiles::fileKindOf(path.c_str());
        message = "cannot read " + path;
        // A missing file and a regular one get the short message; the reason is added just for the
        // other kinds.
        if (kind != pointfiles::FileKind::Regular && kind != pointfiles::FileKind::Missing)
            message += ": " + openFailureReason(path, error);
        return false;
    }
    const bool read = scanRowsOf(in, path, rows, message);
    fclose(in);
    if (!read)
        rows.clear();
    return read;
}

bool readRmsTable(const std::string &path, std::vector<RmsRow> &rows, std::string &message) {
    return fromFile<RmsRow>(readRmsTable, path, rows, message);
}

bool readRegistrationTable(const std::string &path, std::vector<RegistrationRow> &rows,
                           std::string &message) {
    return fromFile<RegistrationRow>(readRegistrationTable, path, rows, message);
}

bool readAdjustmentReport(const std::string &path, std::vector<AdjustmentRow> &rows,
                          std::string &message) {
    return fromFile<AdjustmentRow>(readAdjustmentReport, path, rows, message);
}

namespace {
// The readers that print their message.
template <typename Row>
bool printing(bool (*reader)(const std::string &, std::vector<Row> &, std::string &),
              const std::string &path, std::vector<Row> &rows) {
    std::string message;
    const bool ok = reader(path, rows, message);
    if (!ok)
        fprintf(stderr, "survey_report: %s\n", message.c_str());
    return ok;
}

} // namespace

bool readTruthTable(const std::string &path, std::vector<TruthRow> &rows) {
    return printing<TruthRow>(readTruthTable, path, rows);
}
bool readScanDatabase(const std::string &path, std::vector<DatabaseRow> &rows) {
    return printing<DatabaseRow>(readScanDatabase, path, rows);
}
bool readRmsTable(const std::string &path, std::vector<RmsRow> &rows) {
    return printing<RmsRow>(readRmsTable, path, rows);
}
bool readRegistrationTable(const std::string &path, std::vector<RegistrationRow> &rows) {
    return printing<RegistrationRow>(readRegistrationTable, path, rows);
}
bool readAdjustmentReport(const std::string &path, std::vector<AdjustmentRow> &rows) {
    return printing<AdjustmentRow>(readAdjustmentReport, path, rows);
}

double wrapDegrees(double degrees) {
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so a single turn added
    // or taken away is enough: 190 becomes -170 and 540 becomes 180. The <= sends -180 to 180, so
    // each direction has one value. NaN passes through, as both comparisons are false.
    double d = std::fmod(degrees, 360.0);
    if (d <= -180.0)
        d += 360.0;
    else if (d > 180.0)
        d -= 360.0;
    return d;
}

std::vector<ScanOutcome> scanOutcomes(const std::vector<TruthRow> &truth,
                                      const std::vector<DatabaseRow> &updated,
                                      const std::vector<AdjustmentRow> &adjustment) {
    // Of rows of one PID the last holds.
    std::unordered_map<int, size_t> adjusted, moved;
    for (size_t i = 0; i < adjustment.size(); ++i)
        adjusted[adjustment[i].PID] = i;
    for (size_t i = 0; i < updated.size(); ++i)
        moved[updated[i].PID] = i;
    std::vector<ScanOutcome> outcomes;
    for (const TruthRow &t : truth) {
        ScanOutcome o;
        o.PID = t.PID;
        o.file = t.file;
        // The remainders start as the errors and are replaced only when the updated database has
        // the scan. A row in the adjustment report alone does not change them.
        o.yawError = o.yawRemaining = t.yawError;
        o.heightError = o.heightRemaining = t.heightError;
        if (const auto a = adjusted.find(t.PID); a != adjusted.end()) {
            o.adjusted = true;
            o.yawCorrection = adjustment[a->second].dYAW;
            o.heightCorrection = adjustment[a->second].dZ;
        }
        if (const auto u = moved.find(t.PID); u != moved.end()) {
            // Yaws on either side of the half turn need the wrap: updated -179.8 less truth 179.5
            // is -359.3, which becomes 0.7 degrees.
            o.yawRemaining = wrapDegrees(updated[u->second].Yaw - t.Yaw);
            o.heightRemaining = updated[u->second].Z - t.Z;
        }
        outcomes.push_back(o);
    }
    return outcomes;
}

std::vector<PairOutcome> pairOutcomes(const std::vector<RmsRow> &before,
                                      const std::vector<RmsRow> &after,
                                      const std::vector<RegistrationRow> &registration) {
    // A pair by its two scans as the row names them, A first; of rows of
    // one pair the last holds.
    const auto key = [](int a, int b) {
        // The scans fill the upper and the lower 32 bits: (3, 7) gives 12884901895, and (7, 3) is
        // another key. The step through uint32_t matters for a negative b, whose sign extension
        // would otherwise overwrite the half that holds a.
        return (uint64_t(uint32_t(a)) << 32) | uint64_t(uint32_t(b));
    };
    std::unordered_map<uint64_t, size_t> afterRow;
    for (size_t i = 0; i < after.size(); ++i)
        afterRow[key(after[i].scanA, after[i].scanB)] = i;
    std::unordered_set<uint64_t> registered;
    for (const RegistrationRow &r : registration)
        registered.insert(key(r.scanA, r.scanB));
    std::vector<PairOutcome> outcomes;
    // The table before registration decides which pairs appear: a pair found only in the later RMS
    // table or in the registration table gets no outcome.
    for (const RmsRow &b : before) {
        PairOutcome o;
        o.scanA = b.scanA;
        o.scanB = b.scanB;
        o.spacing = b.spacing;
        o.before = b.weighted;
        if (const auto a = afterRow.find(key(b.scanA, b.scanB)); a != afterRow.end()) {
            o.after = after[a->second].weighted;
            o.hasAfter = true;
        }
        o.registered = registered.count(key(b.scanA, b.scanB)) > 0;
        outcomes.push_back(o);
    }
    return outcomes;
}

void printReport(FILE *out, const std::vector<ScanOutcome> &scans,
                 const std::vector<PairOutcome> &pairs) {
    fprintf(out, "Scans: error = in the database, less the truth; correction = what registration\n"
                 "changed; remaining = in the updated database, less the truth\n");
    fprintf(out, "%39s%-32s%s\n", "", "yaw (degrees)", "height (metres)");
    fprintf(out, "  scan  %-20s %9s %11s %10s %9s %11s %10s\n", "file", "error", "correction",
            "remaining", "error", "correction", "remaining");
    double yawBefore = 0, yawAfter = 0, heightBefore = 0, heightAfter = 0;
    for (const ScanOutcome &s : scans) {
        // The corrections are printed as text so that "none" can stand in the same column as a
        // number; a 0 would look like a correction of nothing.
        char yawFix[32] = "none", heightFix[32] = "none";
        if (s.adjusted) {
            snprintf(yawFix, sizeof yawFix, "%+.4f", s.yawCorrection);
            snprintf(heightFix, sizeof heightFix, "%+.4f", s.heightCorrection);
        }
        fprintf(out, "  %4i  %-20s %+9.4f %11s %+10.4f %+9.4f %11s %+10.4f\n", s.PID,
                s.file.c_str(), s.yawError, yawFix, s.yawRemaining, s.heightError, heightFix,
                s.heightRemaining);
        // Absolute values are summed so that errors of opposite sign do not cancel: +0.5 and -0.5
        // add up to 1.0.
        yawBefore += std::fabs(s.yawError);
        yawAfter += std::fabs(s.yawRemaining);
        heightBefore += std::fabs(s.heightError);
        heightAfter += std::fabs(s.heightRemaining);
    }
    fprintf(
        out,
        "  total |yaw error|: %.4f before, %.4f after; total |height error|: %.4f before, %.4f after\n",
        yawBefore, yawAfter, heightBefore, heightAfter);
    fprintf(out, "\nPairs: weighted RMS in metres, run mode 2 before and after registration\n");
    fprintf(out, "  scans    spacing    before     after\n");
    for (const PairOutcome &p : pairs) {
        // Kept when the later table lacks the pair, whose `after` is then just its initial 0 and
        // must not be shown as an RMS.
        char after[32] = "missing";
        if (p.hasAfter)
            snprintf(after, sizeof after, "%.4f", p.after);
        fprintf(out, "  %3i-%-3i  %6.1f m  %8.4f  %8s%s\n", p.scanA, p.scanB, p.spacing, p.before,
                after, p.registered ? "" : "   (not registered)");
    }
}

void printSideBySide(FILE *out, const std::vector<ScanOutcome> &first,
                     const std::vector<ScanOutcome> &second) {
    fprintf(out, "\nSolvers side by side: what each leaves of the errors\n");
    fprintf(out, "%8s%-33s%s\n", "", "yaw (degrees)", "height (millimetres)");
    fprintf(out, "  scan  %9s %11s %11s   %9s %11s %11s\n", "error", "SOLVER 0", "SOLVER 1",
            "error", "SOLVER 0", "SOLVER 1");
    // The two lists are matched by position, not by PID, so both must come from the same truth
    // table in the same order. Scans beyond the shorter list are not printed.
    for (size_t s = 0; s < first.size() && s < second.size(); ++s) {
        const ScanOutcome &a = first[s], &b = second[s];
        // The scan number and the starting errors are taken from the first list alone. Heights are
        // scaled from metres to millimetres: an error of 0.0125 prints as +12.50.
        fprintf(out, "  %4i  %+9.4f %+11.5f %+11.5f   %+9.2f %+11.3f %+11.3f\n", a.PID, a.yawError,
                a.yawRemaining, b.yawRemaining, a.heightError * 1000, a.heightRemaining * 1000,
                b.heightRemaining * 1000);
    }
}

} // namespace report
