// Labels of the network plot: beside their markers where there is room,
// else on the nearest free place within reach (with a leader line), never
// over another label or marker.
#include "report/plot_labels.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

using namespace report;

namespace {

// Measures to the nearest point of the box and not to its centre, so a wide label counts as near
// when its edge is.
double distanceToBox(const LabelBox &b, double x, double y) {
    double nx = 0, ny = 0;
    nearestOnBox(b, x, y, nx, ny);
    return std::hypot(nx - x, ny - y);
}

} // namespace

TEST(PlotLabels, ACrowdedPlotKeepsLabelsNearTheirMarkersAndApart) {
    // The fixed seed repeats the same markers on each run. The ranges stay 20 px inside the area,
    // so each marker's box of 4 px either way lies wholly within it.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> across(20, 280), down(20, 180);
    // Fifty labels of 36 by 13 px need 23400 of the 60000 square pixels: crowded, yet with room
    // for most.
    constexpr double kRadius = 4, kGap = 7, kReach = 70, kWidth = 36, kHeight = 13;
    struct Marker {
        double x, y;
    };
    std::vector<Marker> markers;
    LabelSpace space;
    space.area = LabelBox{0, 0, 300, 200};
    for (int i = 0; i < 50; ++i) {
        markers.push_back(Marker{across(random), down(random)});
        space.taken.push_back(LabelBox{markers.back().x - kRadius, markers.back().y - kRadius,
                                       markers.back().x + kRadius, markers.back().y + kRadius});
    }
    // Copied before the loop because placeLabel adds the labels it places to space.taken. Markers
    // and labels can then be checked apart.
    const std::vector<LabelBox> markerBoxes = space.taken;
    std::vector<LabelBox> labels;
    int moved = 0;
    for (const Marker &m : markers) {
        const LabelPlace p = placeLabel(space, m.x, m.y, kGap, kWidth, kHeight, kReach);
        if (!p.placed)
            continue;
        const LabelBox box{p.left, p.top, p.left + kWidth, p.top + kHeight};
        const double d = distanceToBox(box, m.x, m.y);
        EXPECT_LE(d, kReach) << "a label " << d << " px from its marker";
        // A label that was not moved may be at most the gap away across and half the gap down:
        // hypot(7, 3.5) is about 7.83 px. The 1e-9 allows for rounding.
        if (!p.moved) {
            EXPECT_LE(d, std::hypot(kGap, kGap / 2) + 1e-9) << "a label beside its marker";
        }
        moved += p.moved;
        EXPECT_TRUE(box.x0 >= 0 && box.y0 >= 0 && box.x1 <= 300 && box.y1 <= 200);
        for (const LabelBox &other : labels)
            EXPECT_FALSE(box.overlaps(other)) << "labels overlap";
        for (const LabelBox &marker : markerBoxes)
            EXPECT_FALSE(box.overlaps(marker)) << "a label covers a marker";
        labels.push_back(box);
    }
    EXPECT_GT(moved, 0) << "the fixture is crowded enough to move some";
    EXPECT_GE(labels.size(), 45u) << "most labels find a place: " << labels.size();
}

TEST(PlotLabels, BesideWhenFreeAwayWithinReachWhenNotAndOutBeyondIt) {
    struct Case {
        const char *what;
        std::vector<LabelBox> taken; // besides the marker at (100, 100)
        // A label that finds no place must not be reported as moved either, as the last row shows.
        bool placed, moved;
    } cases[] = {
        {"room on the right", {}, true, false},
        // Everything within 30 px taken: only a ring beyond is free.
        {"crowded about the marker", {LabelBox{50, 50, 150, 150}}, true, true},
        // Everything within 90 px taken: nothing within reach.
        {"no room within reach", {LabelBox{0, 0, 200, 200}}, false, false},
    };
    // With a reach of 70 px, the box from 50 to 150 leaves free places from 50 px away, which will
    // do. The box from 0 to 200 leaves none nearer than 100 px.
    for (const Case &c : cases) {
        LabelSpace space;
        // Far larger than the reach needs, so only the taken boxes and the reach decide, not the
        // edge of the area.
        space.area = LabelBox{-200, -200, 400, 400};
        space.taken = c.taken;
        const size_t before = space.taken.size();
        const LabelPlace p = placeLabel(space, 100, 100, 6, 30, 12, 70);
        EXPECT_EQ(p.placed, c.placed) << c.what;
        EXPECT_EQ(p.moved, c.moved) << c.what;
        // Later labels keep clear of this one only if its box was added, and a label left out must
        // add nothing.
        EXPECT_EQ(space.taken.size(), before + (c.placed ? 1 : 0)) << c.what;
        if (p.placed) {
            const LabelBox box{p.left, p.top, p.left + 30, p.top + 12};
            EXPECT_LE(distanceToBox(box, 100, 100), 70) << c.what;
        }
    }
}

