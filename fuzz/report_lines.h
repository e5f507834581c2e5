// fuzz/report_lines.h: the survey report's targets read their input as the
// report reads any of its text files, into lines, and hold the line reader
// to its promises before handing the lines on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "report/text.h"

// The lines of the input as report::readTextLines reads them from a stream
// named `path`. Aborts when the reader refuses a line no longer than the
// longest any table holds, refuses one without naming the file, or gives
// more lines than the input has.
inline std::vector<std::string> readReportLines(const uint8_t *data, size_t size,
                                                const char *path) {
    FILE *in = openFuzzInput(data, size);
    std::vector<std::string> lines;
    std::string message;
    const bool read = report::readTextLines(in, path, lines, message);
    fclose(in);
    const FuzzLines text = countFuzzLines(data, size);
    if (read != (text.longest <= 65536) || (!read && message.find(path) == std::string::npos))
        abort();
    if (lines.size() > text.lines)
        abort();
    return lines;
}

// A table reader that fails leaves no row and says why, naming `path`; one
// that succeeds holds at most one row a line.
template <typename Row>
void checkReportTable(bool (*reader)(const std::string &, const std::vector<std::string> &,
                                     std::vector<Row> &, std::string &),
                      const char *path, const std::vector<std::string> &lines) {
    std::vector<Row> rows;
    std::string message;
    if (reader(path, lines, rows, message)) {
        if (rows.size() > lines.size())
            abort();
    } else if (!rows.empty() || message.find(path) == std::string::npos) {
        abort();
    }
}
