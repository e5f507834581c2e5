#include "report/plot_labels.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {
bool crosses(const LabelSegment &l, const LabelBox &b);

constexpr double kGridCell = 4; // pixels
// A line that would be filed in more cells than this (a long one) is tested
// by every label instead, as all lines once were: the grid stays the size of
// the markers and short lines, however many long lines a plot has.
constexpr int64_t kMostCellsOfLine = 256;
constexpr int64_t kMostCells = int64_t(1) << 22;

bool finiteBox(double x0, double y0, double x1, double y1) {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

// The cells the span [a0, a1] (in either order) reaches, widened by `pad`
// pixels on each side, clamped to the grid's `count`.
void cellSpan(double a0, double a1, double pad, double origin, int64_t count, int64_t &from,
              int64_t &to) {
    const double lo = std::floor((std::min(a0, a1) - pad - origin) / kGridCell);
    const double hi = std::floor((std::max(a0, a1) + pad - origin) / kGridCell);
    from = lo < 0 ? 0 : lo >= static_cast<double>(count) ? count : static_cast<int64_t>(lo);
    to = hi < 0 ? -1 : hi >= static_cast<double>(count) ? count - 1 : static_cast<int64_t>(hi);
}

// Lays the grid over the space's area afresh when the area changed or an
// entry list was replaced by a shorter one; then files the entries added
// since. False when the area gives no grid: every test then looks at all.
bool syncGrid(const LabelSpace &space) {
    LabelGrid &g = space.grid;
    const LabelBox &a = space.area;
    const bool sameArea =
        g.built && g.area.x0 == a.x0 && g.area.y0 == a.y0 && g.area.x1 == a.x1 && g.area.y1 == a.y1;
    if (!sameArea || g.boxesIndexed > space.taken.size() || g.linesIndexed > space.lines.size()) {
        g = LabelGrid{};
        g.area = a;
        g.built = true;
        const double columns = std::ceil((a.x1 - a.x0) / kGridCell) + 1;
        const double rows = std::ceil((a.y1 - a.y0) / kGridCell) + 1;
        if (!(finiteBox(a.x0, a.y0, a.x1, a.y1) && columns >= 1 && rows >= 1 &&
              columns * rows <= static_cast<double>(kMostCells)))
            return false;
        g.columns = static_cast<int64_t>(columns);
        g.rows = static_cast<int64_t>(rows);
        g.cell = kGridCell;
        g.boxes.resize(static_cast<size_t>(g.columns * g.rows));
        g.lines.resize(g.boxes.size());
    }
    if (g.cell == 0)
        return false;
    // A box overlaps only boxes its own cells reach; a line is filed a
    // little wider, for the rounding of the crossing test.
    const auto file = [&](double x0, double y0, double x1, double y1, uint32_t entry, double pad,
                          std::vector<std::vector<uint32_t>> &cells,
                          std::vector<uint32_t> &everywhere) {
        if (!finiteBox(x0, y0, x1, y1)) {
            everywhere.push_back(entry);
            return;
        }
        const double widen = pad * (1 + std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1),
                                                  std::fabs(y1), std::fabs(a.x0), std::fabs(a.y0),
                                                  std::fabs(a.x1), std::fabs(a.y1)}));
        int64_t c0, c1, r0, r1;
        cellSpan(x0, x1, widen, a.x0, g.columns, c0, c1);
        cellSpan(y0, y1, widen, a.y0, g.rows, r0, r1);
        if (&cells == &g.lines && (c1 - c0 + 1) * (r1 - r0 + 1) > kMostCellsOfLine) {
            everywhere.push_back(entry);
            return;
        }
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = c0; c <= c1; ++c)
                cells[static_cast<size_t>(r * g.columns + c)].push_back(entry);
    };
    for (; g.boxesIndexed < space.taken.size(); ++g.boxesIndexed) {
        const LabelBox &b = space.taken[g.boxesIndexed];
        file(b.x0, b.y0, b.x1, b.y1, static_cast<uint32_t>(g.boxesIndexed), 0, g.boxes,
             g.boxesEverywhere);
    }
    for (; g.linesIndexed < space.lines.size(); ++g.linesIndexed) {
        const LabelSegment &l = space.lines[g.linesIndexed];
        file(l.x0, l.y0, l.x1, l.y1, static_cast<uint32_t>(g.linesIndexed), 1e-6, g.lines,
             g.linesEverywhere);
    }
    return true;
}

// Whether test(entry) holds for any entry filed in a cell that `b` reaches or
// filed everywhere; nullopt-like false in `answered` when `b` lies outside
// the grid (the caller then looks at every entry).
template <class Test>
bool anyNear(const LabelGrid &g, const std::vector<std::vector<uint32_t>> &cells,
             const std::vector<uint32_t> &everywhere, const LabelBox &b, bool &answered,
             Test &&test) {
    answered = false;
    if (!finiteBox(b.x0, b.y0, b.x1, b.y1) || b.x0 < g.area.x0 || b.y0 < g.area.y0 ||
        b.x1 > g.area.x1 || b.y1 > g.area.y1)
        return false;
    answered = true;
    for (uint32_t e : everywhere)
        if (test(e))
            return true;
    int64_t c0, c1, r0, r1;
    cellSpan(b.x0, b.x1, 0, g.area.x0, g.columns, c0, c1);
    cellSpan(b.y0, b.y1, 0, g.area.y0, g.rows, r0, r1);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            for (uint32_t e : cells[static_cast<size_t>(r * g.columns + c)])
                if (test(e))
                    return true;
    return false;
}

} // namespace

