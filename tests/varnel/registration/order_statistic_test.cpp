// The k-th smallest of many floats against a sort, for any number of
// threads: spread and crowded values, signs, zeros of both signs, repeats
// and infinities.
#include "varnel/registration/dense/order_statistic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnel;

namespace {

TEST(VarnelOrderStatistic, EveryRankIsTheSortsForAnyThreads) {
    std::mt19937 gen(5);
    std::normal_distribution<float> gauss(0, 0.01f);
    struct Case {
        std::string name;
        std::vector<float> values;
    };
    std::vector<Case> cases(5);
    cases[0].name = "few";
    for (int i = 0; i < 1000; ++i)
        cases[0].values.push_back(gauss(gen));
    cases[1].name = "residuals, some infinite";
    for (int i = 0; i < 300000; ++i)
        cases[1].values.push_back(i % 11 == 0 ? std::numeric_limits<float>::infinity()
                                              : gauss(gen));
    cases[2].name = "crowded in one bucket, repeats and both zeros";
    for (int i = 0; i < 200000; ++i)
        cases[2].values.push_back(i % 5 == 0   ? 0.0f
                                  : i % 5 == 1 ? -0.0f
                                               : 1.0f + static_cast<float>(i % 97) * 1e-7f);
    cases[3].name = "all equal";
    cases[3].values.assign(100000, -2.5f);
    // one top bucket of negatives whose next bits spread: the second
    // bucket level orders them by their reversed bits
    cases[4].name = "crowded negatives spread over the next bits";
    for (int i = 0; i < 150000; ++i)
        cases[4].values.push_back(-1.0f - static_cast<float>((i * 7919) % 100000) * 1e-6f);
    for (const Case &c : cases) {
        std::vector<float> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        for (const size_t k : {size_t{0}, n / 11, n / 2 - 1, n / 2, n - n / 11, n - 1})
            for (uint32_t threads : {1u, 2u, 3u, 8u, 15u}) {
                const float got = dense::kthSmallest(c.values, k, threads);
                EXPECT_EQ(got, sorted[k]) << c.name << ", rank " << k << ", " << threads;
            }
    }
}

} // namespace
