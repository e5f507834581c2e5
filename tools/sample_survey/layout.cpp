#include "tools/sample_survey/layout.h"

#include <algorithm>
#include <cmath>

#include "tools/sample_survey/random.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;
constexpr double kScanSpacing = 27.0; // typical distance between neighbouring set-ups
constexpr double kSpacingMin = 21.0;  // every neighbouring pair stays within 20 to 35 m
constexpr double kSpacingMax = 34.0;
constexpr double kCourtyardMargin = 16.0; // open ground between the set-ups and the buildings

double roundTo(double v, double step) { return std::round(v / step) * step; }

double distance2d(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// Distance from (px, py) to the segment from a to b.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return distance2d(px, py, ax + t * dx, ay + t * dy);
}

struct Spot {
    double x, y;
};

bool spacingIsRealistic(const std::vector<Spot> &spots) {
    const size_t n = spots.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = i + 1; k < n; ++k) {
            const double d = distance2d(spots[i].x, spots[i].y, spots[k].x, spots[k].y);
            const bool neighbours = k == i + 1 || (n > 2 && i == 0 && k == n - 1);
            if (neighbours ? (d < kSpacingMin || d > kSpacingMax) : d < kSpacingMin)
                return false;
        }
    }
    return true;
}

// The set-ups walk round a loop, as a crew works round a square, each one
// 20 to 35 m from the one before; the last closes the loop.
std::vector<Spot> placeScanners(Random &rng, int count) {
    std::vector<Spot> ideal(static_cast<size_t>(count), Spot{0.0, 0.0});
    if (count == 2) {
        ideal[0] = {-0.5 * kScanSpacing, 0.0};
        ideal[1] = {0.5 * kScanSpacing, 0.0};
    } else if (count > 2) {
        const double radius = kScanSpacing / (2.0 * std::sin(kPi / count));
        const double start = uniformIn(rng, 0.0, 2.0 * kPi);
        for (int i = 0; i < count; ++i) {
            const double a = start + 2.0 * kPi * i / count;
            ideal[static_cast<size_t>(i)] = {radius * std::cos(a), radius * std::sin(a)};
        }
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::vector<Spot> spots = ideal;
        for (Spot &s : spots) {
            s.x += uniformIn(rng, -2.5, 2.5);
            s.y += uniformIn(rng, -2.5, 2.5);
        }
        if (spacingIsRealistic(spots))
            return spots;
    }
    return ideal;
}

Ground makeGround(Random &rng) {
    Ground g;
    g.z0 = 0.0;
    g.ax = uniformIn(rng, -0.025, 0.025);
    g.ay = uniformIn(rng, -0.025, 0.025);
    g.axx = uniformIn(rng, -0.0004, 0.0004);
    g.axy = uniformIn(rng, -0.0003, 0.0003);
    g.ayy = uniformIn(rng, -0.0004, 0.0004);
    return g;
}

// A block standing on the ground: its foot lies below the ground everywhere
// under it, its top `height` above the ground at its centre.
Block standingBlock(const Ground &g, double cx, double cy, double yaw, double length, double width,
                    double height, Surface surface) {
    const double groundAtCentre = groundHeight(g, cx, cy);
    return {cx,           cy,          std::cos(yaw),        std::sin(yaw),
            0.5 * length, 0.5 * width, groundAtCentre - 3.0, groundAtCentre + height,
            surface};
}

struct Courtyard {
    double xMin, xMax, yMin, yMax;
};

// Buildings line the courtyard on all four sides, with streets between them;
// each has a few pillars or porches standing out of its courtyard face.
void addBuildings(Random &rng, const Ground &g, const Courtyard &c, std::vector<Block> &blocks) {
    for (int side = 0; side < 4; ++side) {
        const bool alongX = side < 2; // sides 0, 1: south and north; 2, 3: west and east
        const double from = (alongX ? c.xMin : c.yMin) - 8.0, to = (alongX ? c.xMax : c.yMax) + 8.0;
        const double edge = side == 0 ? c.yMin : side == 1 ? c.yMax : side == 2 ? c.xMin : c.xMax;
        const double outward = (side == 0 || side == 2) ? -1.0 : 1.0;
        double s = from;
        while (s < to) {
            const double length = uniformIn(rng, 12.0, 24.0), depth = uniformIn(rng, 8.0, 14.0);
            const double height = uniformIn(rng, 7.0, 16.0), setback = uniformIn(rng, 0.0, 1.5);
            const double along = s + 0.5 * length;
            const double across = edge + outward * (setback + 0.5 * depth);
            const double cx = alongX ? along : across, cy = alongX ? across : along;
            blocks.push_back(standingBlock(g, cx, cy, alongX ? 0.0 : 0.5 * kPi, length, depth,
                                           height, Surface::Facade));
            const int pillars = static_cast<int>(uniformIn(rng, 0.0, 4.0));
            for (int p = 0; p < pillars; ++p) {
                const double w = uniformIn(rng, 1.0, 3.0), out = uniformIn(rng, 0.4, 0.9);
                const double at = uniformIn(rng, s + w, s + length - w);
                const double face = edge + outward * setback;
                const double pa = face - outward * 0.5 * out + outward * 0.05; // overlaps the wall
                const double px = alongX ? at : pa, py = alongX ? pa : at;
                blocks.push_back(standingBlock(g, px, py, alongX ? 0.0 : 0.5 * kPi, w, out + 0.1,
                                               uniformIn(rng, 2.5, height), Surface::Facade));
            }
            s += length + (uniformIn(rng, 0.0, 1.0) < 0.6 ? uniformIn(rng, 4.0, 9.0) : 0.0);
        }
    }
}

