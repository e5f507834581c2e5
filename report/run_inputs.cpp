/*
 * Turns the lines of a settings file and of a run log into structs, and derives file names from a
 * database path. The overloads that take a path load the lines with readTextLines and pass them to
 * the overloads that take lines. Settings are written over what the caller's struct holds, so a
 * key without a usable line keeps its earlier value, whereas the list of pairs is emptied first.
 */
#include "report/run_inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/text.h"
#include "survey/scan_rows.h"

namespace report {

namespace {

// The value after "KEY " at the start of `line`, as varnel's "%s %lf" or
// "%s %i" reads it; false when the value does not convert.
bool settingValue(const std::string &line, const char *key, double &value) {
    const size_t n = strlen(key);
    // The blank right after the key keeps a longer key that begins the same way from matching:
    // "ZEROPAD2 1" has '2' at line[n].
    if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ' ')
        return false;
    const char *text = line.c_str() + n;
    char *end = nullptr;
    const double v = strtod(text, &end);
    if (end == text)
        return false;
    value = v;
    return true;
}

bool settingValue(const std::string &line, const char *key, int &value) {
    const size_t n = strlen(key);
    if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ' ')
        return false;
    const char *text = line.c_str() + n;
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 0); // "%i": decimal, 0 octal, 0x hexadecimal
    // strtol sets errno when the number exceeds a long; the cast catches one that fits a long but
    // not an int, such as 3000000000 where long has 64 bits.
    if (end == text || errno != 0 || v != static_cast<int>(v))
        return false;
    value = static_cast<int>(v);
    return true;
}

// `s` without the blanks at both ends.
std::string trimmed(const std::string &s) {
    const size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

} // namespace

bool readReportSettings(const std::string &path, ReportSettings &settings, std::string &message) {
    std::vector<std::string> lines;
    if (!readTextLines(path, lines, message))
        return false;
    readReportSettings(lines, settings);
    return true;
}

void readReportSettings(const std::vector<std::string> &lines, ReportSettings &settings) {
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        // The type of each field picks the overload, and || stops at the first key that takes the
        // line.
        settingValue(line, "ZEROPAD", settings.ZEROPAD) ||
            settingValue(line, "GPSMINDIST", settings.GPSMINDIST) ||
            settingValue(line, "GPSMAXDIST", settings.GPSMAXDIST) ||
            settingValue(line, "MINNUMPTS", settings.MINNUMPTS) ||
            settingValue(line, "RMSTHRESH", settings.RMSTHRESH);
    }
}

bool readRunLog(const std::string &path, std::vector<UnpreparedPair> &pairs, std::string &message) {
    pairs.clear();
    std::vector<std::string> lines;
    if (!readTextLines(path, lines, message))
        return false;
    readRunLog(lines, pairs);
    return true;
}

void readRunLog(const std::vector<std::string> &lines, std::vector<UnpreparedPair> &pairs) {
    pairs.clear();
    const std::string first = "Unable to open files: ", second = " and ";
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].compare(0, first.size(), first) != 0 ||
            lines[i + 1].compare(0, second.size(), second) != 0)
            continue;
        pairs.push_back(UnpreparedPair{trimmed(lines[i].substr(first.size())),
                                       trimmed(lines[i + 1].substr(second.size()))});
        // The second line belongs to the pair just stored, so the scan resumes after it.
        ++i;
    }
}

std::string nameBase(const std::string &path) {
    // The four characters go whatever they are: "site.csv" gives "site", but "a.json" gives "a.".
    return path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
}

std::string scanFileName(const std::string &databasePath, int PID, int BSID, const std::string &LID,
                         int ZEROPAD) {
    return survey::scanFileName(nameBase(databasePath), PID, BSID, LID, ZEROPAD);
}

} // namespace report
