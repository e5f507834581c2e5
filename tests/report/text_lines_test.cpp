// The line reader every table of the report goes through: reads in blocks,
// so lines that cross a block, NUL bytes and the longest line are the cases.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/text.h"

using report::readTextLines;

namespace {

bool readFrom(const std::string &text, std::vector<std::string> &lines, std::string &message) {
    // POSIX lets fmemopen refuse a size of zero, so empty text is read from /dev/null instead. The
    // explicit size carries NUL bytes through, and mode "r" never writes through the cast pointer.
    FILE *in = text.empty() ? fopen("/dev/null", "r")
                            : fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(in, nullptr);
    const bool ok = readTextLines(in, "t.csv", lines, message);
    fclose(in);
    return ok;
}

} // namespace

TEST(TextLines, SplitsAtLineEndsAcrossBlocks) {
    const std::string across(20000, 'a'); // longer than one read block
    // Texts holding a NUL are built with an explicit length, since a plain literal would end at
    // it. 16383 letters and their line end fill 16384 bytes, so "c" is the first byte after them.
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"no line end after the last line", "a\nb", {"a", "b"}},
        {"a final line end adds no line", "a\n", {"a"}},
        {"empty lines count", "\n\nx\n", {"", "", "x"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"a lone CR inside a line stays", "a\rb\n", {"a\rb"}},
        {"NUL bytes stay", std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
        {"a line across two blocks", "1\n" + across + "\n2\n", {"1", across, "2"}},
        {"a line end at a block's last byte",
         std::string(16383, 'b') + "\nc",
         {std::string(16383, 'b'), "c"}},
        {"the longest line", std::string(65536, 'z') + "\n", {std::string(65536, 'z')}},
    };
    for (const auto &c : cases) {
        // The stale entry shows that lines are replaced, not appended to: the empty text must
        // leave none.
        std::vector<std::string> lines{"old"};
        std::string message;
        EXPECT_TRUE(readFrom(c.text, lines, message)) << c.name << ": " << message;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(TextLines, ALineBeyondTheLongestStopsNamingIt) {
    // One character over the limit fails whether the file or a line end follows it. The short
    // first line makes the failing one number 2, counted from 1.
    for (const std::string &text :
         {"h\n" + std::string(65537, 'z'), "h\n" + std::string(65537, 'z') + "\nmore\n"}) {
        std::vector<std::string> lines{"old"};
        std::string message;
        EXPECT_FALSE(readFrom(text, lines, message));
        // Neither the stale entry nor the "h" before the failing line may remain.
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(message, "cannot read t.csv: line 2 is longer than 65536 characters");
    }
}

// A field of the report's CSV files reads back as written in any RFC 4180
// reader: quoted when it holds a comma, a quote or a line end.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char *text, *field;
    } cases[] = {
        {"A", "A"},
        {"", ""},
        {"east wall; north", "east wall; north"},
        {"A,B", "\"A,B\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(report::csvField(c.text), c.field) << c.text;
}