struct Obstacle {
    double x, y, radius;
};

bool isClear(const std::vector<Obstacle> &taken, const std::vector<Spot> &scanners, double x,
             double y, double radius, double scannerClearance) {
    for (const Spot &s : scanners)
        if (distance2d(x, y, s.x, s.y) < radius + scannerClearance)
            return false;
    for (const Obstacle &o : taken)
        if (distance2d(x, y, o.x, o.y) < radius + o.radius + 0.5)
            return false;
    return true;
}

// Free-standing walls, boxes (cars, containers, crates) and poles inside the
// courtyard, none within a few metres of a scanner.
void addFurniture(Random &rng, const Ground &g, const Courtyard &c,
                  const std::vector<Spot> &scanners, Scene &scene) {
    std::vector<Obstacle> taken;
    const int count = static_cast<int>(scanners.size());
    double centreX = 0.0, centreY = 0.0;
    for (const Spot &s : scanners) {
        centreX += s.x / count;
        centreY += s.y / count;
    }
    const int walls = std::max(1, count / 2);
    for (int w = 0; w < walls; ++w) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const double length = uniformIn(rng, 8.0, 14.0), yaw = uniformIn(rng, 0.0, kPi);
            // The first wall stands in the middle, between the set-ups.
            const double x = w == 0 ? centreX + uniformIn(rng, -4.0, 4.0)
                                    : uniformIn(rng, c.xMin + 3, c.xMax - 3);
            const double y = w == 0 ? centreY + uniformIn(rng, -4.0, 4.0)
                                    : uniformIn(rng, c.yMin + 3, c.yMax - 3);
            const double hx = 0.5 * length * std::cos(yaw), hy = 0.5 * length * std::sin(yaw);
            bool clear = true;
            for (const Spot &s : scanners)
                clear = clear && distanceToSegment(s.x, s.y, x - hx, y - hy, x + hx, y + hy) > 4.0;
            if (!clear || !isClear(taken, {}, x, y, 0.5 * length, 0.0))
                continue;
            scene.blocks.push_back(
                standingBlock(g, x, y, yaw, length, 0.3, uniformIn(rng, 2.0, 3.0), Surface::Wall));
            taken.push_back({x, y, 0.5 * length});
            break;
        }
    }
    for (int b = 0; b < 2 * count + 2; ++b) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const double length = uniformIn(rng, 1.5, 5.0), width = uniformIn(rng, 1.2, 2.5);
            const double x = uniformIn(rng, c.xMin + 2, c.xMax - 2),
                         y = uniformIn(rng, c.yMin + 2, c.yMax - 2);
            const double radius = 0.5 * std::hypot(length, width);
            if (!isClear(taken, scanners, x, y, radius, 3.0))
                continue;
            scene.blocks.push_back(standingBlock(g, x, y, uniformIn(rng, 0.0, kPi), length, width,
                                                 uniformIn(rng, 0.8, 2.6), Surface::Box));
            taken.push_back({x, y, radius});
            break;
        }
    }
    for (int p = 0; p < 3 * count; ++p) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const double x = uniformIn(rng, c.xMin + 1, c.xMax - 1),
                         y = uniformIn(rng, c.yMin + 1, c.yMax - 1);
            const double radius = uniformIn(rng, 0.06, 0.15);
            if (!isClear(taken, scanners, x, y, radius, 2.5))
                continue;
            const double foot = groundHeight(g, x, y);
            scene.poles.push_back({x, y, radius, foot - 1.0, foot + uniformIn(rng, 3.5, 8.0)});
            taken.push_back({x, y, radius});
            break;
        }
    }
}

