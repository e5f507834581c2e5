// varnel/registration/plane_solver.h: the second pair solver (SOLVER 1).
// Each sample of A is compared with the least-squares plane through its
// nearest points of B in the same cube; scan A's yaw, scan B's yaw and B's
// height are solved together from the point-to-plane residuals, and the
// full step is applied every pass.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/pair.h"
#include "varnel/setup/point_records.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel {

// Points of B that define the plane of one sample (fewer when the cube holds fewer).
constexpr uint32_t kPlaneNeighbours = 16;
// A plane needs at least this many points.
constexpr uint32_t kPlaneMinNeighbours = 5;
// A neighbourhood is planar when its thinnest spread (smallest eigenvalue of
// the covariance) is below this share of its middle one: an edge, a corner
// or a bush is not a plane to measure against.
constexpr double kPlanarity = 0.1;
// An unknown whose information, once the better-observed ones are solved
// for, is below this share of the best-observed one's is held: the pair
// cannot observe it (two scans of flat ground cannot fix a yaw).
constexpr double kHeldShare = 1e-3;
// The height step below which a pair has converged (with yaw steps below
// ALPHATHRESH).
constexpr double kHeightStepConverged = 1e-4;
// Rounds of robust reweighting within one pass.
constexpr int kReweightingRounds = 3;
// Passes over which the window narrows from MAXDISTINITIAL to MAXDISTFINAL.
constexpr int32_t kNarrowingPasses = 2;

// The correspondence window of pass `pass` (0 first): MAXDISTINITIAL at
// first, narrowing geometrically to MAXDISTFINAL at pass kNarrowingPasses
// and staying there. A MAXDISTINITIAL not above MAXDISTFINAL (or not a
// number) gives MAXDISTFINAL throughout.
double planeWindow(const Settings &settings, int32_t pass);

// The least-squares plane through points of B: unit normal, centroid, and
// whether the points are planar enough to count.
struct LocalPlane {
    double normal[3];
    double centroid[3];
    bool planar;
};

// The plane through the kPlaneNeighbours points of B[first .. first +
// length) nearest to P (all of them when there are fewer). Not planar when
// fewer than kPlaneMinNeighbours points, or when the neighbourhood fails the
// planarity test.
LocalPlane fitLocalPlane(const GridPoint &P, const GridPoint *B, uint32_t first, uint32_t length);

// One pass of the plane solver over the clouds as they are moved now.
struct PlanePass {
    double rms;            // of the accepted residuals; kNoResult when none was accepted
    int32_t pointCount;    // accepted samples
    double step[3];        // yaw of A, yaw of B (radians), lowering of B; 0 when held
    double information[6]; // of (yaw A, yaw B, lowering of B): upper triangle, row by row;
                           // 0 in the rows and columns of held unknowns
    uint8_t held;          // bit d set: unknown d was held
};

// Work space of the passes of one pair, reused from pass to pass.
struct PlaneRows {
    std::vector<double> rows; // 4 per accepted sample: the three derivatives and the residual
    std::vector<double> scratch;
    double cutoff = 1e300; // the biweight's cut-off where the last pass left it
};

// Walks the samples as the registration step does (same cubes, same NUMPPC
// samples), fits each sample's plane in B, keeps the planar ones whose
// distance is within `window`, weights them robustly (Tukey's biweight,
// its cut-off narrowing toward the residuals' median absolute deviation,
// carried in `work` from pass to pass) and solves the unknowns the
// pair observes by weighted least squares, holding the others. centreA
// and centreB are the scans' rotation centres (x and y are read).
PlanePass planePass(const Settings &settings, const GridPoint *A, const GridPoint *B,
                    const CubeGrid &grid, uint32_t countA, uint32_t countB, const Vec3 &centreA,
                    const Vec3 &centreB, double window, PlaneRows &work);

// What the plane solver leaves for a pair.
struct PlanePairResult {
    double yawA = 0, yawB = 0; // accumulated yaw corrections of scan A and B, radians
    double height = 0;         // accumulated lowering of scan B
    double rms = 9999.0;       // of the last pass
    int32_t count = 0;         // accepted samples of the last pass
    int32_t passes = 0;        // passes run, every one applied
    double information[6] = {};
};

// Moves both clouds of `ws` again from their raw records by the scans' poses
// with the accumulated corrections of `r` (B's translation lowered by its height).
void movePlanePairAgain(PairWorkspace &ws, const ScanRecord &a, const ScanRecord &b,
                        const PlanePairResult &r);

// True when the pass's steps are below the thresholds, on the final window.
bool planePairConverged(const Settings &settings, const PlanePass &pass, int32_t passIndex);

// Registers the prepared pair in `ws` (scan a as A, scan b as B) with the
// plane solver: up to MAXITER passes, each applied in full and followed by
// moving both clouds again; stops once converged. Calls onPass(rms, count)
// after every pass. Changes ws.pointsA and ws.pointsB only.
template <class OnPass>
PlanePairResult solvePairByPlanes(const Settings &settings, PairWorkspace &ws, const ScanRecord &a,
                                  const ScanRecord &b, OnPass &&onPass) {
    PlanePairResult r;
    PlaneRows work;
    for (int32_t pass = 0; pass < settings.MAXITER; ++pass) {
        const Vec3 centreB{b.adjustedPosition.x, b.adjustedPosition.y,
                           b.adjustedPosition.z - r.height};
        const PlanePass p =
            planePass(settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA, ws.countA,
                      ws.countB, a.position, centreB, planeWindow(settings, pass), work);
        r.yawA += p.step[0];
        r.yawB += p.step[1];
        r.height += p.step[2];
        r.rms = p.rms;
        r.count = p.pointCount;
        r.passes = pass + 1;
        for (int e = 0; e < 6; ++e)
            r.information[e] = p.information[e];
        const bool moved = p.step[0] != 0 || p.step[1] != 0 || p.step[2] != 0;
        if (moved)
            movePlanePairAgain(ws, a, b, r);
        onPass(p.rms, p.pointCount);
        if (planePairConverged(settings, p, pass))
            break;
    }
    return r;
}

// The pair's two result slots from the solver's result: slot of A holds
// (A's yaw, the height), slot of B (B's yaw, minus the height); each carries
// the information turned to its owner's order (own yaw, partner's yaw, own dZ).
void planePairSlots(const PlanePairResult &r, PairResult &slotOfA, PairResult &slotOfB);

} // namespace varnel
