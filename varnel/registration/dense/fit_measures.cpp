#include "varnel/registration/dense/fit_measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "varnel/setup/chunks.h"
#include "varnel/setup/pool.h"

namespace varnel::dense {

namespace {

// The parts a pass over the correspondences is counted in: counts of
// integers add up alike however the parts are shared out.
constexpr size_t kParts = 16;

// A float's bits, turned so that their order as integers is the floats'.
uint32_t orderedBits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

float fromOrderedBits(uint32_t o) {
    const uint32_t b = (o & 0x80000000u) ? o & 0x7fffffffu : ~o;
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// visit(part, r) for the signed distance r (as a float) of every
// correspondence of both directions at `f`, in kParts fixed ranges of the
// points of both (A's direction first), on up to `threads` threads. Every
// pass gives every part the same values.
template <class Visit>
void eachDistance(const Direction *dirs, const PairFrames &f, uint32_t threads, Visit &&visit) {
    const size_t sizeA = dirs[0].partner.size();
    const size_t n = sizeA + dirs[1].partner.size();
    runTasks(threads, kParts, [&](size_t part) {
        const size_t first = n * part / kParts, end = n * (part + 1) / kParts;
        double J[5];
        for (size_t at = first; at < end; ++at) {
            const Direction &d = at < sizeA ? dirs[0] : dirs[1];
            const size_t i = at < sizeA ? at : at - sizeA;
            if (d.partner[i] == kNone)
                continue;
            const float r = static_cast<float>(residualRow(d, f, i, J));
            if (!std::isnan(r))
                visit(part, r);
        }
    });
}

// The k-th smallest (k from 0) of the values value(target, r) of every
// distance r, for several targets at once, found without holding them: the
// bits of the k-th are fixed eleven, eleven and ten at a time, each pass
// counting the values that agree with the bits fixed so far.
template <class Value>
void kthValues(const Direction *dirs, const PairFrames &f, uint32_t threads, size_t targets,
               const size_t *k, Value &&value, float *out) {
    constexpr int kShift[3] = {21, 10, 0}, kWidth[3] = {11, 11, 10};
    std::array<size_t, 4> rank{};
    std::array<uint32_t, 4> prefix{};
    for (size_t t = 0; t < targets; ++t)
        rank[t] = k[t];
    std::vector<uint32_t> counts;
    for (int level = 0; level < 3; ++level) {
        const int s = kShift[level], w = kWidth[level];
        const size_t bins = size_t{1} << w;
        counts.assign(kParts * targets * bins, 0);
        eachDistance(dirs, f, threads, [&](size_t part, float r) {
            for (size_t t = 0; t < targets; ++t) {
                const uint32_t o = orderedBits(value(t, r));
                if (level > 0 && (o >> (s + w)) != prefix[t])
                    continue;
                ++counts[(part * targets + t) * bins + ((o >> s) & (bins - 1))];
            }
        });
        for (size_t t = 0; t < targets; ++t) {
            size_t below = 0, bin = 0;
            for (; bin + 1 < bins; ++bin) {
                size_t here = 0;
                for (size_t part = 0; part < kParts; ++part)
                    here += counts[(part * targets + t) * bins + bin];
                if (below + here > rank[t])
                    break;
                below += here;
            }
            rank[t] -= below;
            prefix[t] = (prefix[t] << w) | static_cast<uint32_t>(bin);
        }
    }
    for (size_t t = 0; t < targets; ++t)
        out[t] = fromOrderedBits(prefix[t]);
}

} // namespace

PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads) {
    PairFit fit;
    // The count and the histogram, part by part.
    std::vector<PairFit> parts(kParts);
    eachDistance(dirs, f, threads, [&](size_t p, float r) {
        PairFit &part = parts[p];
        ++part.count;
        const double at = std::floor((r - kFitLow) / kFitWidth);
        if (at < 0)
            ++part.under;
        else if (at >= kFitBins)
            ++part.over;
        else
            ++part.bins[static_cast<int>(at)];
    });
    for (const PairFit &part : parts) {
        fit.count += part.count;
        fit.under += part.under;
        fit.over += part.over;
        for (int b = 0; b < kFitBins; ++b)
            fit.bins[b] += part.bins[b];
    }
    if (fit.count == 0)
        return fit;
    // The median (the mean of the two middle values of an even count) of the
    // signed and of the absolute distances, then of the deviations from the
    // signed one.
    const size_t n = fit.count;
    const size_t middles = n % 2 == 0 ? 2 : 1;
    const auto middleOf = [&](const float *v) {
        double m = v[0];
        if (middles == 2)
            m = 0.5 * (m + v[1]);
        return m;
    };
    size_t k[4];
    for (size_t t = 0; t < middles; ++t)
        k[t] = k[middles + t] = n / 2 - t;
    float found[4];
    kthValues(
        dirs, f, threads, 2 * middles, k,
        [&](size_t t, float r) { return t < middles ? r : std::fabs(r); }, found);
    const double median = middleOf(found);
    fit.medianAbsolute = middleOf(found + middles);
    float deviation[2];
    kthValues(
        dirs, f, threads, middles, k,
        [&](size_t, float r) { return static_cast<float>(std::fabs(r - median)); }, deviation);
    fit.robustSd = 1.4826 * middleOf(deviation);
    return fit;
}

size_t distancesWithin(const Direction *dirs, const PairFrames &f, double tolerance,
                       uint32_t threads) {
    size_t within[kParts] = {};
    eachDistance(dirs, f, threads,
                 [&](size_t part, float r) { within[part] += std::fabs(r) <= tolerance; });
    size_t total = 0;
    for (size_t w : within)
        total += w;
    return total;
}

} // namespace varnel::dense
