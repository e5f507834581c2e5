#include "report/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace report {

bool readTextLines(const std::string &path, std::vector<std::string> &lines, std::string &message) {
    lines.clear();
    std::error_code error;
    FILE *in = std::filesystem::is_directory(path, error) ? nullptr : fopen(path.c_str(), "r");
    if (!in) {
        message = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int c = fgetc(in);; c = fgetc(in)) {
        if (c != EOF && c != '\n') {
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
