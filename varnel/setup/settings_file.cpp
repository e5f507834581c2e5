/*
 * Turns the lines of ipcreg.txt and KEY=VALUE assignments into numbers in a Settings, and reports
 * what was not taken as written. The rows of kSettingRows drive it: a matching key selects a row,
 * whose type and member pointer decide how the value is read and where it goes. readSettingsFile
 * applies a line and then checks the same text separately, so applySettingLine and
 * checkSettingLine must keep the same matching and conversion rules. Ranges are checked on a
 * filled Settings, not while reading. Reading, assigning or resetting a key leaves the derived
 * values stale until deriveSettingValues runs.
 */
#include "varnel/setup/settings_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

// Scans up to the terminating NUL, so programPath must not be null. Both slashes count on every
// platform and the last one wins: "/opt/varnel/run" gives "/opt/varnel/ipcreg.txt".
std::string settingsPathFor(const char *programPath) {
    const char *lastSeparator = nullptr;
    for (const char *p = programPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            lastSeparator = p;
    if (!lastSeparator)
        return "ipcreg.txt";
    return std::string(programPath, lastSeparator + 1) + "ipcreg.txt";
}

void applySettingDefaults(Settings &s) { s = Settings(); }

// Row keys end in a blank, so the prefix comparison accepts whole keys only: "ZMIN 5" matches,
// "ZMINX 5" does not. The first matching row ends the search.
bool applySettingLine(Settings &s, const char *line) {
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        if (strncmp(line, row.key, strlen(row.key)) != 0)
            continue;
        // "%*s" skips the key without copying it anywhere.
        if (row.type == SettingType::Real) {
            double value;
            // Reading into a local keeps the old setting when nothing converts. "%lf" stops at the
            // first character it cannot use, so "0,2" stores 0.
            if (sscanf(line, "%*s %lf", &value) == 1)
                s.*row.real = value;
        } else {
            int value;
            // "%i" takes the base from the prefix: "010" stores 8 and "0x10" stores 16.
            if (sscanf(line, "%*s %i", &value) == 1)
                s.*row.integer = value;
        }
        return true;
    }
    return false;
}

bool readSettingsFile(Settings &s, const std::string &path) {
    std::vector<SettingsProblem> unused;
    return readSettingsFile(s, path, unused);
}

// The key of `row` without its trailing blank.
static std::string keyName(const SettingRow &row) {
    return std::string(row.key, strlen(row.key) - 1);
}

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
static bool isBlankChar(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// How the value after a key converts: not at all, in part, or whole (only
// blanks after it). `taken` gets what the setting takes from a part.
static SettingLineCheck::Kind valueConversion(const SettingRow &row, const char *line,
                                              double &taken) {
    // "%n" stores the characters consumed but is not counted in sscanf's result, so success is
    // still 1 and `used` is set by the time the loop below needs it.
    int used = -1;
    if (row.type == SettingType::Real) {
        double real;
        if (sscanf(line, "%*s %lf%n", &real, &used) != 1)
            return SettingLineCheck::NoValue;
        taken = real;
    } else {
        int integer;
        if (sscanf(line, "%*s %i%n", &integer, &used) != 1)
            return SettingLineCheck::NoValue;
        taken = integer;
    }
    // The line end kept by fgets counts as a blank. For "MAXITER 7.5", "%i" consumes the 7 and
    // ".5" remains, which gives NotWhole with 7 taken.
    for (const char *rest = line + used; *rest; ++rest)
        if (!isBlankChar(*rest))
            return SettingLineCheck::NotWhole;
    return SettingLineCheck::Applied;
}

size_t settingRowIndex(const std::string &name) {
    for (size_t r = 0; r < kSettingRowCount; ++r)
        if (keyName(kSettingRows[r]) == name)
            return r;
    return kSettingRowCount;
}

static const SettingRow *rowNamed(const std::string &name) {
    const size_t r = settingRowIndex(name);
    return r < kSettingRowCount ? &kSettingRows[r] : nullptr;
}

// The text after the key of `line`, without the blanks around it.
static std::string valueText(const SettingRow &row, const char *line) {
    const char *begin = line + strlen(row.key);
    while (*begin && isBlankChar(*begin))
        ++begin;
    const char *end = begin + strlen(begin);
    while (end > begin && isBlankChar(end[-1]))
        --end;
    return std::string(begin, end);
}

SettingLineCheck checkSettingLine(const char *line) {
    SettingLineCheck check;
    // Only a '#' in the first column makes a comment; " # note" goes on to the word search and
    // comes out as UnknownKey.
    if (line[0] == '#')
        return check;
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        if (strncmp(line, row.key, strlen(row.key)) != 0)
            continue;
        check.kind = valueConversion(row, line, check.taken);
        if (check.kind == SettingLineCheck::NotWhole)
            check.value = valueText(row, line);
        check.key = keyName(row);
        check.word = check.key;
        return check;
    }
    const char *begin = line;
    while (*begin && isBlankChar(*begin))
        ++begin;
    const char *end = begin;
    while (*end && !isBlankChar(*end))
        ++end;
    if (end == begin)
        return check;
    check.word.assign(begin, end);
    // "MAXITER=7" and "MAXITER:7" name a key as surely as "MAXITER\t7" does.
    const std::string name = check.word.substr(0, check.word.find_first_of("=:"));
    // Without '=' or ':' the name is the whole word, so an indented "  MAXITER 7" is Misplaced as
    // well.
    if (rowNamed(name)) {
        check.kind = SettingLineCheck::Misplaced;
        check.key = name;
        return check;
    }
    check.kind = SettingLineCheck::UnknownKey;
    // A word such as "=7" leaves an empty name. The whole word is compared then, because an empty
    // one would merely pick the shortest key.
    check.key = nearestSettingKey(name.empty() ? check.word : name);
    return check;
}

