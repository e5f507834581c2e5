#include "report/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/text_points.h"

namespace report {

std::string openFailureReason(const std::string &path, int error) {
    const pointfiles::FileKind kind = pointfiles::fileKindOf(path.c_str());
    if (kind == pointfiles::FileKind::Regular || kind == pointfiles::FileKind::Missing)
        return strerror(error);
    return std::string("it is ") + pointfiles::fileKindName(kind) + ", not a regular file";
}

bool readTextLines(const std::string &path, std::vector<std::string> &lines, std::string &message) {
    lines.clear();
    FILE *in = pointfiles::openInputFile(path.c_str(), "r");
    if (!in) {
        const pointfiles::FileKind kind = pointfiles::fileKindOf(path.c_str());
        message = "cannot read " + path;
        if (kind != pointfiles::FileKind::Regular && kind != pointfiles::FileKind::Missing)
            message += ": " + openFailureReason(path, errno);
        return false;
    }
    std::string line;
    for (int c = fgetc(in);; c = fgetc(in)) {
        if (c != EOF && c != '\n') {
            if (line.size() >= pointfiles::kLongestLine) { // no table of ours has such a line
                fclose(in);
                message = "cannot read " + path + ": line " + std::to_string(lines.size() + 1) +
                          " is longer than 65536 characters";
                lines.clear();
                return false;
            }
            line += static_cast<char>(c);
            continue;
        }
        if (!(c == EOF && line.empty())) { // no last line after the final line end
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        line.clear();
        if (c == EOF)
            break;
    }
    const bool ok = !ferror(in);
    fclose(in);
    if (!ok) {
        lines.clear();
        message = "cannot read " + path;
    }
    return ok;
}

void appendf(std::string &out, const char *format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string xmlEscaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace report
