/*
 * Tells from the first pieces of a text file whether it holds points, settings or a scan database,
 * and leaves the stream rewound. Blank and '#' lines are skipped, the database test runs once, on
 * the first line left, and after that point lines are weighed against settings lines: one point
 * anywhere in the window outvotes every setting.
 */
#include "tarvik/text_sniff.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pointfiles/text_points.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

static bool isLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

bool isSettingsLine(const char *line) {
    const char *p = line;
    // The cast keeps a byte above 127 from reaching isalpha as a negative value, which is
    // undefined.
    if (!isalpha(static_cast<unsigned char>(*p)))
        return false;
    while (isalnum(static_cast<unsigned char>(*p)) || *p == '_')
        ++p;
    if (!isBlank(*p))
        return false;
    while (isBlank(*p))
        ++p;
    char *end;
    strtod(p, &end);
    if (end == p)
        return false;
    while (isBlank(*end))
        ++end;
    return isLineEnd(*end);
}

bool isDatabaseLine(const char *line) {
    if (strncasecmp(line, "X,Y,Z,Roll", 10) == 0)
        return true;
    // Seventeen fields are sixteen commas; empty fields count too, so ",," has three.
    int fields = 1;
    for (const char *p = line; !isLineEnd(*p); ++p)
        fields += *p == ',';
    return fields == 17;
}

// `line` without its line end.
static std::string withoutLineEnd(const char *line) {
    return std::string(line, strcspn(line, "\r\n"));
}

TextKind sniffTextFile(FILE *in, std::string &evidence, int &lineNumber) {
    char line[kConverterPieceChars];
    bool sawContent = false, sawPoint = false, sawSetting = false;
    // n counts pieces, so a line of 300 characters uses up two of the 64 turns and moves
    // lineNumber on by two.
    for (int n = 1; n <= 64 && fgets(line, sizeof line, in); ++n) {
        const char *p = line + strspn(line, " \t");
        if (isLineEnd(*p) || *p == '#')
            continue;
        if (!sawContent && isDatabaseLine(p)) {
            evidence = withoutLineEnd(p);
            lineNumber = n;
            rewind(in);
            return TextKind::Database;
        }
        sawContent = true;
        double xyz[3];
        if (!pointfiles::isCommentStart(line[0]) && pointfiles::parsePointLine(line, xyz))
            sawPoint = true;
        else if (!sawSetting && isSettingsLine(p)) {
            sawSetting = true;
            evidence = withoutLineEnd(p);
            lineNumber = n;
        }
    }
    rewind(in);
    return sawSetting && !sawPoint ? TextKind::Settings : TextKind::Points;
}

} // namespace tarvik
