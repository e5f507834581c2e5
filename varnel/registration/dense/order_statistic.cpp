#include "varnel/registration/dense/order_statistic.h"

#include <algorithm>
#include <cstring>

#include "varnel/setup/chunks.h"

namespace varnel::dense {

namespace {

// The bits of a float as an integer in the floats' own order (-0 before +0,
// which compare equal and so never decide an order statistic's value).
uint32_t orderedBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Buckets of the first pass: the top bits of the ordered bits.
constexpr int kBucketBits = 12;
constexpr size_t kBuckets = size_t{1} << kBucketBits;
// The most parts the values are counted in.
constexpr size_t kMostParts = 64;
// The runs of buckets whose counts are summed side by side.
constexpr size_t kSumRuns = 16;

// The values of `v` whose bucket -- bits shift .. shift + kBucketBits - 1
// of their ordered bits -- holds the k-th smallest, gathered part by part
// into `in`; returns how many values lie in the buckets below. The values
// of `v` must agree in every bit above the bucket's. Counts and gathers on
// several threads; the parts, the buckets' sums and the gathering order are
// fixed, so `in` is the same whatever the threads.
size_t narrowToBucket(const std::vector<float> &v, size_t k, int shift, uint32_t threads,
                      std::vector<float> &in) {
    const size_t n = v.size();
    const auto bucketOf = [shift](float f) { return (orderedBits(f) >> shift) & (kBuckets - 1); };
    // How many values fall in each bucket, counted part by part (the parts
    // decide nothing: the counts add up alike however the values are split).
    const size_t chunks = std::min<size_t>(kMostParts, chunkCount(n));
    const auto span = [&](size_t c, size_t &first, size_t &end) {
        first = n * c / chunks;
        end = n * (c + 1) / chunks;
    };
    std::vector<uint32_t> counts(chunks * kBuckets, 0);
    runTasks(threads, chunks, [&](size_t c) {
        size_t first, end;
        span(c, first, end);
        uint32_t *count = &counts[c * kBuckets];
        for (size_t i = first; i < end; ++i)
            ++count[bucketOf(v[i])];
    });
    // Each bucket's count over all parts, a run of buckets per task.
    std::vector<size_t> total(kBuckets, 0);
    runTasks(threads, kSumRuns, [&](size_t r) {
        const size_t first = kBuckets * r / kSumRuns, end = kBuckets * (r + 1) / kSumRuns;
        for (size_t c = 0; c < chunks; ++c) {
            const uint32_t *count = &counts[c * kBuckets];
            for (size_t b = first; b < end; ++b)
                total[b] += count[b];
        }
    });
    size_t below = 0, bucket = 0;
    for (; bucket < kBuckets; ++bucket) {
        if (below + total[bucket] > k)
            break;
        below += total[bucket];
    }
    // The values of that bucket, gathered part by part.
    std::vector<size_t> from(chunks + 1, 0);
    for (size_t c = 0; c < chunks; ++c)
        from[c + 1] = from[c] + counts[c * kBuckets + bucket];
    in.resize(from[chunks]);
    runTasks(threads, chunks, [&](size_t c) {
        size_t first, end;
        span(c, first, end);
        size_t to = from[c];
        for (size_t i = first; i < end; ++i)
            if (bucketOf(v[i]) == bucket)
                in[to++] = v[i];
    });
    return below;
}

} // namespace

float kthSmallest(const std::vector<float> &v, size_t k, uint32_t threads) {
    const size_t n = v.size();
    if (n < 4 * kChunkItems || threads <= 1) {
        std::vector<float> copy = v;
        std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(k), copy.end());
        return copy[k];
    }
    // The top bits first, then, while the bucket found is still large, the
    // next bits of its values; the k-th among all is the (k - below)-th of
    // the values left.
    std::vector<float> in;
    size_t below = narrowToBucket(v, k, 32 - kBucketBits, threads, in);
    if (in.size() >= 4 * kChunkItems) {
        std::vector<float> inner;
        below += narrowToBucket(in, k - below, 32 - 2 * kBucketBits, threads, inner);
        in.swap(inner);
    }
    const auto at = in.begin() + static_cast<std::ptrdiff_t>(k - below);
    std::nth_element(in.begin(), at, in.end());
    return *at;
}

} // namespace varnel::dense
