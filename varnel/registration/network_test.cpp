/*
 * Turns paired scan observations into consistency figures. The chi-square quantile comes from
 * bisection over a regularised incomplete gamma function. Loops come from a breadth-first spanning
 * forest: each pair outside it closes one loop, found by a second breadth-first search, and the
 * walk round that loop is composed pose by pose to give a misclosure with standard deviations. No
 * state outlives a call, and scan indices refer to positions in `PIDs` throughout.
 */
#include "varnel/registration/network_test.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace varnel {

// An index out of range gives an empty string, never null, so the result can be printed as it is.
const char *pairTermName(int term, bool horizontal) {
    static const char *const kFixed[] = {"yaw of the first scan", "yaw of the second scan",
                                         "height"};
    static const char *const kRelative[] = {"relative yaw", "height", "x", "y"};
    if (horizontal)
        return term >= 0 && term < 4 ? kRelative[term] : "";
    return term >= 0 && term < 3 ? kFixed[term] : "";
}

namespace {

// The regularised lower incomplete gamma function P(a, x): its series below
// a + 1, the continued fraction of its complement above.
double lowerGamma(double a, double x) {
    // Written as a negation so that a NaN ends here too; past this point the logarithm of x is
    // defined.
    if (!(x > 0))
        return 0;
    // The factor both expansions share, formed from logarithms because x^a and gamma(a) can each
    // overflow for a large a while their quotient does not.
    const double front = std::exp(-x + a * std::log(x) - std::lgamma(a));
    if (x < a + 1) {
        double ap = a, term = 1 / a, sum = term;
        for (int n = 0; n < 10000; ++n) {
            ap += 1;
            term *= x / ap;
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16)
                break;
        }
        return sum * front;
    }
    // Keeps the recurrences for c and d from dividing by zero: either one is replaced by this
    // value when it comes too close to 0.
    const double tiny = 1e-300;
    double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < 1e-16)
            break;
    }
    return 1 - front * h;
}

} // namespace

