// varnel/registration/network_test.h: how well the survey adjustment's
// observations fit each other: the global test of the variance factor, the
// pairs that fail their w-test, and the misclosures of the loops the pairs
// close.
#pragma once

#include <cstdint>
#include <vector>

namespace varnel {

// The w-test's critical value: a standardised residual beyond it flags its
// pair (a two-sided test at 0.1 %).
constexpr double kWTestCritical = 3.29;

// The probability of the global test: the variance factor passes below the
// chi-square quantile of this probability over the redundancy.
constexpr double kGlobalTestProbability = 0.99;

// A pair whose standardised residual is beyond kWTestCritical.
struct PairMisfit {
    int32_t PIDs, PIDt; // its scans, the first in table order first
    int term;           // which observation (pairTermName)
    double w;           // that observation's standardised residual
    double residual;    // its residual: radians for a yaw, else a length
    double misfit;      // the residual as a length: a yaw's at the distance of the two scans
};

// One loop of pairs and what its observations leave when it is walked round.
struct LoopMisclosure {
    std::vector<int32_t> PIDs; // the loop's scans in order; the last pair closes to the first
    double yaw = 0, sdYaw = 0; // radians
    double z = 0, sdZ = 0;
    // With ADJUSTXY 1: the horizontal misclosure, in the first scan's frame.
    bool horizontal = false;
    double x = 0, sdX = 0, y = 0, sdY = 0;
};

struct NetworkTest {
    bool horizontal = false;         // ADJUSTXY 1: the pairs observe relative poses
    bool orientationFixed = true;    // false: no horizontal GPS prior and no yaw prior anywhere
    bool made = false;               // false: no redundancy, no test
    double vTPv = 0;                 // the weighted sum of squared residuals
    int32_t redundancy = 0;          // observations (pairs' and priors') less unknowns fixed
    double varianceFactor = 0;       // vTPv / redundancy
    double bound = 0;                // chi2 quantile over the redundancy
    bool passed = true;              // the variance factor is at most the bound
    double largestMisfit = 0;        // the largest residual as a length, of pairs and GPS priors
    std::vector<PairMisfit> flagged; // in table order of their first scan, then their second
    std::vector<LoopMisclosure> loops;
};

// The name of a pair's observation `term`: with ADJUSTXY 0 "yaw of the first
// scan", "yaw of the second scan", "height"; with ADJUSTXY 1 "relative yaw",
// "height", "x", "y" (x and y of the second scan in the first one's frame).
const char *pairTermName(int term, bool horizontal);

// The quantile of the chi-square distribution with `dof` degrees of freedom
// (dof > 0) at probability p (0 < p < 1), to about twelve digits.
double chiSquareQuantile(double p, double dof);

// A pair as the loops see it: the pose of scan t seen from scan s (yaw,
// height and, with `terms` 4, x and y in s's frame) and its covariance.
struct LoopEdge {
    uint32_t s, t; // scan indices, s < t
    int terms;     // 2 or 4
    double value[4];
    double covariance[4][4];
};

// The misclosures of the loops of `edges` over `scans` scans: for every
// pair that a spanning tree of the pairs (breadth first from the first scan
// of each part) leaves out, the shortest loop it closes. `PIDs` names the
// scans by index.
std::vector<LoopMisclosure> loopMisclosures(const std::vector<LoopEdge> &edges,
                                            const std::vector<int32_t> &PIDs);

} // namespace varnel
