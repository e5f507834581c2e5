// tools/sample_survey/scan_sampling.h: what a terrestrial scanner records
// from one set-up: a regular grid of azimuth and elevation steps in its own
// frame, each step's first return within the range window, with range noise.
// The angular grid makes the density fall with range, and a surface hides
// everything behind it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/random.h"
#include "tools/sample_survey/scene.h"

// One return in the scanner's own frame (metres) with its intensity.
struct ScanPoint {
    double x, y, z;
    uint32_t intensity;
};

// The angular grid of one scan: `azimuthSteps` columns round the full circle,
// each of `elevationSteps` rows from kElevationMin to kElevationMax.
struct SamplingPattern {
    uint32_t azimuthSteps;
    uint32_t elevationSteps;
};

// The rotation from the scanner's frame into the scene's frame for the
// scan's true attitude: Rz(yaw)·Ry(pitch)·Rx(roll).
struct Rotation {
    double m[3][3];
};
Rotation scannerRotation(const ScanPlan &scan);

// The finest pattern that gives about `targetPoints` returns from this view,
// found from a coarse trial scan. Cannot fail; at least an 8 by 2 grid.
SamplingPattern choosePattern(const SceneView &view, const Rotation &rotation,
                              uint32_t targetPoints);

// Scans the scene with `pattern`, column after column as the scanner turns,
// and appends every return to `points`. Range noise is drawn from `noise`.
void sampleScan(const SceneView &view, const Rotation &rotation, const SamplingPattern &pattern,
                Random &noise, std::vector<ScanPoint> &points);

// What the scanner of `scan` records of the plan's scene: about
// `targetPoints` returns, the range noise drawn from `seed` and the scan's
// PID, replacing what `points` held. Equal arguments give equal points.
void recordScan(const SurveyPlan &plan, const ScanPlan &scan, uint32_t targetPoints, uint64_t seed,
                std::vector<ScanPoint> &points);