bool readSettingsFile(Settings &s, const std::string &path, std::vector<SettingsProblem> &problems,
                      std::vector<uint32_t> *lineOfKey) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "r");
    if (!in)
        return false;
    // Done only after the file has opened, so a failed open leaves the caller's vector alone.
    // `problems` is appended to, not cleared.
    if (lineOfKey)
        lineOfKey->assign(kSettingRowCount, 0);
    char line[pointfiles::kLinePieceChars + 1];
    pointfiles::LineTracker lines;
    while (fgets(line, sizeof line, in)) {
        const bool fits = pointfiles::notePiece(lines, line);
        const uint32_t lineNumber = static_cast<uint32_t>(lines.line);
        if (!fits) {
            SettingLineCheck tooLong;
            tooLong.kind = SettingLineCheck::TooLong;
            problems.push_back(SettingsProblem{lineNumber, std::move(tooLong)});
            // Leaving the loop still closes the file and returns true; the TooLong entry is the
            // only sign that reading ended early.
            break;
        }
        if (line[0] == '#')
            continue;
        applySettingLine(s, line);
        SettingLineCheck check = checkSettingLine(line);
        // A NotWhole value did change the setting, so its line is recorded. A NoValue line did
        // not, and the earlier line number stays.
        const bool set =
            check.kind == SettingLineCheck::Applied || check.kind == SettingLineCheck::NotWhole;
        if (lineOfKey && set)
            (*lineOfKey)[settingRowIndex(check.key)] = lineNumber;
        // Must follow the lineOfKey update, which needs check.key before `check` is moved away.
        if (check.kind != SettingLineCheck::Unused && check.kind != SettingLineCheck::Applied)
            problems.push_back(SettingsProblem{lineNumber, std::move(check)});
    }
    fclose(in);
    return true;
}

// Edit distance between `a` and `b`, letters compared without regard to case.
static size_t editDistance(const std::string &a, const std::string &b) {
    // Two rows of the distance table suffice: previous[j] is the distance from the first i-1
    // letters of `a` to the first j of `b`. "MAXITR" against "MAXITER" ends at 1.
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = toupper(static_cast<unsigned char>(a[i - 1])) ==
                              toupper(static_cast<unsigned char>(b[j - 1]));
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
        }
        // The finished row is now in `previous`, hence the return below. An empty `a` skips the
        // loop and yields the length of `b`.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string nearestSettingKey(const std::string &word) {
    // No key is longer than 15 characters: a longer word is compared by its start.
    const std::string start = word.substr(0, 32);
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const std::string name = keyName(kSettingRows[r]);
        const size_t d = editDistance(start, name);
        // Strictly less keeps the earlier row on a tie: "ZM" is 2 away from both ZMIN and ZMAX,
        // and ZMIN is returned.
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

