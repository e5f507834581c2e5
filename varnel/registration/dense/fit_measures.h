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
// median absolute deviation. `scratch` is reused for the distances, one
// value a correspondence (a larger one gives its storage back), and is left
// holding their absolute values.
PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads,
                   std::vector<float> &scratch);

} // namespace varnel::dense
