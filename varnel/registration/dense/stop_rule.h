// varnel/registration/dense/stop_rule.h: when the dense solver's passes stop
// and whether the pair they leave counts.
//
// The stop rule is judged in lengths. A pass's step moves a point of the
// overlap by at most |A's yaw step| × the largest horizontal distance of an
// accepted point from A's position, plus the same for B, plus the length of
// the shift step (dZ, dX, dY): its movement. The pass has converged when it
// ran on the final window (MAXDISTFINAL) and its movement is at most
// kStopShareOfSpread of the spread of its residuals (1.4826 × their median
// absolute value, at least kStopSpreadFloor × MAXDISTFINAL (1 µm when that
// is 0), so that scenes
// without noise stop too): further passes could move the scans by no more
// than a small part of what their points scatter by. Scans taken from
// different set-ups do not share points, so their correspondences change a
// little from pass to pass and the steps settle at a low level below that
// bound rather than at zero. The last pass allowed (MAXPASSES) is judged like
// any other.
//
// A pair is accepted when it converged, kept its overlap (at least
// kDenseShareKept of the share of points with a partner within
// MAXDISTINITIAL as placed) and every solved unknown's standard error, as a
// length, is finite and below kDenseSigmaShare of MAXDISTFINAL; else it is
// refused with the first of these that failed.
#pragma once

#include <cstdint>

#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/settings.h"

namespace varnel::dense {

// The share of the residuals' spread that a converged pass's step may move
// a point by.
constexpr double kStopShareOfSpread = 0.05;
// The spread the rule takes is at least this share of MAXDISTFINAL.
constexpr double kStopSpreadFloor = 1e-3;

// What the rule measured on one pass: the step's movement and the bound it
// is held to (both lengths).
struct PassJudgement {
    double movement = 0, bound = 0;
    bool converged = false;
};

// Judges the pass whose step is `step` (DenseUnknown order), whose accepted
// points lie at most `leverA` and `leverB` (horizontally) from A's and B's
// positions and whose residuals' median absolute value is `medianAbsolute`;
// `onFinalWindow`: the pass ran on MAXDISTFINAL.
PassJudgement judgePass(const Settings &settings, const double step[5], double leverA,
                        double leverB, double medianAbsolute, bool onFinalWindow);

// Why the pair `r` is refused (PairRejection), kPairAccepted if it is not.
uint8_t pairRejection(const Settings &settings, const DensePairResult &r);

} // namespace varnel::dense
