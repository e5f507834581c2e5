// survey/scan_rows.h: the one reading of a scan database, shared by varnel
// and survey_report so that every row means the same thing to both. Which
// lines are rows, how a row converts, and which rows are left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace survey {

// One data row as written: angles in degrees, positions in full survey
// coordinates.
struct ScanRow {
    double X, Y, Z, Roll, Pitch, Yaw;
    double GX, GY, GZ, GH, SDGX, SDGY, SDGZ;
    int32_t GPSCORR, PID, BSID;
    std::string LID;
};

// The seventeen column names of the scan database, in order.
extern const char *const kScanColumns[17];

// Parses one data row: thirteen decimals ("%lf") and three integers ("%i"),
// each followed by exactly one separator character of any kind and then
// optional blanks, and the LID, the next run of non-blank characters (kept
// whole, however long); the rest of the line is ignored. A row that fails
// leaves `row` as it was.
bool parseScanRow(const char *line, ScanRow &row);

// Why a data row does not parse: `column` is the index (0 for X ... 16 for
// LID, as in kScanColumns) of the first value that is missing or does not
// convert; `empty` says the line holds nothing at all.
struct ScanRowCheck {
    bool parses = true;
    bool empty = false;
    int column = -1; // -1 when the row parses
};

// Checks `line` exactly as parseScanRow reads it; fills nothing.
ScanRowCheck checkScanRow(const char *line);

// What a row that parseScanRow takes holds beyond what it reads: a value
// cut short by a character that is no separator ("28x4.0492", "1.5" as an
// integer), separators that change along the row, or a LID that holds the
// row's separator (more than seventeen fields).
struct ScanRowWholeness {
    bool whole = true;
    bool extraFields = false; // the LID holds the separator
    int column = -1;          // the column whose value does not convert whole
    std::string text;         // that value as written (or the LID with its extra fields)
};

// Checks a row that parseScanRow takes: every value followed by the row's
// separator (its first one: a comma, a semicolon, a tab or a blank), and a LID
// that does not hold it. Words after the LID and a blank are not fields.
ScanRowWholeness checkScanRowWhole(const char *line);

// A scan's BOV file name: `base` (the database path less its last four
// characters), then "_PID_BSID_LID.bov", PID and BSID padded to three digits
// when ZEROPAD is exactly 1. The LID is used whole.
std::string scanFileName(const std::string &base, int32_t PID, int32_t BSID, const std::string &LID,
                         int32_t ZEROPAD);

// A value of a row that parses and is whole, but that no scan can have.
enum class ScanValueFault : uint8_t {
    None,
    NotFinite,  // a decimal that is nan or infinite
    OutOfRange, // an id beyond what a 32-bit integer holds ("%i" would wrap it)
    UnsafeLid,  // a LID holding "/", "\", "..", or a control character: the
                // scan's files would be named outside the database's folder
};

struct ScanRowValues {
    ScanValueFault fault = ScanValueFault::None;
    int column = -1;  // the column of the value
    std::string text; // the value as written
};

// Checks the values of a row that parseScanRow takes (the first fault in
// column order).
ScanRowValues checkScanRowValues(const char *line);

// True when `lid` can stand in a file name inside the database's folder: not empty, no
// "/", "\", "..", blank or control character.
bool isSafeLid(const std::string &lid);

// A line of the scan database that the table leaves out although it is data,
// or a row whose scan repeats the PID of an earlier one.
struct ScanRowProblem {
    uint32_t line;      // 1 for the first line; the pieces of a long line share its number
    bool headerIsRow;   // line 1 holds a scan row, dropped unread as the header
    ScanRowCheck check; // why a later line does not parse
    ScanRowWholeness wholeness = {}; // a row that parses but is not whole (left out)
    ScanRowValues values = {};       // a whole row with a value no scan can have (left out)
    // A row that loads, but whose PID an earlier row holds: that row's line and
    // the ids of both (both rows stay in the table).
    uint32_t duplicateOf = 0;
    int32_t PID = 0, BSID = 0, firstBSID = 0;
    std::string LID = {}, firstLID = {};
};

// A row of the table with the number of its line (1 for the first).
struct NumberedRow {
    uint32_t line;
    ScanRow row;
};

// What reading a database gives.
struct ScanRows {
    bool hadHeader = false; // the file holds at least one line
    uint32_t counted = 0;   // its data lines, as countDataLines counts them
    std::vector<NumberedRow> rows;
};

// Reads the database open as `in` from its start (left open): line 1 is
// dropped unread as the header; of the counted data lines (the table holds at
// most that many rows) those that do not parse, are not whole or hold a value
// no scan can have are left out; the rest are the table, in file order. Notes
// in `problems` (may be null), in file order, every line left out, line 1
// when it holds a scan row, and every row whose PID an earlier row holds.
// Returns false when the file cannot be read to its end for the count, with
// `tooLongLine` the line past the longest line where the count stopped (0
// after a read error).
bool readScanRows(FILE *in, ScanRows &table, std::vector<ScanRowProblem> *problems,
                  uint64_t &tooLongLine);

} // namespace survey
