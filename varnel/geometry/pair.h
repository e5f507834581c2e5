// varnel/geometry/pair.h: loading a pair of clouds, moving them into one
// frame, laying one grid over their overlap and sorting them cube by cube.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/point_records.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel {

// The two clouds of the current pair; every preparation replaces them.
struct PairWorkspace {
    std::vector<BovPoint> rawA, rawB;        // BOV input as read, slot = cube index, sorted
    std::vector<GridPoint> pointsA, pointsB; // moved (or read from text), sorted by cube
    uint32_t countA = 0, countB = 0;         // trimmed counts; each bounds both arrays of its cloud
    CubeGrid gridA{}, gridB{};               // identical grids over the overlap box
    bool bothCloudsAtOnce = false;           // read, move and sort the two clouds on two threads
    uint32_t threads = 1;                    // threads the pair's solver may use
    bool forDenseSolver = false;             // the pair goes to the dense solver (SOLVER 1)
    bool hashClouds = false;                 // take the point files' content hashes as read
    std::string hashA, hashB;                // those hashes; empty when not read whole
};

// Prepares the pair of scans scanA and scanB of `scans` in `ws`: reads their
// BOV files, moves them by the scans' poses, gives both clouds their index in
// one grid over the overlap of their boxes (settings.cubeSize), sorts them by
// it stably (record i of raw and moved array is the same point) and trims
// them. Each cloud is held at most once as raw records and once as moved
// points, each array allocated once. Its progress lines, the "Assigned"
// lines naming the scans' PIDs among them, are appended to `console`, so
// that pairs prepared side by side print in order. With ws.forDenseSolver
// the same lines are printed, but the clouds are neither sorted nor trimmed:
// the raw records stay in file order and the moved points are released.
// Returns true when both clouds have points and the workspace is ready,
// false when either has none (a file that cannot be read has none; the
// workspace then holds what was loaded, the grids those of the last pair
// that was ready).
bool prepareScanPair(const Settings &settings, const std::vector<ScanRecord> &scans,
                     PairWorkspace &ws, uint32_t scanA, uint32_t scanB, ConsoleText &console);

// Moves both clouds again from their raw records, A by `poseA` and B by
// `poseB`, into the grids that preparation laid, each sorted by cube (both
// at once when ws.bothCloudsAtOnce). Allocates nothing; cannot fail.
void movePairAgain(PairWorkspace &ws, const PoseMatrix &poseA, const PoseMatrix &poseB);

// Prepares two text point files, read in the z band ZMIN..ZMAX and taken as
// read, in `ws` as prepareScanPair does, without the "Assigned" lines (there
// are no scans to name), printing its lines as it goes. `ready` tells whether both clouds have
// points. A file that cannot be opened is a failure naming it, returned before the next file is
// read.
Outcome prepareTextPair(const Settings &settings, PairWorkspace &ws, const char *fileA,
                        const char *fileB, bool &ready);

} // namespace varnel
