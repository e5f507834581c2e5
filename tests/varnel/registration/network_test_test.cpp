/*
 * Checks chiSquareQuantile in both tails and at the median, for 1 to 1000 degrees of freedom.
 */
#include "varnel/registration/network_test.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace {

// Against the tables (NIST/SEMATECH, to the digits printed there).
TEST(ChiSquareQuantile, MatchesTheTables) {
    // For dof 2 the quantile is -2 ln(1 - p), so p = 0.5 gives 1.386294.
    const struct {
        double p, dof, quantile;
    } table[] = {
        {0.99, 1, 6.634897},   {0.99, 2, 9.210340},     {0.99, 5, 15.086272}, {0.99, 10, 23.209251},
        {0.99, 30, 50.892181}, {0.99, 100, 135.806723}, {0.95, 1, 3.841459},  {0.95, 20, 31.410433},
        {0.01, 10, 2.558212},  {0.99, 1000, 1106.969},  {0.5, 2, 1.386294},
    };
    // The tolerance is relative, about 0.0011 at 1106.969, which leaves room for the table's
    // rounding.
    for (const auto &t : table)
        EXPECT_NEAR(chiSquareQuantile(t.p, t.dof), t.quantile, 1e-6 * t.quantile)
            << t.p << " " << t.dof;
}

} // namespace
