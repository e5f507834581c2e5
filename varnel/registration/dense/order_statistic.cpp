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

} // namespace

float kthSmallest(const std::vector<float> &v, size_t k, uint32_t threads) {
    const size_t n = v.size();
    if (n < 4 * kChunkItems || threads <= 1) {
        std::vector<float> copy = v;
        std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(k), copy.end());
        return copy[k];
    }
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
            ++count[orderedBits(v[i]) >> (32 - kBucketBits)];
    });
    size_t below = 0, bucket = 0;
    for (; bucket < kBuckets; ++bucket) {
        size_t here = 0;
        for (size_t c = 0; c < chunks; ++c)
            here += counts[c * kBuckets + bucket];
        if (below + here > k)
            break;
        below += here;
    }
    // The values of that bucket, gathered part by part; the k-th among all
    // is the (k - below)-th among them.
    std::vector<size_t> from(chunks + 1, 0);
    for (size_t c = 0; c < chunks; ++c)
        from[c + 1] = from[c] + counts[c * kBuckets + bucket];
    std::vector<float> in(from[chunks]);
    runTasks(threads, chunks, [&](size_t c) {
        size_t first, end;
        span(c, first, end);
        size_t to = from[c];
        for (size_t i = first; i < end; ++i)
            if ((orderedBits(v[i]) >> (32 - kBucketBits)) == bucket)
                in[to++] = v[i];
    });
    const auto at = in.begin() + static_cast<std::ptrdiff_t>(k - below);
    std::nth_element(in.begin(), at, in.end());
    return *at;
}

} // namespace varnel::dense
