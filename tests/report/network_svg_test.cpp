// The network plot's colours: the scans' markers (their height corrections)
// on a scale of their own, never mistaken for a pair line's RMS class; and a
// crowded survey's labels joined to their markers by leader lines.
#include "report/network_svg.h"

#include <cmath>
#include <regex>
#include <set>
#include <string>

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
