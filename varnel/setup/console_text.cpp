/*
 * Formats console lines into strings first and writes them out later. Callers gather text with
 * appendf and appendReason, then a print function writes it and empties the string for reuse. Two
 * file-wide flags, both off at the start, switch the reason lines and the carriage-return
 * replacement.
 */
#include "varnel/setup/console_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace varnel {

void appendf(std::string &text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = text.size();
        // One char extra for vsnprintf's terminator, trimmed again below: "abc" grows the text by
        // 4, then leaves 3.
        text.resize(at + static_cast<size_t>(length) + 1);
        vsnprintf(&text[at], static_cast<size_t>(length) + 1, format, again);
        text.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

static bool reasonLines = false;

void setReasonLines(bool on) { reasonLines = on; }

bool reasonLinesOn() { return reasonLines; }

void appendReason(std::string &err, const char *path, int error) {
    // An unknown error (0) is reported as EIO, since strerror(0) would read as success.
    if (reasonLines)
        appendf(err, "%s: %s\n", path, strerror(error != 0 ? error : EIO));
}

static bool wholeProgressLines = false;

void setWholeProgressLines(bool on) { wholeProgressLines = on; }

void printProgressText(std::string &out, FILE *stream) {
    if (wholeProgressLines)
        std::replace(out.begin(), out.end(), '\r', '\n');
    fputs(out.c_str(), stream);
    fflush(stream);
    out.clear();
}

void printConsoleText(ConsoleText &text) {
    if (wholeProgressLines)
        std::replace(text.out.begin(), text.out.end(), '\r', '\n');
    fputs(text.out.c_str(), stdout);
    // Flushed before stderr is written, so the two keep their order on a shared terminal.
    fflush(stdout);
    fputs(text.err.c_str(), stderr);
    text.out.clear();
    text.err.clear();
}

} // namespace varnel
