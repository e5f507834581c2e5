/*
 * Locates outside checkers on PATH, runs each in a temporary folder of its own and hands back its
 * exit status and streams. Each check first looks for what it needs and returns early with an
 * install hint in `why` when something is absent, so that a test can skip. Otherwise the call goes
 * through runTool to runProgram, whose child works inside the temporary folder, so the files to
 * check are passed as absolute paths.
 */
#include "tests/support/browser.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tests/support/run_program.h"

#ifndef SURVEY_READERS_DIR
#define SURVEY_READERS_DIR ""
#endif
#ifndef SURVEY_SOURCE_DIR
#define SURVEY_SOURCE_DIR ""
#endif

namespace {

// The exit status by which check_page.mjs says it cannot run.
constexpr int kCannotRun = 77;

// Runs `exe` in a folder of its own, so that checkers run side by side
// never share the files that hold their streams.
ToolRun runTool(const std::string &exe, const std::vector<std::string> &args) {
    ToolRun run;
    std::string pattern = (fs::temp_directory_path() / "survey-checker-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so `pattern` has to be a writable string and
    // names the real folder from here on.
    if (!mkdtemp(pattern.data())) {
        run.why = "cannot make a scratch folder for " + exe;
        return run;
    }
    const ProgramRun p = runProgram(exe, args, "", pattern);
    // The error_code overload keeps a failed clean-up from throwing, which would lose the result
    // already in `p`.
    std::error_code ec;
    fs::remove_all(pattern, ec);
    // Set whatever the status was: a checker that found problems still counts as available, and
    // the caller reads `status`.
    run.available = true;
    run.status = p.status;
    run.out = p.out;
    run.err = p.err;
    return run;
}

ToolRun unavailable(const std::string &why) {
    ToolRun run;
    run.why = why;
    return run;
}

std::string fullPath(const fs::path &path) {
    std::error_code ec;
    const fs::path a = fs::absolute(path, ec);
    return ec ? path.string() : a.string();
}

} // namespace

std::string findOnPath(const std::string &name) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The `<=` lets an empty last entry count: for "/bin:" the second round starts at 5, equal to
    // the size, and searches ".", which is what an empty PATH entry means by convention.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        // Folders can carry the execute bit too, hence the regular-file test.
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return "";
}

ToolRun checkSvgWellFormed(const fs::path &svg) {
    const std::string xmllint = findOnPath("xmllint");
    if (xmllint.empty())
        return unavailable("xmllint is not installed: apt-get install libxml2-utils");
    return runTool(xmllint, {"--noout", fullPath(svg)});
}

ToolRun renderSvgToPng(const fs::path &svg, const fs::path &png) {
    const std::string rsvg = findOnPath("rsvg-convert");
    if (rsvg.empty())
        return unavailable("rsvg-convert is not installed: apt-get install librsvg2-bin");
    return runTool(rsvg, {"--format", "png", "--output", fullPath(png), fullPath(svg)});
}

namespace {

// Runs one of the checkers under tests/readers in headless Chromium.
ToolRun runBrowserChecker(const char *script, const fs::path &html, const fs::path &output) {
    const std::string node = findOnPath("node");
    if (node.empty())
        return unavailable("node is not installed: apt-get install npm");
    const char *chromium = getenv("SURVEY_CHROMIUM");
    // When SURVEY_CHROMIUM is set it alone decides; a value that cannot be executed is not
    // replaced by a search of PATH.
    if (chromium ? access(chromium, X_OK) != 0 : findOnPath("chromium").empty())
        return unavailable(
            "Chromium is not installed: apt-get install chromium (or set SURVEY_CHROMIUM)");
    const fs::path modules = SURVEY_READERS_DIR;
    std::error_code ec;
    if (!fs::is_directory(modules / "node_modules/playwright-core", ec) ||
        !fs::is_directory(modules / "node_modules/pngjs", ec))
        return unavailable("playwright-core and pngjs are not installed in " + modules.string() +
                           ": run scripts/test, or cp tests/readers/package*.json " +
                           modules.string() + " && (cd " + modules.string() + " && npm ci)");
    const fs::path checker = fs::path(SURVEY_SOURCE_DIR) / "tests/readers" / script;
    ToolRun run =
        runTool(node, {checker.string(), fullPath(html), fullPath(output), modules.string()});
    // The script itself found that it cannot run, so its message on standard error becomes the
    // reason to skip.
    if (run.available && run.status == kCannotRun) {
        run.available = false;
        run.why = run.err;
    }
    return run;
}

} // namespace

ToolRun checkPageInChromium(const fs::path &html, const fs::path &screenshot) {
    return runBrowserChecker("check_page.mjs", html, screenshot);
}

ToolRun checkViewInChromium(const fs::path &html, const fs::path &screenshots) {
    return runBrowserChecker("check_view.mjs", html, screenshots);
}
