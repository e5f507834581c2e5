#include "varnel/registration/dense/pair_information.h"

#include <cmath>

#include <gtest/gtest.h>

#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/scan_record.h"

using namespace varnel;
using namespace varnel::dense;

namespace {

// The information of a covariance diagonal in `variances` but for the
// relative yaw: A's and B's yaws correlated by `rho`.
void informationOf(const double variances[5], double rho, double information[15]) {
    for (int e = 0; e < 15; ++e)
        information[e] = 0;
    const double a = variances[kYawA], b = variances[kYawB], c = rho * std::sqrt(a * b);
    const double det = a * b - c * c;
    information[informationEntry(kYawA, kYawA)] = b / det;
    information[informationEntry(kYawB, kYawB)] = a / det;
    information[informationEntry(kYawA, kYawB)] = -c / det;
    for (int u = kShiftZ; u <= kShiftY; ++u)
        information[informationEntry(u, u)] = variances[u] > 0 ? 1 / variances[u] : 0;
}

// The standard errors read back from an information: the relative yaw takes
// the yaws' correlation, an unknown without information has none, and with
// A's yaw held B's is the relative one.
TEST(PairStandardErrors, AreThoseOfTheCovarianceTheInformationInverts) {
    const double variances[5] = {4e-10, 9e-10, 1e-8, 0, 0};
    double information[15];
    informationOf(variances, 0.5, information);
    const PairStandardErrors both = pairStandardErrors(information, false);
    EXPECT_NEAR(both.yawA, 2e-5, 1e-12);
    EXPECT_NEAR(both.yawB, 3e-5, 1e-12);
    EXPECT_NEAR(both.relativeYaw, std::sqrt(4e-10 + 9e-10 - 2 * 0.5 * 2e-5 * 3e-5), 1e-12);
    EXPECT_NEAR(both.z, 1e-4, 1e-12);
    EXPECT_TRUE(std::isnan(both.x));
    EXPECT_TRUE(std::isnan(both.y));

    const double shifted[5] = {4e-10, 9e-10, 1e-8, 4e-6, 1e-6};
    informationOf(shifted, 0, information);
    const PairStandardErrors held = pairStandardErrors(information, true);
    EXPECT_EQ(held.yawA, 0);
    EXPECT_NEAR(held.yawB, 3e-5, 1e-12);
    EXPECT_EQ(held.relativeYaw, held.yawB);
    EXPECT_NEAR(held.x, 2e-3, 1e-12);
    EXPECT_NEAR(held.y, 1e-3, 1e-12);
}

// Settling divides the information by the inflation and adds the height's
// bias to its variance alone; the standard errors are the settled ones.
TEST(SettleInformation, InflatesEveryVarianceAndAddsTheHeightsBias) {
    const double variances[5] = {4e-10, 9e-10, 1e-8, 0, 0};
    const struct { double inflation, floor; } cases[] = {{1, 0}, {4, 0}, {1, 2e-4}, {9, 1e-4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.inflation) + " " + std::to_string(c.floor));
        double information[15], sigma[5] = {1, 1, 1, 1, 1};
        informationOf(variances, 0.5, information);
        const bool kept[5] = {true, true, true, false, false};
        settleInformation(information, kept, c.inflation, c.floor, sigma);
        EXPECT_NEAR(sigma[kYawA], std::sqrt(c.inflation * 4e-10), 1e-12);
        EXPECT_NEAR(sigma[kYawB], std::sqrt(c.inflation * 9e-10), 1e-12);
        EXPECT_NEAR(sigma[kShiftZ], std::sqrt(c.inflation * 1e-8 + c.floor * c.floor), 1e-12);
        EXPECT_EQ(sigma[kShiftX], 0);
        const PairStandardErrors read = pairStandardErrors(information, false);
        EXPECT_NEAR(read.relativeYaw,
                    std::sqrt(c.inflation * (4e-10 + 9e-10 - 2 * 0.5 * 2e-5 * 3e-5)), 1e-12);
        EXPECT_NEAR(read.z, sigma[kShiftZ], 1e-12);
    }
}

} // namespace
