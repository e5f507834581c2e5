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
    std::vector<BovPoint> rawA, rawB;     // BOV input as read, slot = cube index, sorted
    std::vector<GridPoint> pointsA, pointsB; // moved (or read from text), sorted by cube
    uint32_t countA = 0, countB = 0;      // trimmed counts; each bounds both arrays of its cloud
    CubeGrid gridA{}, gridB{};            // identical grids over the overlap box
};

enum class PairFileKind { Bov, Text };

// Prepares the pair (fileA, scan scanA) and (fileB, scan scanB) in `ws`: BOV
// input is moved by the scans' poses from run.scans, text input is taken as
// read (the scan indexes are then not used). Prints its progress lines.
// Returns 1 when both clouds have points and the workspace is ready, 0 when
// either cloud has no points.
uint32_t preparePair(const RunState &run, PairWorkspace &ws, const char *fileA, uint32_t scanA,
                     const char *fileB, uint32_t scanB, PairFileKind kind);
