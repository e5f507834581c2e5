/*
 * Places one label at a time in a plot. The eight places beside the point are tried first, once
 * avoiding lines and once ignoring them, and then rings of growing distance. Each accepted box
 * joins the space's taken list, so earlier calls get the nearer places, and a marker is avoided
 * only if its box is already in that list.
 */
#include "report/plot_labels.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {
bool crosses(const LabelSegment &l, const LabelBox &b);
} // namespace

bool LabelSpace::missesLines(const LabelBox &b) const {
    for (const LabelSegment &l : lines)
        if (crosses(l, b))
            return false;
    return true;
}

bool LabelSpace::isFree(const LabelBox &b) const {
    if (b.x0 < area.x0 || b.y0 < area.y0 || b.x1 > area.x1 || b.y1 > area.y1)
        return false;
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
    // Offsets from the point to the label's top left corner; y grows downwards, so -h - gap puts
    // the label above.
    const double beside[8][2] = {
        {gap, -h / 2},      {gap, -h - gap / 2}, {gap, gap / 2},           {-w - gap, -h / 2},
        {-w / 2, -h - gap}, {-w / 2, gap},       {-w - gap, -h - gap / 2}, {-w - gap, gap / 2}};
    for (const bool avoidLines : {true, false})
        for (const auto &o : beside) {
            const LabelBox b{x + o[0], y + o[1], x + o[0] + w, y + o[1] + h};
            if ((!avoidLines || space.missesLines(b)) && take(space, b, false, place))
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
            // Directions on one ring differ in distance: for a 40 by 12 label at d = 13 it is 13
            // to the right but about 8.1 at 45 degrees. Ties keep the earlier direction, and lines
            // are not tested here.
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
