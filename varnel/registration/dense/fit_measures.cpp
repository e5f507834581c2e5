#include "varnel/registration/dense/fit_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/registration/dense/order_statistic.h"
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
    // The histogram, counted chunk by chunk.
    std::vector<PairFit> parts(chunkCount(scratch.size()));
    forEachChunk(threads, scratch.size(), [&](size_t c, size_t first, size_t end) {
        PairFit &part = parts[c];
        for (size_t i = first; i < end; ++i) {
            const double at = std::floor((scratch[i] - kFitLow) / kFitWidth);
            if (at < 0)
                ++part.under;
            else if (at >= kFitBins)
                ++part.over;
            else
                ++part.bins[static_cast<int>(at)];
        }
    });
    for (const PairFit &part : parts) {
        fit.under += part.under;
        fit.over += part.over;
        for (int b = 0; b < kFitBins; ++b)
            fit.bins[b] += part.bins[b];
    }
    // The median of `v` (the mean of the two middle values of an even count).
    const auto middle = [&](const std::vector<float> &v) {
        double m = kthSmallest(v, v.size() / 2, threads);
        if (v.size() % 2 == 0)
            m = 0.5 * (m + kthSmallest(v, v.size() / 2 - 1, threads));
        return m;
    };
    const double median = middle(scratch);
    std::vector<float> deviation(scratch.size());
    forEachChunk(threads, scratch.size(), [&](size_t, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            deviation[i] = static_cast<float>(std::fabs(scratch[i] - median));
            scratch[i] = std::fabs(scratch[i]);
        }
    });
    fit.medianAbsolute = middle(scratch);
    fit.robustSd = 1.4826 * middle(deviation);
    return fit;
}

} // namespace varnel::dense
