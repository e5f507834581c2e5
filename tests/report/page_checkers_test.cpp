// The checkers that the survey report's tests trust (xmllint, rsvg-convert,
// the page in headless Chromium), on small hand-written report folders whose
// faults are known: each checker must pass the good folder and name the fault
// in each bad one.
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace {

// Declares 120 by 80 pixels, the size that the PNG test expects back. The ampersand is escaped, as
// XML demands.
const char *const kPlotSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 120 80">
  <rect x="10" y="10" width="100" height="60" fill="#36c"/>
  <text x="12" y="30" font-size="10">Scan 1 &amp; 2</text>
</svg>
)";

// An element left open: the parser stops at </svg>.
const char *const kBrokenSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="50">
  <g><rect x="1" y="1" width="40" height="40" fill="red"/>
</svg>
)";

// The caller's head comes after the style block here, so a case can add rules of its own. Even
// with both arguments empty the page has a title and a style, but nothing to draw.
std::string page(const std::string &head, const std::string &body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Survey report</title>\n"
           "<style>body { font-family: sans-serif; } td, th { border: 1px solid #888; }</style>\n" +
           head + "</head>\n<body>\n" + body + "</body></html>\n";
}

// The picture's address is relative and is found because writePage puts network.svg beside the
// page. It is the one resource that the good page's summary counts.
const char *const kGoodBody =
    "<h1>Registration network</h1>\n<img src=\"network.svg\" alt=\"network\">\n"
    "<table><tr><th>Scan</th><th>dx</th></tr><tr><td>1</td><td>0.012</td></tr>"
    "</table>\n";

// Width and height from a PNG's IHDR chunk, which always comes first:
// signature (8), length (4), "IHDR" (4), width (4), height (4), big-endian.
struct PngSize {
    // The size means something only when this is true; it stays false for whatever does not start
    // as a PNG does.
    bool ok = false;
    uint32_t width = 0, height = 0;
};

PngSize pngSize(const fs::path &png) {
    const std::string bytes = slurp(png);
    PngSize size;
    // 24 bytes reach just to the end of the height (16 + 4 + 4). The length is tested first
    // because compare throws when its start lies past the end of the string.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return size;
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be widened
        // with its sign and set all the higher bits. The bytes 0, 0, 5, 0 give 5 * 256 = 1280.
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    size.ok = true;
    size.width = be32(16);
    size.height = be32(20);
    return size;
}

// A newline at the end adds no empty line, so "a\nb\n" gives two lines, as does "a\nb". Empty
// lines in between are kept. The count matters to the tests that expect the summary alone or take
// the last line as the summary.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A report folder: the plot and a plot that does not parse, beside the page.
struct ReportFolder : ScratchTest {
    // Both plots are written for every page, so a case chooses its fault by what its page refers
    // to and not by what lies in the folder.
    fs::path writePage(const std::string &html) {
        spit(dir / "network.svg", kPlotSvg);
        spit(dir / "broken.svg", kBrokenSvg);
        spit(dir / "index.html", html);
        return dir / "index.html";
    }
};

} // namespace

using SvgCheckers = ScratchTest;