// Bisects for the value whose probability P(dof / 2, value / 2) is p. With p = 0.99 and dof = 2,
// `high` doubles from 2 through 4 and 8 to 16, where the probability first exceeds 0.99, and the
// bisection closes in on about 9.21.
double chiSquareQuantile(double p, double dof) {
    const double a = dof / 2;
    double low = 0, high = std::max(1.0, dof);
    while (lowerGamma(a, high / 2) < p && high < 1e300)
        high *= 2;
    // The width is judged relative to `high`, since an absolute bound could lie below the spacing
    // of doubles for a large quantile; the count ends the loop in any case.
    for (int i = 0; i < 200 && high - low > 1e-14 * high; ++i) {
        const double mid = 0.5 * (low + high);
        if (lowerGamma(a, mid / 2) < p)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

namespace {

// One step of a loop: edge `edge` walked from its s to its t (forward) or back.
struct LoopStep {
    uint32_t edge;
    bool forward;
};

// The pose of the step's far scan seen from its near one.
void stepPose(const LoopEdge &e, bool forward, const double value[4], double out[4]) {
    if (forward) {
        std::copy(value, value + 4, out);
        return;
    }
    // The inverse pose: s seen from t.
    const double c = std::cos(value[0]), sn = std::sin(value[0]);
    // The shift is turned by the opposite yaw and negated: a yaw of 90 degrees with x = 1, y = 0
    // becomes a yaw of -90 degrees with x = 0, y = 1.
    out[0] = -value[0];
    out[1] = -value[1];
    out[2] = e.terms == 4 ? -(c * value[2] + sn * value[3]) : 0;
    out[3] = e.terms == 4 ? -(-sn * value[2] + c * value[3]) : 0;
}

// What the loop's poses leave when composed round it, in the first scan's
// frame; `values` holds four per step.
void compose(const std::vector<LoopEdge> &edges, const std::vector<LoopStep> &steps,
             const std::vector<double> &values, double out[4]) {
    double phi = 0, z = 0, x = 0, y = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        double p[4];
        stepPose(edges[steps[i].edge], steps[i].forward, &values[4 * i], p);
        // The step's shift is given in its near scan's frame, so it is turned by the yaw gathered
        // before this step; adding p[0] first would turn it too far.
        const double c = std::cos(phi), sn = std::sin(phi);
        x += c * p[2] - sn * p[3];
        y += sn * p[2] + c * p[3];
        z += p[1];
        phi += p[0];
    }
    out[0] = phi;
    out[1] = z;
    out[2] = x;
    out[3] = y;
}

// The steps must be a non-empty closed chain that starts at scan `first`. The first step's `terms`
// decides for the whole loop whether x and y are reported.
LoopMisclosure misclosureOf(const std::vector<LoopEdge> &edges, const std::vector<LoopStep> &steps,
                            const std::vector<int32_t> &PIDs, uint32_t first) {
    LoopMisclosure m;
    m.horizontal = edges[steps[0].edge].terms == 4;
    uint32_t at = first;
    std::vector<double> values(4 * steps.size(), 0.0);
    for (size_t i = 0; i < steps.size(); ++i) {
        const LoopEdge &e = edges[steps[i].edge];
        // Noted before moving on, so the list holds each step's near scan and the first scan is
        // not repeated at the end.
        m.PIDs.push_back(PIDs[at]);
        at = steps[i].forward ? e.t : e.s;
        std::copy(e.value, e.value + 4, &values[4 * i]);
    }
    double closure[4];
    compose(edges, steps, values, closure);
    // The covariance through the derivatives of the composition, by central
    // differences.
    double variance[4] = {};
    for (size_t i = 0; i < steps.size(); ++i) {
        const LoopEdge &e = edges[steps[i].edge];
        double J[4][4] = {};
        for (int k = 0; k < e.terms; ++k) {
            // The increment grows with the value but not below 1e-6: a value of 250 is shifted by
            // 0.00025, one of 0.01 by 0.000001.
            const double h = 1e-6 * std::max(1.0, std::fabs(values[4 * i + k]));
            std::vector<double> plus = values, minus = values;
            plus[4 * i + k] += h;
            minus[4 * i + k] -= h;
            double fp[4], fm[4];
            compose(edges, steps, plus, fp);
            compose(edges, steps, minus, fm);
            for (int r = 0; r < 4; ++r)
                J[r][k] = (fp[r] - fm[r]) / (2 * h);
        }
        // Adds the diagonal of J C J^T for this edge. Summing over the steps treats different
        // pairs as uncorrelated, while the terms within one pair keep their covariances.
        for (int r = 0; r < 4; ++r)
            for (int a = 0; a < e.terms; ++a)
                for (int b = 0; b < e.terms; ++b)
                    variance[r] += J[r][a] * e.covariance[a][b] * J[r][b];
    }
    m.yaw = closure[0];
    m.sdYaw = std::sqrt(std::max(variance[0], 0.0));
    m.z = closure[1];
    m.sdZ = std::sqrt(std::max(variance[1], 0.0));
    if (m.horizontal) {
        m.x = closure[2];
        m.sdX = std::sqrt(std::max(variance[2], 0.0));
        m.y = closure[3];
        m.sdY = std::sqrt(std::max(variance[3], 0.0));
    }
    return m;
}

} // namespace

// Both scan indices of every edge must be below the size of `PIDs`. A connected group of 4 scans
// with 5 pairs has 3 pairs in its tree and so yields 2 loops.
std::vector<LoopMisclosure> loopMisclosures(const std::vector<LoopEdge> &edges,
                                            const std::vector<int32_t> &PIDs) {
    const uint32_t n = static_cast<uint32_t>(PIDs.size());
    std::vector<std::vector<uint32_t>> around(n);
    for (uint32_t e = 0; e < edges.size(); ++e) {
        around[edges[e].s].push_back(e);
        around[edges[e].t].push_back(e);
    }
    // The spanning forest, breadth first.
    std::vector<bool> inTree(edges.size(), false), reached(n, false);
    for (uint32_t root = 0; root < n; ++root) {
        if (reached[root] || around[root].empty())
            continue;
        reached[root] = true;
        std::deque<uint32_t> queue{root};
        while (!queue.empty()) {
            const uint32_t v = queue.front();
            queue.pop_front();
            for (uint32_t e : around[v]) {
                const uint32_t w = edges[e].s == v ? edges[e].t : edges[e].s;
                if (reached[w])
                    continue;
                reached[w] = true;
                inTree[e] = true;
                queue.push_back(w);
            }
        }
    }
    std::vector<LoopMisclosure> out;
    std::vector<int64_t> via(n, -1); // the edge a scan was reached by, -1: not yet
    std::vector<uint32_t> seen;
    for (uint32_t closing = 0; closing < edges.size(); ++closing) {
        if (inTree[closing])
            continue;
        // The shortest way from t back to s without the closing pair.
        const uint32_t s = edges[closing].s, t = edges[closing].t;
        // Only the scans the previous search touched are reset, which spares clearing the whole
        // table for every closing pair.
        for (uint32_t v : seen)
            via[v] = -1;
        seen.assign(1, t);
        via[t] = closing; // marks the start
        std::deque<uint32_t> queue{t};
        bool found = false;
        while (!queue.empty() && !found) {
            const uint32_t v = queue.front();
            queue.pop_front();
            for (uint32_t e : around[v]) {
                // Without this the search would return straight over the closing pair itself. A
                // second pair between the same two scans is still allowed and gives a loop of two
                // steps.
                if (e == closing)
                    continue;
                const uint32_t w = edges[e].s == v ? edges[e].t : edges[e].s;
                if (via[w] >= 0)
                    continue;
                via[w] = e;
                seen.push_back(w);
                // Breadth first, the first arrival at s has used the fewest pairs, so the search
                // can stop here.
                if (w == s) {
                    found = true;
                    break;
                }
                queue.push_back(w);
            }
        }
        if (!found)
            continue;
        // s -> t by the closing pair, then back from t to s along the way found.
        std::vector<LoopStep> back;
        for (uint32_t v = s; v != t;) {
            const uint32_t e = static_cast<uint32_t>(via[v]);
            const uint32_t from = edges[e].s == v ? edges[e].t : edges[e].s;
            // The walk will go from `from` to v, so the step is forward when `from` is the edge's
            // s.
            back.push_back(LoopStep{e, edges[e].s == from});
            v = from;
        }
        std::vector<LoopStep> steps{LoopStep{closing, true}};
        // The way was gathered from s's end, hence the reversal. With pairs 0-1, 1-2 and 0-2 in
        // that order, 1-2 closes the loop: `back` holds 0-1 forward, then 0-2 backward, and the
        // steps run 1 to 2, 2 to 0, 0 to 1.
        steps.insert(steps.end(), back.rbegin(), back.rend());
        out.push_back(misclosureOf(edges, steps, PIDs, s));
    }
    return out;
}

} // namespace varnel
