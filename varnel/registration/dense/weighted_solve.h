// varnel/registration/dense/weighted_solve.h: one weighted solve of the
// dense solver. The robust weights (Tukey's biweight), the scale of the
// residuals they are cut at, the weighted normal equations of both
// directions summed chunk by chunk in a fixed order, the choice of the
// unknowns the pair observes and the step and standard errors of a round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "varnel/registration/dense/correspondences.h"

namespace varnel::dense {

// Tukey's biweight of residual r at cut-off c: 0 from |r| >= c on.
double biweight(double r, double c);

// The median absolute residual of the correspondences of both directions,
// taken over every kMedianStride-th point (a deterministic sample).
constexpr size_t kMedianStride = 8;
double medianAbsolute(const Direction *dirs, const PairFrames &f, uint32_t threads,
                      std::vector<float> &scratch);

// The weighted normal equations of both directions at the poses `f`, the
// biweight at cut-off `cutoff`, summed chunk by chunk in order.
struct Normals {
    double N[5][5] = {};
    double g[5] = {};
    double weights = 0, weightedSquares = 0;
    double squares = 0;  // unweighted squares of the accepted residuals
    size_t accepted = 0; // residuals with a weight
    double levers = 0;   // squared horizontal distances of accepted points from their scan
    // The largest horizontal distance of an accepted point (of either scan)
    // from A's position and from B's.
    double farthestA = 0, farthestB = 0;
};
Normals normalEquations(const Direction *dirs, const PairFrames &f, double cutoff,
                        uint32_t threads);

// Chooses the unknowns the pair observes among `allowed`, one by one, each
// time the one with the largest information left once the chosen ones are
// solved for (a Cholesky factorisation pivoted on the diagonal); an unknown
// whose remaining information is below kDenseHeldShare of the first one's
// is held.
void keepObserved(const Eigen::Matrix<double, 5, 5> &scaled, const bool allowed[5], bool kept[5]);

// The solve of one round: the step of the kept unknowns, the covariance of
// the kept unknowns (scaled back), which were kept.
struct RoundSolve {
    double step[5] = {};
    double sigma[5] = {};
    bool kept[5] = {};
    bool ok = false;
};
// The step of the unknowns of `allowed` that the normal equations observe,
// yaws compared with lengths at `lever`.
RoundSolve solveRound(const Normals &ne, const bool allowed[5], double lever);

} // namespace varnel::dense
