// report/text.h: the text helpers the report's readers and writers share.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace report {

// Writes `path` through the one output path, `body` giving the bytes (the
// name holds the old file or the whole new one). False when it could not be
// written, with "cannot create PATH: REASON" or "cannot write PATH: REASON"
// in `message` (REASON the system's, of the call that failed) unless `body`
// put its own reason there.
bool writeReportFile(const std::string &path, const std::function<bool(FILE *)> &body,
                     std::string &message);

// Why `path` could not be opened for reading, with `error` the errno of the
// attempt: "it is a fifo, not a regular file" (a folder, a device, a socket
// alike) when it is there but is no regular file, else the system's reason.
std::string openFailureReason(const std::string &path, int error);

// The lines of the text file `path`, each without its line end ("\n" or
// "\r\n"); a last line without a line end counts. Returns false, with
// "cannot read PATH" in `message`, when the file cannot be opened or read;
// only a regular file is read, and for anything else (a folder, a fifo, a
// device) the message ends with what it is: "cannot read PATH: it is a fifo,
// not a regular file". A line longer than 65536 characters ends the reading:
// "cannot read PATH: line N is longer than 65536 characters".
bool readTextLines(const std::string &path, std::vector<std::string> &lines, std::string &message);

// As above, for `in`, open for reading (a file, or a stream in memory), read
// to its end and left open; `path` names it in the message.
bool readTextLines(FILE *in, const std::string &path, std::vector<std::string> &lines,
                   std::string &message);

// Appends printf-style text to `out` (at most 2047 bytes a call).
void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// `text` as one field of a CSV file (RFC 4180): in double quotes, each
// double quote doubled, when it holds a comma, a double quote, a CR or a LF;
// else as it is.
std::string csvField(const std::string &text);

// `text` with &, <, > and " written as entities, for HTML and SVG.
std::string xmlEscaped(const std::string &text);

} // namespace report