bool LabelSpace::missesLines(const LabelBox &b) const {
    if (syncGrid(*this)) {
        bool answered = false;
        const bool crossed = anyNear(grid, grid.lines, grid.linesEverywhere, b, answered,
                                     [&](uint32_t e) { return crosses(lines[e], b); });
        if (answered)
            return !crossed;
    }
    for (const LabelSegment &l : lines)
        if (crosses(l, b))
            return false;
    return true;
}

bool LabelSpace::isFree(const LabelBox &b) const {
    if (b.x0 < area.x0 || b.y0 < area.y0 || b.x1 > area.x1 || b.y1 > area.y1)
        return false;
    if (syncGrid(*this)) {
        bool answered = false;
        const bool overlapped = anyNear(grid, grid.boxes, grid.boxesEverywhere, b, answered,
                                        [&](uint32_t e) { return taken[e].overlaps(b); });
        if (answered)
            return !overlapped;
    }
    for (const LabelBox &t : taken)
        if (t.overlaps(b))
            return false;
    return true;
}

namespace {

// Whether the segment crosses the box: the segment clipped to the box's
// slab in x and then in y keeps a piece.
bool crosses(const LabelSegment &l, const LabelBox &b) {
    double t0 = 0, t1 = 1;
    const double d[2] = {l.x1 - l.x0, l.y1 - l.y0};
    const double p0[2] = {l.x0, l.y0};
    const double lo[2] = {b.x0, b.y0}, hi[2] = {b.x1, b.y1};
    for (int k = 0; k < 2; ++k) {
        // A segment with no extent on this axis has no entry or exit to divide out, so its fixed
        // coordinate alone decides.
        if (d[k] == 0) {
            if (p0[k] < lo[k] || p0[k] > hi[k])
                return false;
            continue;
        }
        double a = (lo[k] - p0[k]) / d[k], c = (hi[k] - p0[k]) / d[k];
        if (a > c)
            std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        // Equality passes, so a segment that only touches the box counts as crossing, while boxes
        // sharing an edge do not overlap.
        if (t0 > t1)
            return false;
    }
    return true;
}

// Tests and records in one step; on failure both the space and the place stay as they were.
bool take(LabelSpace &space, const LabelBox &b, bool moved, LabelPlace &place) {
    if (!space.isFree(b))
        return false;
    space.taken.push_back(b);
    place = LabelPlace{true, b.x0, b.y0, moved};
    return true;
}

double distanceTo(const LabelBox &b, double x, double y) {
    double nx = 0, ny = 0;
    nearestOnBox(b, x, y, nx, ny);
    return std::hypot(nx - x, ny - y);
}

} // namespace

void nearestOnBox(const LabelBox &box, double x, double y, double &nx, double &ny) {
    nx = std::clamp(x, box.x0, box.x1);
    ny = std::clamp(y, box.y0, box.y1);
}

LabelPlace placeLabel(LabelSpace &space, double x, double y, double gap, double width,
                      double height, double reach) {
    LabelPlace place;
    const double w = width, h = height;
    const double beside[8][2] = {
        {gap, -h / 2},      {gap, -h - gap / 2}, {gap, gap / 2},           {-w - gap, -h / 2},
        {-w / 2, -h - gap}, {-w / 2, gap},       {-w - gap, -h - gap / 2}, {-w - gap, gap / 2}};
    for (const bool avoidLines : {true, false})
        for (const auto &o : beside) {
            const LabelBox b{x + o[0], y + o[1], x + o[0] + w, y + o[1] + h};
            // free first: in a crowded plot few places are, and a free place
            // is the one that is tested against the lines
            if (space.isFree(b) && (!avoidLines || space.missesLines(b)) &&
                take(space, b, false, place))
                return place;
        }
    // Rings a line of text apart, 24 directions each; on each ring the free
    // place nearest the point wins.
    const double step = std::max(h * 0.75, 4.0);
    for (double d = gap + step; d <= reach; d += step) {
        LabelBox best{};
        double bestDistance = -1;
        for (int k = 0; k < 24; ++k) {
            const double a = k * (2 * M_PI / 24), c = std::cos(a), s = std::sin(a);
            // The box's centre so that its edge, not its centre, lies at d.
            const double cx = x + c * (d + w / 2), cy = y + s * (d + h / 2);
            const LabelBox b{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
            const double e = distanceTo(b, x, y);
            if (e <= reach && space.isFree(b) && (bestDistance < 0 || e < bestDistance)) {
                best = b;
                bestDistance = e;
            }
        }
        if (bestDistance >= 0 && take(space, best, true, place))
            return place;
    }
    return place;
}

} // namespace report
