// OBJ vertex lines are scanned by hand; the C library's sscanf with the
// format the converter always used is the reference.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tarvik/text_conversion.h"
#include "tests/support/scan_text.h"

using namespace tarvik;

// Feeds one line to sscanf and to parseObjVertexLine and requires the same verdict and, for an
// accepted line, the same three doubles. The test below calls it with a short list of odd lines
// and then with 20000 random ones.
static void expectObjLineLikeSscanf(const std::string &line) {
    char kind, second, s1, s2;
    double e[3] = {0, 0, 0}, g[3] = {-1, -1, -1};
    const bool expected = sscanf(line.c_str(), "%c%c%lf%c%lf%c%lf", &kind, &second, &e[0], &s1,
                                 &e[1], &s2, &e[2]) == 7 &&
                          kind == 'v';
    ASSERT_EQ(parseObjVertexLine(line.c_str(), g), expected) << '"' << line << '"';
    if (expected) {
        // Comparing bytes keeps -0 apart from 0 and lets a NaN match itself.
        EXPECT_EQ(memcmp(e, g, sizeof g), 0) << '"' << line << '"';
    }
}

TEST(ObjVertexScan, LinesParseAsSscanfParsesThem) {
    for (const char *line : {"v 1 2 3", "vn 0 0 1", "vt 0.5 0.5", "v", "v ", "v1 2 3", "v 1,2;3",
                             "vv-1e+ 2 3", "v 1e5e5 2 3", "v nan inf -infinity", "f 1 2 3", ""})
        expectObjLineLikeSscanf(line);
    std::mt19937 rng(12);
    // An ASSERT inside the helper only leaves the helper, so the loop asks for the failure itself.
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i)
        expectObjLineLikeSscanf((i % 2 ? "v" : "") + randomScanText(rng, 10));
}
