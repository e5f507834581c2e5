/*
 * Matches samples of one cloud against the other and turns the matches into one pass's RMS, mean
 * offset and two yaws. For each match within the distance limits, intersectCircles finds a target
 * that both scans can reach by turning about their own positions, and StepSums adds it to the
 * running sums. yawAbout then forms each angle directly from those sums, so no match is stored.
 * The clouds are only read here. The convergence test works from the yaw histories alone.
 */
#include "varnel/registration/registration_step.h"

#include <cmath>

#include "varnel/registration/correspondence.h"
#include "varnel/registration/cube_walk.h"

namespace varnel {

CircleIntersection intersectCircles(const Vec3 &centre1, const Vec3 &centre2, const GridPoint &P,
                                    const GridPoint &Q) {
    CircleIntersection x{};
    const double r1 =
        sqrt((P.x - centre1.x) * (P.x - centre1.x) + (P.y - centre1.y) * (P.y - centre1.y));
    const double r2 =
        sqrt((Q.x - centre2.x) * (Q.x - centre2.x) + (Q.y - centre2.y) * (Q.y - centre2.y));
    const double dx = centre2.x - centre1.x;
    const double dy = centre2.y - centre1.y;
    const double D = sqrt(dx * dx + dy * dy);
    x.r1 = r1;
    x.r2 = r2;
    x.noIntersection = 0;
    // The first test catches one circle lying inside the other, the second circles too far apart.
    // Coincident centres with equal radii pass both, and the division by D = 0 below then yields
    // not-a-number points.
    if (fabs(r1 - r2) > D || D > r1 + r2) {
        x.noIntersection = 1;
        return x;
    }
    // Distance from centre 1 along the line of centres to the chord joining the intersections; h
    // is half that chord. With r1 = 3, r2 = 4 and D = 5, a = 18 / 10 = 1.8 and h = sqrt(9 - 3.24)
    // = 2.4.
    const double a = (r1 * r1 - r2 * r2 + D * D) / (2 * D);
    // the absolute value absorbs rounding when the circles just touch
    const double h = sqrt(fabs(r1 * r1 - a * a));
    const double mx = centre1.x + dx * a / D;
    const double my = centre1.y + dy * a / D;
    const double xa[2] = {mx + dy * h / D, my - dx * h / D};
    const double xb[2] = {mx - dy * h / D, my + dx * h / D};
    // Squared distances to P and Q are added, so the candidate closer to the two together wins,
    // even if the other is closer to one of them.
    const double sa = (Q.x - xa[0]) * (Q.x - xa[0]) + (Q.y - xa[1]) * (Q.y - xa[1]) +
                      (P.x - xa[0]) * (P.x - xa[0]) + (P.y - xa[1]) * (P.y - xa[1]);
    const double sb = (Q.x - xb[0]) * (Q.x - xb[0]) + (Q.y - xb[1]) * (Q.y - xb[1]) +
                      (P.x - xb[0]) * (P.x - xb[0]) + (P.y - xb[1]) * (P.y - xb[1]);
    const bool takeA = sb > sa; // a tie goes to the second candidate
    const double *chosen = takeA ? xa : xb;
    const double *other = takeA ? xb : xa;
    x.chosen[0] = chosen[0];
    x.chosen[1] = chosen[1];
    x.other[0] = other[0];
    x.other[1] = other[1];
    return x;
}

namespace {

// The running sums of one pass: raw products of coordinates, centred on the
// scan positions only when the angles are formed.
struct StepSums {
    int32_t n = 0;
    double SR = 0, OX = 0, OY = 0, OZ = 0;
    // The first letter after S names the point and the last the target's axis: SPyXx sums P.y
    // times the target's x.
    double SXx = 0, SXy = 0, SPx = 0, SPy = 0, SQx = 0, SQy = 0;
    double SPxXx = 0, SPxXy = 0, SPyXx = 0, SPyXy = 0;
    double SQxXx = 0, SQxXy = 0, SQyXx = 0, SQyXy = 0;

