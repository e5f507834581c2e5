// tools/sample_survey/scene.h: the synthetic site that the sample scans see:
// a ground with gentle relief, buildings, free-standing walls, boxes and
// poles, all described analytically so that a ray finds its first surface
// exactly.
#pragma once

#include <cstdint>
#include <vector>

struct Vec3 {
    double x, y, z;
};

// What a ray hit; it decides the return's reflectivity.
enum class Surface : uint8_t { Ground, Facade, Wall, Box, Pole };

// The ground: z = z0 + ax·x + ay·y + axx·x² + axy·x·y + ayy·y², a gentle slope
// with a little curvature, in the scene's own frame.
struct Ground {
    double z0, ax, ay, axx, axy, ayy;
};

// A block with a rectangular footprint turned by a yaw about its centre:
// buildings, free-standing walls and boxes. It reaches from zBottom (below
// the ground, so that no gap shows) up to zTop.
struct Block {
    double cx, cy;                // footprint centre
    double cosYaw, sinYaw;        // direction of the footprint's length
    double halfLength, halfWidth; // half extents along and across that direction
    double zBottom, zTop;
    Surface surface;
};

// A vertical cylinder: lamp posts and sign posts.
struct Pole {
    double x, y, radius, zBottom, zTop;
};

// The whole site; the survey plan owns it.
struct Scene {
    Ground ground;
    std::vector<Block> blocks;
    std::vector<Pole> poles;
};

// The first surface along a ray.
struct Hit {
    double range; // distance from the ray's origin
    Vec3 normal;  // unit normal of the surface at the hit
    Surface surface;
};

// One object of the scene with the nearest distance at which a ray from the
// view's origin could meet it.
struct ViewCandidate {
    double nearest;
    bool isPole;
    uint32_t index;
};

// The scene as seen from one scanner position: its objects ordered by how
// near they can come, so that a ray stops testing once nothing nearer than
// its current hit remains. Refers to `scene`, which must outlive it.
struct SceneView {
    const Scene *scene;
    Vec3 origin;
    std::vector<ViewCandidate> order;
};

// The ground height at (x, y).
double groundHeight(const Ground &ground, double x, double y);

// Prepares the view of `scene` from `origin` (which must lie outside every
// object). Cannot fail.
SceneView viewFrom(const Scene &scene, const Vec3 &origin);

// Follows the ray from the view's origin along the unit direction `dir` and
// fills `hit` with the first surface met between `minRange` and `maxRange`.
// Returns false when the ray meets nothing in that interval (the sky, or a
// surface beyond the range limit).
bool castRay(const SceneView &view, const Vec3 &dir, double minRange, double maxRange, Hit &hit);
