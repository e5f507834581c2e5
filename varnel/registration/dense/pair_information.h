// varnel/registration/dense/pair_information.h: how much a pair's
// correspondences truly tell. The points of one wall are not independent
// observations: what moves one of them (the wall's own offset, its sampling,
// the scanner's range error there) moves its neighbours. A block jackknife
// over groups of space cells measures the spread of the solution that the
// residuals' own correlation gives, and the pair's information is divided
// by how far that spread exceeds the one that counts every point as
// independent. Also the pair's standard errors as its information gives
// them. Nothing here depends on the number of threads.
#pragma once

#include <cstdint>

namespace varnel::dense {

struct Direction;
struct PairFrames;

// The cells of the jackknife have this share of the points' typical lever
// as edge, and at least kJackknifeCellFloor × the final window.
constexpr double kJackknifeCellShare = 0.5;
constexpr double kJackknifeCellFloor = 10.0;
// The cells are hashed into this many groups, each left out once.
constexpr int kJackknifeGroups = 24;

// The factor (at least 1) by which the covariance of the kept unknowns
// (`kept`, as the last round chose them) exceeds spread × N^-1, N the
// biweight normal equations at cut-off `cutoff` and the poses `f`: the
// largest ratio, over every combination of the kept unknowns, of the
// jackknife's variance (K groups of cells of edge `cell`, each left out
// once: steps (N - N_g)^-1 (g - g_g) - N^-1 g, covariance (K-1)/K Σ d dᵀ)
// to the independent points' one. 1 when fewer than two groups hold
// residuals or the jackknife cannot be formed.
double jackknifeInflation(const Direction *dirs, const PairFrames &f, double cutoff,
                          const bool kept[5], double lever, double spread, double cell,
                          uint32_t threads);

// A pair's height is known no better than this share of its residuals'
// spread, however many points it has: the two scans sample the same ground
// unequally (each densely near its own scanner, sparsely far off), and what
// that leans the one way every ground point leans alike.
constexpr double kDenseHeightShare = 0.05;

// Settles a pair's information (the upper triangle row by row): divided by
// `inflation`, then the height's variance raised by heightFloor² (the
// information once a bias of the height with that standard error is solved
// for as well: N - n nᵀ / (N_zz + heightFloor⁻²), n the height's column).
// `sigma` becomes the standard errors of the kept unknowns (`kept`) that the
// settled information gives, 0 for the rest; it is only scaled by
// √inflation where that block cannot be inverted.
void settleInformation(double information[15], const bool kept[5], double inflation,
                       double heightFloor, double sigma[5]);

// The standard errors the information of a pair (its five unknowns, the
// upper triangle row by row) gives: A's yaw, B's yaw, the relative yaw (B's
// less A's), dZ, dX and dY; NaN for an unknown the information does not
// observe. With `aHeld` (ADJUSTXY 1: the pair sees only the scans' relative
// pose) A's yaw is held and the rest are relative to it.
struct PairStandardErrors {
    double yawA, yawB, relativeYaw, z, x, y;
};
PairStandardErrors pairStandardErrors(const double information[15], bool aHeld);

} // namespace varnel::dense
