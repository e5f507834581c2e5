/*
 * Moves text between files and memory for the report, and prepares strings for its CSV and markup
 * output. Failures come back as false with a message that normally names the path, so a caller can
 * pass it on as it is. The reader that takes a path opens the stream, hands it to the reader that
 * takes a FILE, which splits it into lines, and closes it afterwards. Nothing is kept between
 * calls.
 */
#include "report/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "pointfiles/text_points.h"

namespace report {

bool writeReportFile(const std::string &path, const std::function<bool(FILE *)> &body,
                     std::string &message) {
    int error = 0;
    switch (pointfiles::writeWholeFile(path, "wb", body, error)) {
    case pointfiles::FileStatus::Done:
        return true;
    case pointfiles::FileStatus::NotCreated:
        // An error of 0 would make strerror describe a success, so EIO stands in for it.
        message = "cannot create " + path + ": " + strerror(error != 0 ? error : EIO);
        return false;
    default: // the file that was there, if any, stays
        // A reason that `body` put into `message` wins over the general one; older text there
        // would be kept too, so callers pass it in empty.
        if (message.empty())
            message = "cannot write " + path + ": " + strerror(error != 0 ? error : EIO);
        return false;
    }
}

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
    const bool ok = readTextLines(in, path, lines, message);
    fclose(in);
    return ok;
}

// Ends `line`: one more line of `lines`, without its "\r" before the line end.
static void endLine(std::string &line, std::vector<std::string> &lines) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    lines.push_back(line);
    line.clear();
}

bool readTextLines(FILE *in, const std::string &path, std::vector<std::string> &lines,
                   std::string &message) {
    lines.clear();
    std::string line;
    char block[16384]; // read in blocks: NUL bytes stay in the line, as they stand
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) {
        // A block may hold several lines or part of one. For "ab\ncd" the first pass appends "ab",
        // ends that line and moves on to 3; the second finds no line end and leaves "cd" in `line`
        // for the next block.
        for (size_t at = 0; at < got;) {
            const char *end = static_cast<const char *>(memchr(block + at, '\n', got - at));
            const size_t to = end ? static_cast<size_t>(end - block) : got;
            line.append(block + at, to - at);
            // Tested after each piece and before the line is ended, so a "\r" counts towards the
            // length and an endless line takes at most one block more than the limit.
            if (line.size() > pointfiles::kLongestLine) { // no table of ours has such a line
                message = "cannot read " + path + ": line " + std::to_string(lines.size() + 1) +
                          " is longer than 65536 characters";
                lines.clear();
                return false;
            }
            if (end)
                endLine(line, lines);
            at = to + 1;
        }
    }
    if (!line.empty()) // a last line without a line end counts; nothing after the final one
        endLine(line, lines);
    // fread gives 0 both at the end and on an error; ferror tells them apart, and a failed read
    // hands back no lines.
    if (ferror(in)) {
        lines.clear();
        message = "cannot read " + path;
        return false;
    }
    return true;
}

void appendf(std::string &out, const char *format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had: for 3000 the 2047 bytes in the
    // buffer are appended, for a negative result nothing.
    if (n > 0)
        out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string xmlEscaped(const std::string &text) {
    std::string out;
    // One pass over the input, so the & of an entity just written is not escaped again.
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
