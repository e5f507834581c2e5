#include "varnel/registration/dense/fit_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/setup/chunks.h"

namespace varnel::dense {

PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads,
                   std::vector<float> &scratch) {
    PairFit fit;
    size_t total = 0;
    for (int k = 0; k < 2; ++k)
        total += dirs[k].partner.size();
    scratch.assign(total, std::numeric_limits<float>::quiet_NaN());
    size_t offset = 0;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        forEachChunk(threads, d.partner.size(), [&](size_t, size_t first, size_t end) {
            double J[5];
            for (size_t i = first; i < end; ++i)
                if (d.partner[i] != kNone)
                    scratch[offset + i] = static_cast<float>(residualRow(d, f, i, J));
        });
        offset += d.partner.size();
    }
    // the points without a partner (NaN) leave; the order of the rest does not matter
    scratch.erase(
        std::remove_if(scratch.begin(), scratch.end(), [](float r) { return std::isnan(r); }),
        scratch.end());
    fit.count = scratch.size();
    if (scratch.empty())
        return fit;
    for (float r : scratch) {
        const double at = std::floor((r - kFitLow) / kFitWidth);
        if (at < 0)
            ++fit.under;
        else if (at >= kFitBins)
            ++fit.over;
        else
            ++fit.bins[static_cast<int>(at)];
    }
    // The median of `v` (the mean of the two middle values of an even count); reorders `v`.
    const auto middle = [](std::vector<float> &v) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        double m = *mid;
        if (v.size() % 2 == 0)
            m = 0.5 * (m + *std::max_element(v.begin(), mid));
        return m;
    };
    const double median = middle(scratch);
    std::vector<float> deviation(scratch.size());
    for (size_t i = 0; i < scratch.size(); ++i) {
        deviation[i] = static_cast<float>(std::fabs(scratch[i] - median));
        scratch[i] = std::fabs(scratch[i]);
    }
    fit.medianAbsolute = middle(scratch);
    fit.robustSd = 1.4826 * middle(deviation);
    return fit;
}

} // namespace varnel::dense
