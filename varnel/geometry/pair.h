// varnel/geometry/pair.h: loading a pair of clouds, moving them into one
// frame, laying one grid over their overlap and sorting them cube by cube.
#pragma once

#include <cstdint>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/text_points.h"
#include "varnel/geometry/cube_grid.h"
#include "varnel/setup/run_state.h"

// The two clouds of the current pair; every preparePair replaces it.
struct PairWorkspace {
    std::vector<BovPoint> rawA, rawB;        // BOV input as read, slot = cube index, sorted
    std::vector<GridPoint> pointsA, pointsB; // moved (or read from text), sorted by cube
    uint32_t countA = 0, countB = 0;         // trimmed counts; each bounds both arrays of its cloud
    CubeGrid gridA{}, gridB{};               // identical grids over the overlap box
};

enum class PairFileKind { Bov, Text };

// Prepares the pair (fileA, scan scanA) and (fileB, scan scanB) in `ws`: BOV
// input is moved by the scans' poses from run.scans, text input (read in the
// z band ZMIN..ZMAX) is taken as read. Both clouds get their index in one
// grid over the overlap of their boxes (run.cubeSize), are sorted by it
// stably (for BOV input record i of raw and moved array is the same point)
// and trimmed. scanA and scanB must index run.scans for BOV input and
// whenever the run mode is not 8 (the "Assigned" lines name their PID).
// Each cloud is held at most once as raw records and once as moved points,
// each array allocated once. Prints its progress lines.
// Returns 1 when both clouds have points and the workspace is ready, 0 when
// either cloud has no points (the workspace then holds what was loaded, the
// grids those of the last successful call).
uint32_t preparePair(const RunState &run, PairWorkspace &ws, const char *fileA, uint32_t scanA,
                     const char *fileB, uint32_t scanB, PairFileKind kind);