TEST(PlotLabels, APlaceBesideThatMissesTheLinesWinsOverTheFirst) {
    LabelSpace space;
    space.area = LabelBox{0, 0, 400, 400};
    // Between x = 106 and 136 the line falls from about 99.9 to 99.1, straight through a label
    // level with the marker on its right.
    space.lines = {LabelSegment{100, 100, 300, 95}}; // leaves the marker to the right
    const LabelPlace p = placeLabel(space, 100, 100, 6, 30, 12, 70);
    ASSERT_TRUE(p.placed);
    EXPECT_FALSE(p.moved);
    EXPECT_TRUE(space.missesLines(LabelBox{p.left, p.top, p.left + 30, p.top + 12}));
    space.lines.push_back(LabelSegment{0, 0, 400, 400}); // now every place beside crosses one
    // All four added segments pass through the marker at (100, 100), along both diagonals, upright
    // and level. Lines may make a place less welcome but must not leave a label out.
    space.lines.push_back(LabelSegment{0, 200, 200, 0});
    space.lines.push_back(LabelSegment{100, 0, 100, 400});
    space.lines.push_back(LabelSegment{0, 100, 400, 100});
    EXPECT_TRUE(placeLabel(space, 100, 100, 6, 30, 12, 70).placed) << "crossing beats left out";
}

// The space's grid answers as a look at every box and line would, for
// boxes and lines of every size, on cell edges, long lines that are tested
// everywhere, entries added between tests, and places outside the area.
TEST(PlotLabels, TheGridOfTheSpaceAnswersAsEveryBoxAndLineWould) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> where(-20, 420), size(0, 30), snap(0, 1);
    const auto point = [&] {
        const double v = where(random);
        return snap(random) < 0.3 ? std::round(v / 4) * 4 : v; // on a cell edge
    };
    LabelSpace space;
    space.area = LabelBox{0, 0, 400, 300};
    const auto crossesAny = [&](const LabelBox &b) {
        // the crossing test, through a space without a grid of its own
        LabelSpace plain;
        plain.area = LabelBox{NAN, NAN, NAN, NAN}; // no grid can be laid
        plain.lines = space.lines;
        return !plain.missesLines(b);
    };
    for (int round = 0; round < 40; ++round) {
        for (int e = 0; e < 25; ++e) {
            const double x = point(), y = point();
            space.taken.push_back(LabelBox{x, y, x + size(random), y + size(random)});
            const double length = snap(random) < 0.1 ? 400 : 12; // some span the plot
            space.lines.push_back(LabelSegment{point(), point(), x + length * (snap(random) - 0.5),
                                               y + length * (snap(random) - 0.5)});
        }
        for (int q = 0; q < 200; ++q) {
            const double x = point(), y = point();
            const LabelBox b{x, y, x + size(random) + 1, y + size(random) + 1};
            bool free = b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 400 && b.y1 <= 300;
            for (const LabelBox &t : space.taken)
                free = free && !t.overlaps(b);
            ASSERT_EQ(space.isFree(b), free) << round << " " << q;
            ASSERT_EQ(space.missesLines(b), !crossesAny(b)) << round << " " << q;
        }
    }
}
