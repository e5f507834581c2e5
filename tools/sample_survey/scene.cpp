/*
 * Finds the first surface that a ray from a scanner position meets, by solving the ray's equation
 * against the ground, the blocks and the poles. viewFrom sorts the objects once per position;
 * castRay then tests the ground and walks the sorted list until nothing nearer can follow. The hit
 * functions share one Hit, whose range is both the result so far and the cutoff: each replaces it
 * only with a nearer surface. Directions must have unit length, since the ray parameter t is used
 * as a distance.
 */
#include "tools/sample_survey/scene.h"

#include <algorithm>
#include <cmath>

double groundHeight(const Ground &g, double x, double y) {
    return g.z0 + g.ax * x + g.ay * y + g.axx * x * x + g.axy * x * y + g.ayy * y * y;
}

// Distance to the block's centre less the radius of its bounding sphere, which makes the yaw
// irrelevant. The result may be too small but must never be too large, or castRay would stop
// before a block it could hit. Half extents of 10 and 5 and a height of 6 give a radius of 11.58,
// so a centre 30 away yields 18.42.
static double blockReach(const Block &b, const Vec3 &o) {
    const double dz = 0.5 * (b.zTop - b.zBottom);
    const double radius =
        std::sqrt(b.halfLength * b.halfLength + b.halfWidth * b.halfWidth + dz * dz);
    const double ex = b.cx - o.x, ey = b.cy - o.y, ez = 0.5 * (b.zTop + b.zBottom) - o.z;
    return std::max(0.0, std::sqrt(ex * ex + ey * ey + ez * ez) - radius);
}

static double poleReach(const Pole &p, const Vec3 &o) {
    const double dz = 0.5 * (p.zTop - p.zBottom);
    const double radius = std::sqrt(p.radius * p.radius + dz * dz);
    const double ex = p.x - o.x, ey = p.y - o.y, ez = 0.5 * (p.zTop + p.zBottom) - o.z;
    return std::max(0.0, std::sqrt(ex * ex + ey * ey + ez * ez) - radius);
}

SceneView viewFrom(const Scene &scene, const Vec3 &origin) {
    SceneView view{&scene, origin, {}};
    view.order.reserve(scene.blocks.size() + scene.poles.size());
    for (uint32_t i = 0; i < scene.blocks.size(); ++i)
        view.order.push_back({blockReach(scene.blocks[i], origin), false, i});
    for (uint32_t i = 0; i < scene.poles.size(); ++i)
        view.order.push_back({poleReach(scene.poles[i], origin), true, i});
    // The stable sort keeps ties in insertion order, blocks before poles, with every standard
    // library. Ties are common at 0, where the reach is clamped.
    std::stable_sort(
        view.order.begin(), view.order.end(),
        [](const ViewCandidate &a, const ViewCandidate &b) { return a.nearest < b.nearest; });
    return view;
}

// The smallest root above `minRange` of a·t² + b·t + c, or a negative value.
static double firstRoot(double a, double b, double c, double minRange) {
    // Without a quadratic term the equation is linear; without a linear term too, the ray runs
    // parallel to the surface.
    if (std::fabs(a) < 1e-14) {
        if (std::fabs(b) < 1e-14)
            return -1.0;
        const double t = -c / b;
        return t > minRange ? t : -1.0;
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return -1.0;
    // The stable pair of roots: no cancellation for either.
    const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    // q is zero only when both roots are zero, where c / q would be 0 / 0. For t² - 5t + 6, q is 3
    // and the roots are 3 and 2, then swapped; a minRange of 1 gives 2, and one of 2.5 gives 3.
    double t1 = q / a, t2 = q != 0.0 ? c / q : t1;
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 > minRange)
        return t1;
    return t2 > minRange ? t2 : -1.0;
}

static void hitGround(const Ground &g, const Vec3 &o, const Vec3 &d, double minRange, Hit &best) {
    // Ground height minus ray height along the ray is a quadratic in t.
    const double a = g.axx * d.x * d.x + g.axy * d.x * d.y + g.ayy * d.y * d.y;
    // Comes from putting o + t·d into the ground formula and collecting the terms in t. Over flat
    // ground at 0, an origin 2 up and d.z = -0.5 give a = 0, b = 0.5 and c = -2, so t = 4.
    const double b = g.ax * d.x + g.ay * d.y + 2.0 * g.axx * o.x * d.x +
                     g.axy * (o.x * d.y + o.y * d.x) + 2.0 * g.ayy * o.y * d.y - d.z;
    const double c = groundHeight(g, o.x, o.y) - o.z;
    const double t = firstRoot(a, b, c, minRange);
    if (t < 0.0 || t >= best.range)
        return;
    const double x = o.x + t * d.x, y = o.y + t * d.y;
    // The slope of the ground at the hit; (-gx, -gy, 1) is at right angles to it and points
    // upwards.
    const double gx = g.ax + 2.0 * g.axx * x + g.axy * y, gy = g.ay + g.axy * x + 2.0 * g.ayy * y;
    const double norm = std::sqrt(gx * gx + gy * gy + 1.0);
    best.range = t;
    best.normal = {-gx / norm, -gy / norm, 1.0 / norm};
    best.surface = Surface::Ground;
}

