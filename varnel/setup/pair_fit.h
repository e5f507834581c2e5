// varnel/setup/pair_fit.h: how closely a pair's two scans meet, measured on
// the dense solver's correspondences: the signed point-to-plane distances of
// every point with a partner, summed up robustly and as a histogram.
#pragma once

#include <cmath>
#include <cstdint>

namespace varnel {

// The histogram's bins: 1 mm wide from -50 mm to +50 mm.
constexpr int kFitBins = 100;
constexpr double kFitLow = -0.050;  // metres: the lower edge of bin 0
constexpr double kFitWidth = 0.001; // metres

// The distances at one pose of the pair.
struct PairFit {
    uint64_t count = 0;                   // distances measured, both ways
    double medianAbsolute = std::nan(""); // metres; NaN without a distance
    double robustSd = std::nan("");       // 1.4826 × MAD about the median, metres
    uint32_t bins[kFitBins] = {};         // bin k: [kFitLow + k w, kFitLow + (k + 1) w)
    uint64_t under = 0, over = 0;         // below kFitLow, at or above -kFitLow
};

// What the run record keeps of a pair the dense solver worked on.
struct PairFitRecord {
    int32_t PIDA = 0, PIDB = 0;
    PairFit placed, registered;                  // at the poses as placed and after registration
    double sharePlaced = 0, shareRegistered = 0; // of the points, with a partner
    int32_t passes = 0;
    bool converged = false;
    uint8_t rejection = 0; // PairRejection; 0: not refused by the solver
};

} // namespace varnel
