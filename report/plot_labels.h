// report/plot_labels.h: labels beside the markers of a plot, each where it
// covers no other label or marker, as near its marker as room allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace report {

struct LabelBox {
    double x0, y0, x1, y1; // left, top, right, bottom
    bool overlaps(const LabelBox &o) const {
        return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
};

// The boxes taken so far in one plot area; a label goes only where it
// overlaps none of them and lies wholly inside `area`.
// Lines (the pairs of a network plot) are avoided where a free place beside
// the marker misses them all.
struct LabelSegment {
    double x0, y0, x1, y1;
};
// Where the boxes and lines of a space lie: a grid of cells over its area,
// each cell listing the boxes and lines that may reach into it, so that a
// test looks at what lies near the label, not at every marker and pair of a
// plot of thousands. Kept by the space itself, from the entries added since.
struct LabelGrid {
    LabelBox area{};
    bool built = false;
    double cell = 0;
    int64_t columns = 0, rows = 0;
    std::vector<std::vector<uint32_t>> boxes, lines;        // by cell, row by row
    std::vector<uint32_t> boxesEverywhere, linesEverywhere; // not finite: tested always
    size_t boxesIndexed = 0, linesIndexed = 0;
};
// `taken` and `lines` only grow (push_back) while a space is in use: the
// grid takes in what was added since the last test.
struct LabelSpace {
    std::vector<LabelBox> taken;
    std::vector<LabelSegment> lines;
    LabelBox area;
    mutable LabelGrid grid;
    bool isFree(const LabelBox &b) const;
    bool missesLines(const LabelBox &b) const;
};

struct LabelPlace {
    bool placed = false;
    double left = 0, top = 0; // the label's top left corner
    bool moved = false;       // set apart from its marker: draw a leader line to it
};

// The nearest free place for a label `width` × `height` about the point
// (x, y): first the eight places beside it at `gap` (right, then above and
// below, then left), the first that crosses no line of `space.lines`, else
// the first free one; then rings ever farther out, each tried all round,
// until the label's nearest edge would lie farther than `reach` from the
// point. A label placed is added to `space.taken`. A label placed on a ring
// beyond the first is `moved`.
LabelPlace placeLabel(LabelSpace &space, double x, double y, double gap, double width,
                      double height, double reach);

// The point of `box` nearest (x, y): where a leader line from (x, y) ends.
void nearestOnBox(const LabelBox &box, double x, double y, double &nx, double &ny);

} // namespace report