TEST_F(SvgCheckers, XmllintRejectsWhatABrowserCouldNotParse) {
    struct Case {
        const char *name, *svg;
        bool wellFormed;
    };
    // Each bad row breaks one rule of XML that HTML is lenient about or does not have. &nbsp; is
    // among them because XML itself knows only amp, lt, gt, apos and quot.
    const Case cases[] = {
        {"the plot", kPlotSvg, true},
        {"an element left open", kBrokenSvg, false},
        {"a bare ampersand in a scan name",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Scan 1 & 2</text></svg>", false},
        {"an HTML entity", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>1&nbsp;m</text></svg>",
         false},
        {"an unquoted attribute",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=10/></svg>", false},
        {"a second root element", "<svg xmlns=\"http://www.w3.org/2000/svg\"/><svg/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path svg = dir / "plot.svg";
        spit(svg, c.svg);
        const ToolRun run = checkSvgWellFormed(svg);
        // This has to come before the checks of the status, which says nothing about the plot when
        // the program could not be run.
        SKIP_UNLESS_AVAILABLE(run);
        if (c.wellFormed) {
            EXPECT_EQ(run.status, 0) << run.err;
            // A good plot must also leave the error output empty, so a mere warning with status 0
            // fails too.
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.status, 0);
            // The complaint names the file and its line, for the test's message.
            EXPECT_NE(run.err.find(svg.string() + ":"), std::string::npos) << run.err;
        }
    }
}

TEST_F(SvgCheckers, RsvgConvertDrawsAtTheDeclaredSize) {
    struct Case {
        const char *name, *svg;
        uint32_t width, height;
    };
    // In the second row the viewBox of 30 by 20 units is drawn ten times as large, at 300 by 200
    // pixels.
    const Case cases[] = {
        {"the plot", kPlotSvg, 120, 80},
        // The declared size, not the viewBox's, is the picture's size.
        {"a viewBox smaller than the picture",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\" viewBox=\"0 0 30 20\">"
         "<circle cx=\"15\" cy=\"10\" r=\"5\"/></svg>",
         300, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "plot.svg", c.svg);
        // The cases share one output path. Without this, the picture of the case before could be
        // measured in place of one that was never written.
        fs::remove(dir / "plot.png");
        const ToolRun run = renderSvgToPng(dir / "plot.svg", dir / "plot.png");
        SKIP_UNLESS_AVAILABLE(run);
        ASSERT_EQ(run.status, 0) << run.err;
        const PngSize size = pngSize(dir / "plot.png");
        ASSERT_TRUE(size.ok) << "not a PNG";
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// The failure must show in the status and also leave a message, since the message is what a
// failing test prints.
TEST_F(SvgCheckers, RsvgConvertFailsOnAPlotThatDoesNotParse) {
    spit(dir / "plot.svg", kBrokenSvg);
    const ToolRun run = renderSvgToPng(dir / "plot.svg", dir / "plot.png");
    SKIP_UNLESS_AVAILABLE(run);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err, "");
}

// Without the programs the checkers say what to install, so that the tests
// skip with a reason instead of failing.
TEST(PageCheckersWithoutTools, SayWhatToInstall) {
    // Both values are copied into strings before the first setenv, which may invalidate what
    // getenv returned. Later the chromium pointer only tells whether the variable was set.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    const char *chromium = getenv("SURVEY_CHROMIUM");
    const std::string savedChromium = chromium ? chromium : "";
    // No program can be found in a folder that does not exist, so all three checkers run as on a
    // machine without the tools.
    setenv("PATH", "/nonexistent", 1);
    unsetenv("SURVEY_CHROMIUM");
    const ToolRun xmllint = checkSvgWellFormed("plot.svg");
    const ToolRun rsvg = renderSvgToPng("plot.svg", "plot.png");
    const ToolRun node = checkPageInChromium("index.html", "page.png");
    setenv("PATH", path.c_str(), 1);
    // node there, Chromium not.
    setenv("SURVEY_CHROMIUM", "/nonexistent/chromium", 1);
    // PATH is back by now, so that node can be found and the browser is the one thing missing.
    const ToolRun browser = checkPageInChromium("index.html", "page.png");
    if (chromium)
        setenv("SURVEY_CHROMIUM", savedChromium.c_str(), 1);
    else
        unsetenv("SURVEY_CHROMIUM");

    EXPECT_FALSE(xmllint.available);
    EXPECT_NE(xmllint.why.find("libxml2-utils"), std::string::npos) << xmllint.why;
    EXPECT_FALSE(rsvg.available);
    EXPECT_NE(rsvg.why.find("librsvg2-bin"), std::string::npos) << rsvg.why;
    EXPECT_FALSE(node.available);
    EXPECT_NE(node.why.find("node"), std::string::npos) << node.why;
    // On a machine without node the last run cannot get as far as the missing browser, so its
    // reason would not be about Chromium.
    if (findOnPath("node").empty())
        return;
    EXPECT_FALSE(browser.available);
    EXPECT_NE(browser.why.find("chromium"), std::string::npos) << browser.why;
}

TEST_F(ReportFolder, AGoodPagePassesWithItsPictureDrawn) {
    const fs::path html = writePage(page("", kGoodBody));
    const ToolRun run = checkPageInChromium(html, dir / "page.png");
    SKIP_UNLESS_AVAILABLE(run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // No problem line: the summary alone.
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    // rfind with position 0 tests for a prefix. The text stops after the width because the height
    // may grow with the page; the PNG's own header is checked for at least 800 below.
    EXPECT_EQ(out[0].rfind("page: 1 resources loaded, 0 missing, screenshot 1280x", 0), 0u)
        << out[0];
    EXPECT_NE(out[0].find(" non-blank ("), std::string::npos) << out[0];
    const PngSize size = pngSize(dir / "page.png");
    ASSERT_TRUE(size.ok) << "the screenshot is not a PNG";
    EXPECT_EQ(size.width, 1280u);
    EXPECT_GE(size.height, 800u);
}

namespace {

// One page with one fault. The head and body go through page(), and the two expected texts are
// looked for in different places: the problem in the lines before the last, the summary in the
// last line.
struct PageFault {
    const char *name;
    std::string head, body;
    std::string problem; // a problem line holds this
    std::string summary; // and the summary line this
};

// Failures name the case, not its bytes.
void PrintTo(const PageFault &c, std::ostream *os) { *os << c.name; }

} // namespace

struct PageFaults : ReportFolder, testing::WithParamInterface<PageFault> {};

TEST_P(PageFaults, AreNamed) {
    const PageFault &c = GetParam();
    const fs::path html = writePage(page(c.head, c.body));
    const ToolRun run = checkPageInChromium(html, dir / "page.png");
    SKIP_UNLESS_AVAILABLE(run);
    // Exactly 1 is asked for, not just a failure, so a checker that ended in some other way does
    // not count as having found the fault.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> out = lines(run.out);
    // The uses of out.back() below need at least one line.
    ASSERT_FALSE(out.empty()) << run.err;
    bool named = false;
    // The bound leaves out the last line, so a problem's text that stands only in the summary does
    // not count. Writing i + 1 avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        named = named || out[i].find(c.problem) != std::string::npos;
    EXPECT_TRUE(named) << "no problem line holds \"" << c.problem << "\" in:\n" << run.out;
    EXPECT_EQ(out.back().rfind("page: ", 0), 0u) << out.back();
    EXPECT_NE(out.back().find(c.summary), std::string::npos) << out.back();
}

// An absent file counts as missing, but a plot that does not parse was still loaded, hence "0
// missing" there. The fetched addresses end in .invalid, a domain reserved never to exist, so no
// case depends on a network. The hidden body takes up room but paints nothing; its expected "
// blank (" starts with a space so that "non-blank (" cannot match. The names become parts of the
// test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ReportFolder, PageFaults,
    testing::Values(
        PageFault{"missing_picture", "",
                  "<h1>Sections</h1><img src=\"sections/absent.png\" alt=\"a section\">",
                  "/sections/absent.png (net::ERR_FILE_NOT_FOUND)",
                  "0 resources loaded, 1 missing"},
        PageFault{"stylesheet_fetched",
                  "<link rel=\"stylesheet\" href=\"https://example.invalid/x.css\">\n", kGoodBody,
                  "not offline: https://example.invalid/x.css", "non-blank"},
        PageFault{
            "font_fetched",
            "<style>@font-face { font-family: Survey; src: url(http://example.invalid/f.woff2); }\n"
            "h1 { font-family: Survey; }</style>\n",
            kGoodBody, "not offline: http://example.invalid/f.woff2", "non-blank"},
        PageFault{"svg_in_img_does_not_parse", "",
                  "<h1>Network</h1><img src=\"broken.svg\" alt=\"network\">",
                  "broken: <img src=\"broken.svg\"> did not load", "0 missing"},
        PageFault{"svg_in_object_does_not_parse", "",
                  "<h1>Network</h1><object data=\"broken.svg\" type=\"image/svg+xml\"></object>",
                  "broken: <object data=\"broken.svg\" type=\"image/svg+xml\"> does not parse",
                  "0 missing"},
        PageFault{"empty_body", "", "", "blank: screenshot 1280x800",
                  "blank (0.000% of pixels drawn)"},
        PageFault{"content_not_drawn", "<style>body { visibility: hidden; }</style>\n", kGoodBody,
                  "blank: ", " blank ("},
        PageFault{"script", "<script>document.title = 'x';</script>\n", kGoodBody,
                  "script: 1 <script>", "non-blank"},
        PageFault{"script_error", "",
                  std::string(kGoodBody) + "<script>undefinedFunction();</script>",
                  "page error: undefinedFunction is not defined", "non-blank"}),
    [](const testing::TestParamInfo<PageFault> &p) { return std::string(p.param.name); });