// Sparser scans need coarser cubes, so that a pair still has cubes that
// both scans fill, fewer points behind a good pair, and a higher RMS limit:
// with fewer neighbours more correspondences fall on badly shaped planes.
SurveySettings settingsFor(const SurveyOptions &o) {
    SurveySettings s;
    if (o.pointsPerScan < 100000) {
        s.cubeSize = 2.0;
        s.MINNUMPTS = 200;
        s.RMSTHRESH = 0.07;
    } else if (o.pointsPerScan < 400000) {
        s.cubeSize = 1.5;
        s.MINNUMPTS = 500;
        s.RMSTHRESH = 0.06;
    }
    return s;
}

// Gives the height errors signs that nearly cancel: registration sees only
// the heights of scans against each other, so an error common to all scans
// would stay whatever it achieved. Larger errors are signed first, each
// against the sum so far.
void balanceHeightErrors(Random &rng, std::vector<ScanPlan> &scans) {
    std::vector<size_t> order(scans.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return scans[a].heightError > scans[b].heightError;
    });
    double sum = 0.0;
    for (size_t i : order) {
        const double sign = sum > 0.0 ? -1.0 : sum < 0.0 ? 1.0 : randomSign(rng);
        scans[i].heightError *= sign;
        sum += scans[i].heightError;
    }
}

} // namespace

Vec3 sceneToSurvey(const SurveyPlan &plan, const Vec3 &p) {
    const double c = std::cos(plan.siteRotation * kDegree),
                 s = std::sin(plan.siteRotation * kDegree);
    return {plan.siteEasting + c * p.x - s * p.y, plan.siteNorthing + s * p.x + c * p.y,
            plan.siteHeight + p.z};
}

SurveyPlan planSurvey(const SurveyOptions &options) {
    SurveyPlan plan;
    plan.options = options;
    plan.settings = settingsFor(options);
    Random rng = makeRandom(options.seed, 0);
    plan.siteEasting = 480000.0 + std::round(uniformIn(rng, 200.0, 800.0));
    plan.siteNorthing = 5000000.0 + std::round(uniformIn(rng, 200.0, 800.0));
    plan.siteHeight = roundTo(uniformIn(rng, 250.0, 400.0), 0.01);
    plan.siteRotation = uniformIn(rng, 10.0, 80.0);

    const std::vector<Spot> spots = placeScanners(rng, options.scans);
    plan.scene.ground = makeGround(rng);
    Courtyard court{1e300, -1e300, 1e300, -1e300};
    for (const Spot &s : spots) {
        court.xMin = std::min(court.xMin, s.x - kCourtyardMargin);
        court.xMax = std::max(court.xMax, s.x + kCourtyardMargin);
        court.yMin = std::min(court.yMin, s.y - kCourtyardMargin);
        court.yMax = std::max(court.yMax, s.y + kCourtyardMargin);
    }
    addBuildings(rng, plan.scene.ground, court, plan.scene.blocks);
    addFurniture(rng, plan.scene.ground, court, spots, plan.scene);

    const double c = std::cos(plan.siteRotation * kDegree),
                 s = std::sin(plan.siteRotation * kDegree);
    for (size_t i = 0; i < spots.size(); ++i) {
        ScanPlan scan;
        scan.PID = static_cast<int>(i) + 1;
        scan.kind = static_cast<ScanKind>(i % 3);
        const double tripod = uniformIn(rng, 1.45, 1.75);
        const Vec3 survey =
            sceneToSurvey(plan, {spots[i].x, spots[i].y,
                                 groundHeight(plan.scene.ground, spots[i].x, spots[i].y) + tripod});
        // The truth is kept at the precision it is written with, and the
        // scanner samples from exactly that pose.
        scan.X = roundTo(survey.x, 1e-4);
        scan.Y = roundTo(survey.y, 1e-4);
        scan.Z = roundTo(survey.z, 1e-4);
        const double ex = scan.X - plan.siteEasting, ey = scan.Y - plan.siteNorthing;
        scan.sceneOrigin = {c * ex + s * ey, -s * ex + c * ey, scan.Z - plan.siteHeight};
        scan.Roll = roundTo(uniformIn(rng, -0.6, 0.6), 1e-6);
        scan.Pitch = roundTo(uniformIn(rng, -0.6, 0.6), 1e-6);
        scan.Yaw = roundTo(uniformIn(rng, 0.0, 360.0), 1e-6);
        scan.sceneYaw = scan.Yaw - plan.siteRotation;
        scan.yawError = randomSign(rng) * roundTo(uniformIn(rng, 0.05, 0.30), 1e-4);
        scan.heightError = roundTo(uniformIn(rng, 0.01, 0.05), 1e-4); // its sign is chosen below
        scan.antennaHeight = roundTo(uniformIn(rng, 0.15, 0.35), 1e-3);
        plan.scans.push_back(scan);
    }
    balanceHeightErrors(rng, plan.scans);
    return plan;
}
