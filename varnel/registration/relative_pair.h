// varnel/registration/relative_pair.h: what a pair of scans observes when
// its horizontal shift is free (ADJUSTXY 1): the pose of its second scan in
// the frame of its first, and nothing of where the two lie or face in the
// survey. The survey adjustment weighs these against the GPS positions.
#pragma once

#include "varnel/setup/scan_record.h"

namespace varnel {

// The pose of scan t seen from scan s, in this order: t's yaw correction
// less s's (radians), t's height less s's, and t's horizontal position less
// s's turned into s's frame (x along s's yaw, y across it). A scan's pose is
// its database yaw (loadedYaw) and working position plus its corrections;
// while pairs are registered the working position is also where the pair
// solver put both scans (adjustedPosition differs only after an adjustment).
constexpr int kRelativeTerms = 4;

struct RelativeObservation {
    double value[kRelativeTerms];
    // The information (inverse covariance) of `value`: the slot's 5 x 5
    // information carried over to (s's yaw, value) and s's yaw eliminated
    // (the Schur complement), so that no absolute yaw is left in it.
    double information[kRelativeTerms][kRelativeTerms];
};

// What the slot of s for its partner t observes: the slot's rotation is s's
// yaw correction, the partner's slot's rotation t's, and its dX dY dZ s's
// shift less t's (the pair solver held one scan where it was and moved the
// other). A zero information along s's yaw leaves nothing to eliminate.
RelativeObservation relativeObservation(const ScanRecord &s, const ScanRecord &t,
                                        const PairResult &slot, const PairResult &partnerSlot);

// The pose of t seen from s (as RelativeObservation's value) when s and t
// take the corrections cs and ct (yaw, height, x, y), and its derivatives:
// jacobian[i][j] by cs[j] for j < 4, by ct[j - 4] above.
void relativeModel(const ScanRecord &s, const ScanRecord &t, const double cs[4], const double ct[4],
                   double value[kRelativeTerms], double jacobian[kRelativeTerms][8]);

} // namespace varnel
