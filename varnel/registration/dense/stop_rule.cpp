/*
 * Turns a pass's step and residual median into two lengths and compares them, then grades the
 * finished pair by checks in a fixed order, where the first failure names the reason. Both
 * functions depend on their arguments alone.
 */
#include "varnel/registration/dense/stop_rule.h"

#include <algorithm>
#include <cmath>

namespace varnel::dense {

PassJudgement judgePass(const Settings &settings, const double step[5], double leverA,
                        double leverB, double medianAbsolute, bool onFinalWindow) {
    PassJudgement out;
    const double shift = std::sqrt(step[kShiftZ] * step[kShiftZ] + step[kShiftX] * step[kShiftX] +
                                   step[kShiftY] * step[kShiftY]);
    out.movement = std::fabs(step[kYawA]) * leverA + std::fabs(step[kYawB]) * leverB + shift;
    const double floor =
        settings.MAXDISTFINAL > 0 ? kStopSpreadFloor * settings.MAXDISTFINAL : 1e-6;
    const double spread = std::max(1.4826 * medianAbsolute, floor);
    // With MAXDISTFINAL 0.05 and a median of 0.01, the spread is 0.014826, well above the floor of
    // 0.00005, and the bound is about 0.00074.
    out.bound = kStopShareOfSpread * spread;
    // A movement that is not a number never converges.
    out.converged = onFinalWindow && out.movement <= out.bound;
    return out;
}

uint8_t pairRejection(const Settings &settings, const DensePairResult &r) {
    if (!r.converged)
        return kPairNotConverged;
    if (!(r.shareEnd >= kDenseShareKept * r.shareStart) || !(r.shareEnd > 0))
        return kPairOverlapLost;
    for (int u = 0; u < 5; ++u) {
        // A yaw's error times the lever is a length, so one limit serves all five unknowns.
        const double length = u <= kYawB ? r.sigma[u] * r.lever : r.sigma[u];
        if (!std::isfinite(length) || !(length < kDenseSigmaShare * settings.MAXDISTFINAL))
            return kPairUncertain;
    }
    return kPairAccepted;
}

} // namespace varnel::dense
