/*
 * Simulates a scanner at one set-up by casting a grid of rays into the scene and turning the hits
 * into noisy points. recordScan runs the steps in order: view, rotation, grid size, noise stream,
 * sampling. walkPattern is the single ray loop behind both the counting trial in choosePattern and
 * the final pass in sampleScan, so both see the same geometry. Rays are cast in scene axes, but
 * points are stored along the unrotated direction, so a scan file does not contain the scanner's
 * attitude.
 */
#include "tools/sample_survey/scan_sampling.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

Vec3 rotate(const Rotation &r, const Vec3 &v) {
    return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
            r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
            r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

// How bright a return is: the surface's reflectivity, less at grazing incidence.
uint32_t intensityOf(const Hit &hit, const Vec3 &dir) {
    // Indexed by the enumerator's value, so a new or reordered Surface needs the matching change
    // here.
    static const double reflectivity[] = {0.25, 0.55, 0.45, 0.7, 0.8}; // by Surface
    const double incidence =
        std::fabs(hit.normal.x * dir.x + hit.normal.y * dir.y + hit.normal.z * dir.z);
    const double r = reflectivity[static_cast<int>(hit.surface)];
    // Both vectors have unit length, so incidence is the cosine of the angle to the normal. A
    // facade gives 550 when hit head on and 110 at a grazing angle.
    return static_cast<uint32_t>(std::lround(1000.0 * r * (0.2 + 0.8 * incidence)));
}

// Calls `sink(scannerDir, hit)` for every return of the grid, in scan order.
template <typename Sink>
void walkPattern(const SceneView &view, const Rotation &rotation, const SamplingPattern &p,
                 Sink sink) {
    // Azimuth divides by the number of steps because 360 degrees would repeat column 0. Elevation
    // divides by one less so that both end rows are sampled: 211 rows over 105 degrees lie 0.5
    // degrees apart. Fewer than two rows would break that division.
    const double azimuthStep = 2.0 * kPi / p.azimuthSteps;
    const double elevationStep = (kElevationMax - kElevationMin) * kDegree / (p.elevationSteps - 1);
    std::vector<double> cosEl(p.elevationSteps), sinEl(p.elevationSteps);
    for (uint32_t e = 0; e < p.elevationSteps; ++e) {
        const double el = kElevationMin * kDegree + e * elevationStep;
        cosEl[e] = std::cos(el);
        sinEl[e] = std::sin(el);
    }
    Hit hit;
    for (uint32_t a = 0; a < p.azimuthSteps; ++a) {
        const double az = a * azimuthStep, ca = std::cos(az), sa = std::sin(az);
        for (uint32_t e = 0; e < p.elevationSteps; ++e) {
            const Vec3 local{cosEl[e] * ca, cosEl[e] * sa, sinEl[e]};
            const Vec3 dir = rotate(rotation, local);
            if (castRay(view, dir, kMinRange, kMaxRange, hit))
                sink(local, dir, hit);
        }
    }
}

} // namespace

// Uses sceneYaw rather than Yaw because the rays are cast in the scene's frame, which is turned
// against the survey's.
Rotation scannerRotation(const ScanPlan &scan) {
    const double cr = std::cos(scan.Roll * kDegree), sr = std::sin(scan.Roll * kDegree);
    const double cp = std::cos(scan.Pitch * kDegree), sp = std::sin(scan.Pitch * kDegree);
    const double cy = std::cos(scan.sceneYaw * kDegree), sy = std::sin(scan.sceneYaw * kDegree);
    Rotation r;
    r.m[0][0] = cy * cp;
    r.m[0][1] = sp * sr * cy - sy * cr;
    r.m[0][2] = sp * cr * cy + sy * sr;
    r.m[1][0] = sy * cp;
    r.m[1][1] = sp * sr * sy + cy * cr;
    r.m[1][2] = sp * cr * sy - sr * cy;
    r.m[2][0] = -sp;
    r.m[2][1] = sr * cp;
    r.m[2][2] = cp * cr;
    return r;
}

SamplingPattern choosePattern(const SceneView &view, const Rotation &rotation,
                              uint32_t targetPoints) {
    // Half-degree steps, or whole degrees when the scan itself is coarse.
    const SamplingPattern trial =
        targetPoints < 200000 ? SamplingPattern{360, 106} : SamplingPattern{720, 211};
    uint64_t returns = 0;
    walkPattern(view, rotation, trial, [&](const Vec3 &, const Vec3 &, const Hit &) { ++returns; });
    // Counting at least one return keeps the share above zero, so the division below stays finite
    // when the trial meets nothing.
    const double share =
        std::max(1.0, static_cast<double>(returns)) / (trial.azimuthSteps * trial.elevationSteps);
    const double rays = targetPoints / share;
    const double span = (kElevationMax - kElevationMin) * kDegree;
    // Solves (2·pi / step)·(span / step) = rays for one step used in both directions. With a
    // target of 1000000 and a share of 0.5, 2000000 rays give a step of about 0.0024 rad, hence
    // 2619 columns by 765 rows.
    const double step = std::sqrt(2.0 * kPi * span / rays);
    SamplingPattern p;
    p.azimuthSteps = static_cast<uint32_t>(std::max(8.0, std::round(2.0 * kPi / step)));
    p.elevationSteps = static_cast<uint32_t>(std::max(2.0, std::round(span / step) + 1.0));
    return p;
}

void sampleScan(const SceneView &view, const Rotation &rotation, const SamplingPattern &pattern,
                Random &noise, std::vector<ScanPoint> &points) {
    walkPattern(view, rotation, pattern, [&](const Vec3 &local, const Vec3 &dir, const Hit &hit) {
        // Noise shifts a point along its own ray. One deviate is drawn per return, so a change in
        // the order of the walk changes the points.
        const double range = hit.range + kRangeNoise * normal01(noise);
        points.push_back(
            {range * local.x, range * local.y, range * local.z, intensityOf(hit, dir)});
    });
}

void recordScan(const SurveyPlan &plan, const ScanPlan &scan, uint32_t targetPoints, uint64_t seed,
                std::vector<ScanPoint> &points) {
    const SceneView view = viewFrom(plan.scene, scan.sceneOrigin);
    const Rotation rotation = scannerRotation(scan);
    const SamplingPattern pattern = choosePattern(view, rotation, targetPoints);
    // Using the PID as the stream makes a scan's noise independent of the other scans and of their
    // order.
    Random noise = makeRandom(seed, static_cast<uint64_t>(scan.PID));
    points.clear();
    sampleScan(view, rotation, pattern, noise, points);
}
