/*
 * Turns what a pair solver stored for two scans into an observation of the second scan's pose in
 * the first one's frame, and predicts the same four values from trial corrections.
 * relativeObservation gives the measured values with their information, relativeModel the
 * predicted ones with their derivatives. The two must keep the same order, signs and frame, or
 * their differences mean nothing as residuals.
 */
#include "varnel/registration/relative_pair.h"

#include <cmath>

namespace varnel {

RelativeObservation relativeObservation(const ScanRecord &s, const ScanRecord &t,
                                        const PairResult &slot, const PairResult &partnerSlot) {
    const double a = slot.rotation, b = partnerSlot.rotation;
    const double phi = s.loadedYaw + a;
    const double c = std::cos(phi), sn = std::sin(phi);
    // t's position less s's, as the pair left them
    const double wx = (t.position.x - s.position.x) - slot.dX;
    const double wy = (t.position.y - s.position.y) - slot.dY;
    const double ux = c * wx + sn * wy, uy = -sn * wx + c * wy;
    RelativeObservation out;
    out.value[0] = b - a;
    out.value[1] = (t.position.z - s.position.z) - slot.dZ;
    out.value[2] = ux;
    out.value[3] = uy;

    // K: the slot's unknowns (a, b, dZ, dX, dY) by (a, value).
    double K[5][5] = {};
    // Row by row: b = a + value[0], dZ is the uncorrected height difference less value[1], and dX
    // and dY follow from the formula below.
    K[0][0] = 1;
    K[1][0] = 1;
    K[1][1] = 1;
    K[2][2] = -1;
    // dXY = w0 - R(phi) u, phi moving with a
    K[3][0] = c * uy + sn * ux;
    K[4][0] = sn * uy - c * ux;
    K[3][3] = -c;
    K[3][4] = sn;
    K[4][3] = -sn;
    K[4][4] = -c;
    double P[5][5], PK[5][5], Q[5][5];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            P[i][j] = slot.information[informationEntry(i, j)];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 5; ++k)
                sum += P[i][k] * K[k][j];
            PK[i][j] = sum;
        }
    // Q = Kᵀ P K. K gives the old unknowns by the new ones, so nothing has to be inverted here.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 5; ++k)
                sum += K[k][i] * PK[k][j];
            Q[i][j] = sum;
        }
    // Eliminating s's yaw: what the pair knows of the common turn goes.
    const double aa = Q[0][0];
    // For example Q[0][0] = 4, Q[1][0] = Q[0][1] = 2 and Q[1][1] = 5 leave 5 − 2 · 2 / 4 = 4.
    for (int i = 0; i < kRelativeTerms; ++i)
        for (int j = 0; j < kRelativeTerms; ++j)
            out.information[i][j] = Q[i + 1][j + 1] - (aa > 0 ? Q[i + 1][0] * Q[0][j + 1] / aa : 0);
    // Rounding can leave the two triangles slightly different; their mean makes the matrix exactly
    // symmetric.
    for (int i = 0; i < kRelativeTerms; ++i)
        for (int j = i + 1; j < kRelativeTerms; ++j)
            out.information[i][j] = out.information[j][i] =
                0.5 * (out.information[i][j] + out.information[j][i]);
    return out;
}

void relativeModel(const ScanRecord &s, const ScanRecord &t, const double cs[4], const double ct[4],
                   double value[kRelativeTerms], double jacobian[kRelativeTerms][8]) {
    const double phi = s.loadedYaw + cs[0];
    const double c = std::cos(phi), sn = std::sin(phi);
    const double wx = (t.position.x + ct[2]) - (s.position.x + cs[2]);
    const double wy = (t.position.y + ct[3]) - (s.position.y + cs[3]);
    const double ux = c * wx + sn * wy, uy = -sn * wx + c * wy;
    value[0] = ct[0] - cs[0];
    value[1] = (t.position.z + ct[1]) - (s.position.z + cs[1]);
    value[2] = ux;
    value[3] = uy;
    for (int i = 0; i < kRelativeTerms; ++i)
        for (int j = 0; j < 8; ++j)
            jacobian[i][j] = 0;
    jacobian[0][0] = -1;
    jacobian[0][4] = 1;
    jacobian[1][1] = -1;
    jacobian[1][5] = 1;
    // u = R(phi)^T w
    jacobian[2][0] = uy;
    // With phi 0 and w = (3, 4), u is (3, 4) and its derivatives by s's yaw are 4 and −3.
    jacobian[3][0] = -ux;
    jacobian[2][2] = -c;
    jacobian[2][3] = -sn;
    jacobian[3][2] = sn;
    jacobian[3][3] = -c;
    jacobian[2][6] = c;
    jacobian[2][7] = sn;
    jacobian[3][6] = -sn;
    jacobian[3][7] = c;
}

} // namespace varnel
