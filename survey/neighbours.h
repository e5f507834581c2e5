// survey/neighbours.h: the pairs of points of the plane within a distance of
// each other, through a grid of cells instead of a walk over every pair, so
// that the cost grows with the points and the pairs found. Shared by varnel's
// pair driver and survey_report, each with its own spacing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace survey {

// Two points i < k and their spacing.
struct NeighbourPair {
    uint32_t i, k;
    double spacing;
};

namespace detail {

// A point's cell: the cells are a little wider than the reach, so that two
// points within reach lie in the same or in neighbouring cells whatever the
// rounding of the spacing and of the cell numbers; wider still where the
// points lie so far out that the cell numbers would lose that margin.
struct Cell {
    int64_t x, y;
    uint32_t point;
};
inline bool cellBefore(const Cell &a, const Cell &b) {
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.point < b.point;
}
constexpr double kCellMargin = 1.001;
constexpr double kCellNumbers = 1073741824.0; // 2^30

} // namespace detail

// Every pair i < k of the `n` points (x(s), y(s)) whose spacing(i, k) lies in
// [minDist, maxDist] (both ends included; a NaN bound takes no pair), in
// pair order: i ascending, then k ascending. spacing(i, k) must be the
// horizontal distance, rounded as the caller always rounded it, and NaN or
// infinite where a coordinate is not finite. The same pairs as a walk over
// every pair would give, in time about n log n plus the pairs in
// neighbouring cells of the reach's width. An infinite reach falls back to
// that walk: every pair is then within it.
template <class X, class Y, class Spacing>
std::vector<NeighbourPair> pairsWithin(uint32_t n, X &&x, Y &&y, Spacing &&spacing, double minDist,
                                       double maxDist) {
    std::vector<NeighbourPair> pairs;
    const auto keep = [&](uint32_t i, uint32_t k) {
        const double d = spacing(i, k);
        if (d >= minDist && d <= maxDist)
            pairs.push_back(NeighbourPair{i, k, d});
    };
    if (!(maxDist >= 0) || !(minDist <= maxDist))
        return pairs; // no spacing (never negative) can lie in the window
    const auto finite = [&](uint32_t s) { return std::isfinite(x(s)) && std::isfinite(y(s)); };
    double farthest = 0;
    for (uint32_t s = 0; s < n; ++s)
        if (finite(s))
            farthest = std::max({farthest, std::fabs(x(s)), std::fabs(y(s))});
    const double width = std::max(maxDist * detail::kCellMargin, farthest / detail::kCellNumbers);
    if (!std::isfinite(width)) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = i + 1; k < n; ++k)
                keep(i, k);
        return pairs;
    }
    std::vector<detail::Cell> cells;
    cells.reserve(n);
    for (uint32_t s = 0; s < n; ++s) {
        // a NaN or infinite position is within no finite reach of any point
        if (!finite(s))
            continue;
        const double qx = width > 0 ? std::floor(x(s) / width) : 0;
        const double qy = width > 0 ? std::floor(y(s) / width) : 0;
        cells.push_back(detail::Cell{static_cast<int64_t>(qx), static_cast<int64_t>(qy), s});
    }
    std::vector<detail::Cell> sorted = cells;
    std::sort(sorted.begin(), sorted.end(), detail::cellBefore);
    // `cells` is in point order: each point gathers its partners k > i from
    // the 3 x 3 cells around its own, then sorts them by k.
    std::vector<uint32_t> partners;
    for (const detail::Cell &c : cells) {
        partners.clear();
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const detail::Cell from{c.x + dx, c.y + dy, c.point + 1};
                auto it = std::lower_bound(sorted.begin(), sorted.end(), from, detail::cellBefore);
                for (; it != sorted.end() && it->x == from.x && it->y == from.y; ++it)
                    partners.push_back(it->point);
            }
        std::sort(partners.begin(), partners.end());
        for (uint32_t k : partners)
            keep(c.point, k);
    }
    return pairs;
}

} // namespace survey