double settingValue(const Settings &s, size_t row) {
    const SettingRow &r = kSettingRows[row];
    // A double holds every int32_t exactly, so integer keys are compared without rounding.
    return r.type == SettingType::Real ? s.*r.real : static_cast<double>(s.*r.integer);
}

static bool isInRange(const SettingRange &range, double value) {
    // Not-a-number passes only as Any, since the comparisons in the other cases are false for it.
    switch (range.kind) {
    case SettingRange::Any:
        return true;
    case SettingRange::Above:
        return value > range.bound; // strict >: not-a-number is never in range
    case SettingRange::AtLeast:
        return value >= range.bound;
    case SettingRange::Within:
        return value >= range.bound && value <= range.upper;
    case SettingRange::OneOf:
        for (size_t c = 0; c < range.choiceCount; ++c)
            if (value == range.choices[c])
                return true;
        return false;
    }
    return true;
}

bool isRefusedValue(const SettingRangeProblem &problem) {
    // The kind is tested first, so an empty window is not refused even if its upper key's row is
    // marked refused.
    return problem.kind == SettingRangeProblem::OutOfRange &&
           kSettingRows[problem.row].range.refused;
}

void resetSettingToDefault(Settings &s, size_t row) {
    const SettingRow &r = kSettingRows[row];
    if (r.type == SettingType::Real)
        s.*r.real = r.byDefault;
    else
        s.*r.integer = static_cast<int32_t>(r.byDefault);
}

std::vector<SettingRangeProblem> checkSettingRanges(const Settings &s) {
    std::vector<SettingRangeProblem> problems;
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const double value = settingValue(s, r);
        if (!isInRange(kSettingRows[r].range, value))
            problems.push_back({SettingRangeProblem::OutOfRange, r, value, 0, 0, nullptr});
    }
    for (size_t w = 0; w < kSettingWindowCount; ++w) {
        const SettingWindow &window = kSettingWindows[w];
        // The indices are used unchecked, so both names of a window must be keys of the table.
        const size_t low = settingRowIndex(window.low), high = settingRowIndex(window.high);
        const double lowValue = settingValue(s, low), highValue = settingValue(s, high);
        // Written so that a window with a not-a-number end is empty too.
        const bool holds = window.strict ? highValue > lowValue : highValue >= lowValue;
        // With GPSMINDIST 100 and GPSMAXDIST 50, `row` is GPSMAXDIST with value 50 and `other` is
        // GPSMINDIST with 100.
        if (!holds)
            problems.push_back(
                {SettingRangeProblem::WindowEmpty, high, highValue, low, lowValue, &window});
    }
    return problems;
}

AssignmentResult applySettingAssignment(Settings &s, const std::string &assignment) {
    // The name is everything before the first '=', so "MAXITER =7" is an UnknownKey because of its
    // blank.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return AssignmentResult::NoEquals;
    const SettingRow *row = rowNamed(assignment.substr(0, equals));
    if (!row)
        return AssignmentResult::UnknownKey;
    const std::string value = assignment.substr(equals + 1);
    int used = -1;
    if (row->type == SettingType::Real) {
        double real;
        // The conversion must end exactly at the end of the text: "7 " is a BadValue, while " 7"
        // passes because leading blanks are skipped. An empty value converts nothing and fails
        // too.
        if (sscanf(value.c_str(), "%lf%n", &real, &used) != 1 ||
            static_cast<size_t>(used) != value.size())
            return AssignmentResult::BadValue;
        s.*row->real = real;
    } else {
        int integer;
        if (sscanf(value.c_str(), "%i%n", &integer, &used) != 1 ||
            static_cast<size_t>(used) != value.size())
            return AssignmentResult::BadValue;
        s.*row->integer = integer;
    }
    return AssignmentResult::Applied;
}

} // namespace varnel
