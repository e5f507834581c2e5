// tests/support/browser.h: the checkers of the survey report's folder, each a
// program we did not write: xmllint parses the SVG plot, rsvg-convert draws it,
// and headless Chromium opens the page (tests/readers/check_page.mjs).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// What running one checker gave. When the checker is not installed,
// `available` is false and `why` says what to install; the rest is unset.
struct ToolRun {
    bool available = false;
    std::string why;
    int status = -1; // the checker's exit status
    std::string out, err;
};

// The full path of the executable `name` on PATH, "" when there is none.
std::string findOnPath(const std::string &name);

// `xmllint --noout SVG`: status 0 when the file is well-formed XML; the
// parser's complaints, with line numbers, in `err`.
ToolRun checkSvgWellFormed(const fs::path &svg);

// `rsvg-convert`: draws `svg` at its own width and height into the PNG file
// `png`. Status 0 when it could.
ToolRun renderSvgToPng(const fs::path &svg, const fs::path &png);

// check_page.mjs under node: opens `html` in headless Chromium from the
// node modules in SURVEY_READERS_DIR and saves a full-page screenshot to
// `screenshot`. Status 0 when nothing is wrong, 1 with one line per problem
// in `out`; the last line of `out` is always the summary ("page: ...").
// Chromium is $SURVEY_CHROMIUM, else `chromium` on PATH.
ToolRun checkPageInChromium(const fs::path &html, const fs::path &screenshot);

// check_view.mjs under node: opens the 3D view `html` in headless Chromium
// with WebGL in software (SwiftShader), saves the view as placed and after
// registration to `screenshots` + "-placed.png" and "-after.png", and
// compares them. Status 0 when nothing is wrong, 1 with one line per problem
// in `out`; the last line of `out` is always the summary ("view: ...").
ToolRun checkViewInChromium(const fs::path &html, const fs::path &screenshots);

// Skips the calling test, saying what to install, when `run` had no checker.
#define SKIP_UNLESS_AVAILABLE(run)                                                                 \
    do {                                                                                           \
        if (!(run).available)                                                                      \
            GTEST_SKIP() << (run).why;                                                             \
    } while (0)
