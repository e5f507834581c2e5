// varnel/registration/dense/dense_solver.h: the second pair solver (SOLVER 1).
// Every point of each scan (or one per voxel of VOXELSIZE) is matched with
// its nearest point of the other scan and measured against the other scan's
// least-squares plane there, both ways, so that what one side's sampling
// leans one way the other side's leans back. The unknowns are scan A's yaw,
// scan B's yaw and B's height (and with ADJUSTXY 1 B's horizontal shift),
// solved together each pass by weighted least squares. Correspondences and
// weights follow from the current poses alone: the cube grid and the number
// of threads only share out the work.
#pragma once

#include <cstdint>
#include <functional>

#include "varnel/geometry/pair.h"
#include "varnel/registration/dense/stage_clock.h"
#include "varnel/setup/pair_fit.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel {

// With VOXELSIZE 0 a scan keeps every point while it has at most this many,
// else each point with the probability this many / its points, drawn from
// its coordinates (a million-point scan keeps about 70 %). The Morton
// order's cells have the edge kDenseAutoCell, the least VOXELSIZE that thins.
constexpr size_t kDenseAutoPoints = 700000;
constexpr double kDenseAutoCell = 0.005;
// Neighbours of a point that define its plane.
constexpr uint32_t kDenseNeighbours = 16;
// A neighbourhood is planar when its thinnest spread (smallest eigenvalue of
// the covariance) is at most this share of its middle one: an edge, a corner
// or a bush is no plane to measure against.
constexpr double kDensePlanarity = 0.1;
// An unknown whose information, once the better-observed ones are solved
// for, is below this share of the best-observed one's is held: the pair
// cannot observe it (two scans of flat ground cannot fix a yaw).
constexpr double kDenseHeldShare = 1e-3;
// Passes over which the window narrows from MAXDISTINITIAL to MAXDISTFINAL.
constexpr int32_t kDenseNarrowingPasses = 2;
// A pair keeps its result only while at least this share of the points that
// had a partner within MAXDISTINITIAL as placed still have one at the end.
constexpr double kDenseShareKept = 0.5;
// The spread of the residuals that the pair's information and standard
// errors take is at least this share of MAXDISTFINAL: far below any real
// scan's noise, it only keeps a scene without noise from weighing as if exact.
constexpr double kDenseSpreadShare = 1e-3;
// A solved unknown's standard error, as a length at the points' typical
// lever, must stay below this share of MAXDISTFINAL.
constexpr double kDenseSigmaShare = 0.05;
// The coarse search's yaw window (radians, each scan) and the points of A it tries.
constexpr double kCoarseYawWindow = 6.0 * 0.017453292519943295;
constexpr uint32_t kCoarsePoints = 2000;
// ... and the points of B it measures them against.
constexpr uint32_t kCoarseTargets = 40000;

// The unknowns of a pair, in the order of its information matrix: A's yaw,
// B's yaw (radians, each about its own scan's position), dZ, dX and dY (A's
// shift less B's: B is lowered by dZ and moved back by dX, dY).
enum DenseUnknown { kYawA = 0, kYawB = 1, kShiftZ = 2, kShiftX = 3, kShiftY = 4 };

// What the dense solver leaves for a pair.
struct DensePairResult {
    double pose[5] = {};         // the corrections, by DenseUnknown
    double startPose[5] = {};    // where the coarse search started the passes
    double lastStep[5] = {};     // the step of the last pass
    double sigma[5] = {};        // standard errors of the solved unknowns; 0 when held
    double information[15] = {}; // of the five unknowns, upper triangle row by row
    double rms = 9999.0;         // of the accepted residuals of the last pass
    int32_t count = 0;           // accepted residuals of the last pass, both ways
    int32_t passes = 0;          // passes run, every one applied
    int32_t points = 0;          // points taking part, both scans
    double shareStart = 0;       // share with a partner within MAXDISTINITIAL, as placed
    double shareEnd = 0;         // share with a partner within MAXDISTINITIAL, at the end
    double lever = 0;            // the points' typical horizontal distance from their scans
    double movement = 0;         // how far the last pass's step moved a point at most
    double movementBound = 0;    // ... and how far the stop rule let it
    double inflation = 1;        // the information's divisor for the residuals' correlation
    bool converged = false;      // the last pass met the stop rule (stop_rule.h)
    uint8_t held = 0;            // bit d set: unknown d was held in the last pass
    uint8_t rejection = kPairAccepted;
    // The point-to-plane distances of every point with a partner within
    // MAXDISTINITIAL, as placed and at the corrections found.
    PairFit placedFit, registeredFit;
};

// The correspondence window of pass `pass` (0 first): MAXDISTINITIAL at
// first, narrowing geometrically to MAXDISTFINAL at pass
// kDenseNarrowingPasses and staying there.
double denseWindow(const Settings &settings, int32_t pass);

// Registers the pair whose clouds `ws` holds (scan a as A, scan b as B;
// ws.rawA and ws.rawB are read, in any order) on up to `threads` threads:
// a coarse search of both yaws and the height on a thinned copy, then up
// to MAXPASSES passes, each applied in full; stops once a pass meets the
// stop rule of stop_rule.h, and accepts or refuses the pair by it. When the
// coarse search's start lies far from the placed pose, the passes also run
// from the placed pose and the better fitting run is kept. Calls
// onPass(rms, count) after every pass. Releases the workspace's arrays.
// With a clock, adds each stage's time to it (stage_clock.h).
DensePairResult solvePairDense(const Settings &settings, PairWorkspace &ws, const ScanRecord &a,
                               const ScanRecord &b, uint32_t threads,
                               const std::function<void(double, int32_t)> &onPass,
                               DenseStageClock *clock = nullptr);

// The pair's two result slots: slot of A holds (A's yaw, dZ, dX, dY), slot
// of B (B's yaw and the shifts negated); each carries the information turned
// to its owner's order (own yaw, partner's yaw, own dZ, dX, dY) and the
// result's rejection.
void densePairSlots(const DensePairResult &r, PairResult &slotOfA, PairResult &slotOfB);

} // namespace varnel
