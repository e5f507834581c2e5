// varnel/registration/dense/fit_measures.h: how closely a pair's scans meet
// at a pose, measured on the dense solver's correspondences.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/registration/dense/correspondences.h"
#include "varnel/setup/pair_fit.h"

namespace varnel::dense {

// The signed distances of every correspondence of both directions at the
// poses `f`: their histogram, median absolute value and 1.4826 × their
// median absolute deviation. The distances are worked out again pass by
// pass rather than held: a pair holds no value a correspondence for them.
PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads);

// How many correspondences of both directions lie within `tolerance` of
// their partner's plane at the poses `f`.
size_t distancesWithin(const Direction *dirs, const PairFrames &f, double tolerance,
                       uint32_t threads);

} // namespace varnel::dense
