#include "varnel/registration/dense/fit_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/registration/dense/order_statistic.h"
#include "varnel/setup/chunks.h"

namespace varnel::dense {

namespace {

// The signed distance of every correspondence of both directions at `f`,
// their absolute values with `absolute`, packed into `out` chunk by chunk in
// the order of the points (A's direction first). Called again it gives the
// same values in the same places.
void fillDistances(const Direction *dirs, const PairFrames &f, uint32_t threads, bool absolute,
                   std::vector<float> &out) {
    std::vector<size_t> from[2];
    size_t total = 0;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        from[k].assign(chunkCount(d.partner.size()), 0);
        forEachChunk(threads, d.partner.size(), [&](size_t c, size_t first, size_t end) {
            for (size_t i = first; i < end; ++i)
                from[k][c] += d.partner[i] != kNone ? 1 : 0;
        });
        for (size_t &count : from[k]) { // each chunk's first place
            const size_t here = count;
            count = total;
            total += here;
        }
    }
    // Sized to the correspondences alone: storage of another size is given
    // back first, so that it is neither kept through the pair nor held
    // beside the new one while the values move.
    if (out.capacity() != total)
        out = std::vector<float>();
    out.resize(total);
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        forEachChunk(threads, d.partner.size(), [&](size_t c, size_t first, size_t end) {
            double J[5];
            size_t to = from[k][c];
            for (size_t i = first; i < end; ++i)
                if (d.partner[i] != kNone) {
                    const float r = static_cast<float>(residualRow(d, f, i, J));
                    out[to++] = absolute ? std::fabs(r) : r;
                }
        });
    }
    // a distance that is not a number (none is expected) leaves as well
    out.erase(std::remove_if(out.begin(), out.end(), [](float r) { return std::isnan(r); }),
              out.end());
}

} // namespace

PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads,
                   std::vector<float> &scratch) {
    PairFit fit;
    fillDistances(dirs, f, threads, false, scratch);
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
    // The deviations from the median take the distances' place; the
    // absolute distances are worked out again after them, so that the pair
    // holds one value a correspondence.
    forEachChunk(threads, scratch.size(), [&](size_t, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            scratch[i] = static_cast<float>(std::fabs(scratch[i] - median));
    });
    fit.robustSd = 1.4826 * middle(scratch);
    fillDistances(dirs, f, threads, true, scratch);
    fit.medianAbsolute = middle(scratch);
    return fit;
}

} // namespace varnel::dense