// Entry and exit of the ray o + t·d through the slab lo <= coordinate <= hi;
// false when the ray runs beside the slab without entering it.
static bool clipSlab(double o, double d, double lo, double hi, double &tIn, double &tOut,
                     int &axisSign, int axis) {
    // A ray parallel to the slab is inside it for its whole length or not at all, so the interval
    // stays as it is.
    if (std::fabs(d) < 1e-15)
        return o >= lo && o <= hi;
    double t0 = (lo - o) / d, t1 = (hi - o) / d;
    int sign = -1; // entering through the lower face: the normal points down the axis
    if (t0 > t1) {
        std::swap(t0, t1);
        sign = 1;
    }
    // The ray is inside the block only after entering all three slabs, so the latest entry marks
    // the face it hits.
    if (t0 > tIn) {
        tIn = t0;
        axisSign = sign * axis;
    }
    tOut = std::min(tOut, t1);
    return true;
}

// Turns the ray into the block's own axes, where the block is the overlap of three slabs, and
// clips it against each. From 20 before the centre, straight along a half length of 5, it enters
// at 15 and leaves at 25 with face -1.
static void hitBlock(const Block &k, const Vec3 &o, const Vec3 &d, double minRange, Hit &best) {
    const double ex = o.x - k.cx, ey = o.y - k.cy;
    const double ou = k.cosYaw * ex + k.sinYaw * ey, ov = -k.sinYaw * ex + k.cosYaw * ey;
    const double du = k.cosYaw * d.x + k.sinYaw * d.y, dv = -k.sinYaw * d.x + k.cosYaw * d.y;
    double tIn = -1e300, tOut = 1e300;
    int face = 0; // ±1 along the length, ±2 across it, ±3 vertical
    if (!clipSlab(ou, du, -k.halfLength, k.halfLength, tIn, tOut, face, 1) ||
        !clipSlab(ov, dv, -k.halfWidth, k.halfWidth, tIn, tOut, face, 2) ||
        !clipSlab(o.z, d.z, k.zBottom, k.zTop, tIn, tOut, face, 3))
        return;
    // An entry after the exit means the ray passes the block. The test against minRange also drops
    // blocks behind the origin, whose entry is negative.
    if (tIn > tOut || tIn <= minRange || tIn >= best.range || face == 0)
        return;
    const double sign = face > 0 ? 1.0 : -1.0;
    Vec3 n{0.0, 0.0, 0.0};
    if (face == 1 || face == -1)
        n = {sign * k.cosYaw, sign * k.sinYaw, 0.0};
    else if (face == 2 || face == -2)
        n = {-sign * k.sinYaw, sign * k.cosYaw, 0.0};
    else
        n = {0.0, 0.0, sign};
    best.range = tIn;
    best.normal = n;
    best.surface = k.surface;
}

// Solves for the crossing with a circle in plan view. d keeps its full length, so t is still the
// distance along the sloping ray.
static void hitPole(const Pole &p, const Vec3 &o, const Vec3 &d, double minRange, Hit &best) {
    const double ex = o.x - p.x, ey = o.y - p.y;
    const double a = d.x * d.x + d.y * d.y;
    // A vertical ray never crosses the side, and a would be a zero divisor below.
    if (a < 1e-14)
        return;
    const double b = 2.0 * (ex * d.x + ey * d.y), c = ex * ex + ey * ey - p.radius * p.radius;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return;
    const double t = (-b - std::sqrt(disc)) / (2.0 * a); // the side facing the scanner
    if (t <= minRange || t >= best.range)
        return;
    // Height is tested at the near crossing alone; the pole has no top surface, so a ray entering
    // above zTop passes.
    const double z = o.z + t * d.z;
    if (z < p.zBottom || z > p.zTop)
        return;
    best.range = t;
    best.normal = {(ex + t * d.x) / p.radius, (ey + t * d.y) / p.radius, 0.0};
    best.surface = Surface::Pole;
}

bool castRay(const SceneView &view, const Vec3 &dir, double minRange, double maxRange, Hit &hit) {
    // Starting at the limit lets the hit functions discard anything beyond it. When the result is
    // false, range still equals maxRange and the normal has not been set by this call.
    hit.range = maxRange;
    hit.surface = Surface::Ground;
    hitGround(view.scene->ground, view.origin, dir, minRange, hit);
    for (const ViewCandidate &c : view.order) {
        if (c.nearest >= hit.range)
            break; // every further object lies beyond the current hit
        if (c.isPole)
            hitPole(view.scene->poles[c.index], view.origin, dir, minRange, hit);
        else
            hitBlock(view.scene->blocks[c.index], view.origin, dir, minRange, hit);
    }
    return hit.range < maxRange;
}
