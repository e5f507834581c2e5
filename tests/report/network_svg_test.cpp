// The network plot's colours: the scans' markers (their height corrections)
// on a scale of their own, never mistaken for a pair line's RMS class; and a
// crowded survey's labels joined to their markers by leader lines.
#include "report/network_svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace report;

namespace {

struct Colour {
    int r, g, b;
};
Colour parsed(const std::string &hex) {
    return Colour{std::stoi(hex.substr(1, 2), nullptr, 16),
                  std::stoi(hex.substr(3, 2), nullptr, 16),
                  std::stoi(hex.substr(5, 2), nullptr, 16)};
}
double distance(const Colour &a, const Colour &b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                     (a.b - b.b) * (a.b - b.b));
}

// Scans on a ring, one for every class of height correction, and one kept.
SurveyModel ringOfScans(int count, double radius) {
    SurveyModel model;
    const double corrections[] = {-0.05, -0.01, 0.0, 0.01, 0.05};
    for (int i = 0; i < count; ++i) {
        ScanEntry s;
        s.PID = i + 1;
        const double a = 2 * M_PI * i / count;
        s.before.x = radius * std::cos(a);
        s.before.y = radius * std::sin(a);
        s.after = s.before;
        s.adjusted = i % 6 != 5;
        s.heightCorrection = corrections[i % 5];
        s.yawCorrection = 0.01 * i;
        model.scans.push_back(s);
    }
    return model;
}

// Scans along a line 3 m apart, each joined to the next by a pair that was
// skipped (labelled as such on the plot).
SurveyModel lineOfScans(int count) {
    SurveyModel model;
    for (int i = 0; i < count; ++i) {
        ScanEntry s;
        s.PID = i + 1;
        s.before.x = 3.0 * i;
        s.after = s.before;
        model.scans.push_back(s);
        if (i > 0) {
            PairEntry p;
            p.a = static_cast<size_t>(i - 1);
            p.b = static_cast<size_t>(i);
            p.spacing = 3;
            p.fate = PairFate::Skipped;
            model.pairs.push_back(p);
        }
    }
    return model;
}

// The PIDs of the scans' labels drawn, and how many pair labels.
std::vector<int> scanLabels(const std::string &svg, size_t &pairLabels) {
    std::vector<int> pids;
    const std::string bold = "font-weight=\"bold\">";
    for (size_t at = svg.find(bold); at != std::string::npos; at = svg.find(bold, at + 1))
        if (isdigit(static_cast<unsigned char>(svg[at + bold.size()])))
            pids.push_back(std::stoi(svg.substr(at + bold.size(), 12)));
    pairLabels = 0;
    for (size_t at = svg.find(">skipped</text>"); at != std::string::npos;
         at = svg.find(">skipped</text>", at + 1))
        ++pairLabels;
    return pids;
}

} // namespace

TEST(NetworkColours, MarkersStandApartFromEveryLineColour) {
    const NetworkPlot plot = drawNetwork(ringOfScans(12, 20));
    std::set<std::string> fills;
    const std::regex marker("<circle class=\"scan\"[^>]*fill=\"(#[0-9a-f]{6})\"");
    for (auto m = std::sregex_iterator(plot.svg.begin(), plot.svg.end(), marker);
         m != std::sregex_iterator(); ++m)
        fills.insert((*m)[1]);
    EXPECT_GE(fills.size(), 6u) << "five classes and 'kept', white as placed";
    std::vector<std::string> lines;
    for (const RmsClass &c : kRmsClasses)
        lines.push_back(c.colour);
    lines.push_back(kNoRmsColour);
    for (const std::string &fill : fills)
        for (const std::string &line : lines)
            EXPECT_GE(distance(parsed(fill), parsed(line)), 60) << fill << " and " << line;
}

TEST(NetworkLabels, ACrowdedSurveyJoinsMovedLabelsToTheirMarkers) {
    // Forty scans within 12 m: most labels cannot sit beside their markers.
    const NetworkPlot plot = drawNetwork(ringOfScans(40, 6));
    const std::regex leader("<line class=\"leader\" x1=\"([-0-9.]+)\" y1=\"([-0-9.]+)\"");
    size_t leaders = 0;
    for (auto m = std::sregex_iterator(plot.svg.begin(), plot.svg.end(), leader);
         m != std::sregex_iterator(); ++m)
        ++leaders;
    EXPECT_GT(leaders, 0u);
    const std::regex label("text-anchor=\"(start|middle|end)\" font-weight=\"bold\">([0-9]+)<");
    size_t named = 0;
    for (auto m = std::sregex_iterator(plot.svg.begin(), plot.svg.end(), label);
         m != std::sregex_iterator(); ++m)
        ++named;
    EXPECT_EQ(named + static_cast<size_t>(plot.labelsLeftOut), 80u)
        << "every scan in both panels is labelled or counted as left out";
}

// Six thousand scans on a line a few hundred pixels long: hundreds share
// each pixel. The labels tried are spread over the whole line (not the
// first scans' only), and every label of both panels is drawn or counted
// as left out.
TEST(NetworkLabels, ACrowdedLineIsLabelledAlongItsLength) {
    constexpr int kScans = 6000;
    const NetworkPlot plot = drawNetwork(lineOfScans(kScans));
    size_t pairLabels = 0;
    const std::vector<int> pids = scanLabels(plot.svg, pairLabels);
    EXPECT_EQ(pids.size() + pairLabels + static_cast<size_t>(plot.labelsLeftOut),
              2u * (kScans + kScans - 1));
    ASSERT_GE(pids.size(), 20u) << "a crowded line keeps some labels";
    EXPECT_LT(*std::min_element(pids.begin(), pids.end()), kScans / 10);
    // the last fifth of the line lies under the north arrow's corner
    EXPECT_GT(*std::max_element(pids.begin(), pids.end()), kScans * 3 / 4);
}

// The plot written to a file as it is drawn is the plot drawn whole, for a
// small survey and one of megabytes written in pieces.
TEST(NetworkPlotFile, WrittenAsDrawnHoldsTheBytesOfThePlotDrawnWhole) {
    for (const SurveyModel &model : {ringOfScans(12, 30), lineOfScans(6000)}) {
        const NetworkPlot whole = drawNetwork(model);
        FILE *out = tmpfile();
        ASSERT_NE(out, nullptr);
        NetworkPlot written;
        ASSERT_TRUE(drawNetwork(model, out, written));
        EXPECT_TRUE(written.svg.empty());
        EXPECT_EQ(written.labelsLeftOut, whole.labelsLeftOut);
        std::string bytes(static_cast<size_t>(ftell(out)), '\0');
        rewind(out);
        ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), out), bytes.size());
        fclose(out);
        EXPECT_GT(whole.svg.size(), 1000u);
        EXPECT_TRUE(bytes == whole.svg)
            << bytes.size() << " bytes written, " << whole.svg.size() << " drawn";
    }
}