    void add(const GridPoint &P, const GridPoint &Q, const double X[2], double r) {
        ++n;
        SR += r * r;
        OX += Q.x - P.x;
        OY += Q.y - P.y;
        OZ += Q.z - P.z;
        SXx += X[0];
        SXy += X[1];
        SPx += P.x;
        SPy += P.y;
        SQx += Q.x;
        SQy += Q.y;
        SPxXx += P.x * X[0];
        SPxXy += P.x * X[1];
        SPyXx += P.y * X[0];
        SPyXy += P.y * X[1];
        SQxXx += Q.x * X[0];
        SQxXy += Q.x * X[1];
        SQyXx += Q.y * X[0];
        SQyXy += Q.y * X[1];
    }
};

// The least-squares yaw about (cx, cy) that turns the summed points (sums of
// their x, y and of their products with the targets) onto the targets.
double yawAbout(double cx, double cy, double N, double sx, double sy, double sxXx, double sxXy,
                double syXx, double syXy, double SXx, double SXy) {
    // Expanded sum of (py - cy)(Xx - cx) - (px - cx)(Xy - cy), the negated cross product; its N *
    // cx * cy terms cancel. The next line is the matching dot product, where they do not.
    const double y = syXx - cy * SXx - sxXy + cy * sx + cx * SXy - cx * sy;
    const double x = sxXx + syXy - cy * (sy + SXy) - cx * (sx + SXx) + N * (cx * cx + cy * cy);
    // The minus undoes the negated cross product, so counter-clockwise is positive: about the
    // origin, point (1, 0) with target (0, 1) gives y = -1, x = 0 and a yaw of +pi/2.
    return -atan2(y, x);
}

} // namespace

StepResult registrationStep(const Settings &settings, const GridPoint *A, const GridPoint *B,
                            const CubeGrid &grid, uint32_t countA, uint32_t countB,
                            const Vec3 &centre1, const Vec3 &centre2) {
    StepSums s;
    GridPoint Q{0, 0, 0, 0}; // a search without result leaves it as it was
    walkCubeSamples(A, countA, B, countB, grid.cubeCount, settings.NUMPPC,
                    [&](const GridPoint &P, uint32_t fB, uint32_t lB) {
                        const double r = findCorrespondence(P, B, fB, lB, settings.REGMODE, Q);
                        // written as a test for inside: a not-a-number distance is outside
                        if (!(r >= settings.MINDISTINITIAL && r <= settings.MAXDISTFINAL))
                            return true;
                        const CircleIntersection X = intersectCircles(centre1, centre2, P, Q);
                        // A single not-a-number target would spread through the sums into both
                        // yaws, so it is stopped before add.
                        if (X.noIntersection || std::isnan(X.chosen[0]) || std::isnan(X.chosen[1]))
                            return false;
                        s.add(P, Q, X.chosen, r);
                        return true;
                    });

    StepResult out{};
    if (s.n <= 0) {
        out.rms = kNoResult;
        return out;
    }
    const double N = s.n;
    // Taken from the match distances as found, before either yaw is applied.
    out.rms = sqrt(s.SR / N);
    out.pointCount = s.n;
    out.offset[0] = s.OX / N;
    out.offset[1] = s.OY / N;
    out.offset[2] = s.OZ / N;
    out.offset[3] = 0;
    // Both scans turn toward the same targets, P about centre 1 and Q about centre 2, so the
    // target sums serve both calls.
    out.yaw1 = yawAbout(centre1.x, centre1.y, N, s.SPx, s.SPy, s.SPxXx, s.SPxXy, s.SPyXx, s.SPyXy,
                        s.SXx, s.SXy);
    out.yaw2 = yawAbout(centre2.x, centre2.y, N, s.SQx, s.SQy, s.SQxXx, s.SQxXy, s.SQyXx, s.SQyXy,
                        s.SXx, s.SXy);
    return out;
}

double yawAt(const YawHistory &history, int32_t l) {
    // Uses find because indexing the map would insert the missing entry.
    const auto found = history.entries.find(l);
    return found == history.entries.end() ? 0.0 : found->second;
}

int32_t checkConvergence(const Settings &settings, const YawHistory &historyA,
                         const YawHistory &historyB, int32_t l) {
    // The first mean, at l = 6, covers entries 2 to 5, so entries 0 and 1 are never averaged.
    if (l <= 5)
        return l;
    // Signed values are averaged, so corrections that alternate in sign cancel.
    const double mA = (yawAt(historyA, l - 1) + yawAt(historyA, l - 2) + yawAt(historyA, l - 3) +
                       yawAt(historyA, l - 4)) /
                      4;
    const double mB = (yawAt(historyB, l - 1) + yawAt(historyB, l - 2) + yawAt(historyB, l - 3) +
                       yawAt(historyB, l - 4)) /
                      4;
    if (fabs(mA) < settings.alphaRadians && fabs(mB) < settings.alphaRadians) {
        const int32_t last = settings.MAXITER - 5;
        // With MAXITER 100, l = 20 jumps to 95, while l = 97 stays, so the index never goes
        // backwards.
        return last > l ? last : l;
    }
    return l;
}

} // namespace varnel
