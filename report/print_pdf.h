// report/print_pdf.h: the report page printed to a PDF file by headless
// Chromium, as the page's print stylesheet lays it out (A4 pages). Chromium
// is optional: without it there is no PDF, and the caller says so.
#pragma once

#include <string>

namespace report {

// The Chromium to print with: $SURVEY_CHROMIUM when set (it must be an
// executable file), else the first `chromium` or `chromium-browser` on PATH;
// "" when there is none.
std::string findChromium();

// Prints the page `html` to `pdf` with `chromium`, in a profile folder of its
// own that is removed afterwards, and waits for it (at most two minutes).
// Returns false, with the reason in `message`, when Chromium cannot be
// started, fails, or leaves no file that begins as a PDF does; a file it
// left half-written is removed.
bool printPageToPdf(const std::string &chromium, const std::string &html, const std::string &pdf,
                    std::string &message);

} // namespace report
