#include "varnel/geometry/pair.h"

#include <cinttypes>
#include <cstdio>

#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/geometry/transform.h"

static void msgPreparingPair() { printf("Preparing data for registration.... \n"); }

static void msgAssigned(uint32_t count, int32_t pid, uint32_t cubes) {
    printf("Assigned %" PRIu32 " Points from scan %i to %" PRIu32 " Cubes\n", count, pid, cubes);
}

static void msgSortingData() { printf("Sorting Data\n"); }

static PoseMatrix poseOfScan(const ScanRecord &scan) {
    return buildPoseMatrix(scan.Roll, scan.Pitch, scan.Yaw, 1.0, scan.position.x, scan.position.y,
                           scan.position.z);
}

// The intersection of two boxes: the larger minimum and the smaller maximum
// on every axis. It may be empty; the grid then has no cubes on that axis.
static CloudSummary overlapBox(const CloudSummary &a, const CloudSummary &b) {
    CloudSummary o{};
    o.minX = a.minX > b.minX ? a.minX : b.minX;
    o.maxX = a.maxX < b.maxX ? a.maxX : b.maxX;
    o.minY = a.minY > b.minY ? a.minY : b.minY;
    o.maxY = a.maxY < b.maxY ? a.maxY : b.maxY;
    o.minZ = a.minZ > b.minZ ? a.minZ : b.minZ;
    o.maxZ = a.maxZ < b.maxZ ? a.maxZ : b.maxZ;
    return o;
}

// The count after trimming a sorted cloud: the position of its last record
// that carries the outside index, or the count itself when none does. So one
// outside record falls out of the counted range and the others stay in it.
static uint32_t trimmedCount(const GridPoint *points, uint32_t count, uint32_t outside) {
    for (uint32_t p = count; p-- > 0;)
        if (points[p].cube == outside)
            return p;
    return count;
}

// Moves a BOV cloud by its scan's pose, the cube indexes taken from `points`
// (record i of both is the same point), then sorts the raw records by cube
// with the moved points' storage as working space and moves them again into
// `points`: both arrays end sorted alike, record i still the same point.
static void sortBovCloud(std::vector<BovPoint> &raw, std::vector<GridPoint> &points, uint32_t count,
                         const PoseMatrix &pose, const CubeGrid &grid) {
    for (uint32_t i = 0; i < count; ++i)
        raw[i].slot = points[i].cube;
    sortBovBySlot(raw.data(), count, points.data());
    transformIntoGrid(raw.data(), pose, count, grid, points.data());
}

uint32_t preparePair(const RunState &run, PairWorkspace &ws, const char *fileA, uint32_t scanA,
                     const char *fileB, uint32_t scanB, PairFileKind kind) {
    const Settings &s = run.settings;
    msgPreparingPair();
    ws.rawA = std::vector<BovPoint>();
    ws.rawB = std::vector<BovPoint>();
    ws.pointsA = std::vector<GridPoint>();
    ws.pointsB = std::vector<GridPoint>();

    CloudSummary summaryA{}, summaryB{};
    if (kind == PairFileKind::Bov) {
        ws.countA = readBovFile(fileA, ws.rawA);
        ws.countB = readBovFile(fileB, ws.rawB);
    } else {
        ws.pointsA = readTextPoints(fileA, s.ZMIN, s.ZMAX, summaryA);
        ws.pointsB = readTextPoints(fileB, s.ZMIN, s.ZMAX, summaryB);
        ws.countA = summaryA.count;
        ws.countB = summaryB.count;
    }
    if (ws.countA == 0 || ws.countB == 0)
        return 0;

    PoseMatrix poseA{}, poseB{};
    if (kind == PairFileKind::Bov) {
        poseA = poseOfScan(run.scans[scanA]);
        poseB = poseOfScan(run.scans[scanB]);
        ws.pointsA.resize(ws.countA);
        ws.pointsB.resize(ws.countB);
        transformPoints(ws.rawA.data(), poseA, ws.countA, ws.pointsA.data());
        transformPoints(ws.rawB.data(), poseB, ws.countB, ws.pointsB.data());
        summaryA = summarizeCloud(ws.pointsA.data(), ws.countA);
        summaryB = summarizeCloud(ws.pointsB.data(), ws.countB);
    }

    const CloudSummary box = overlapBox(summaryA, summaryB);
    const bool printAssigned = run.runMode != kRmsOfTwoDatasets;
    ws.gridA = buildCubeGrid(ws.pointsA.data(), ws.countA, box, run.cubeSize, s.ZMIN, s.ZMAX);
    if (printAssigned)
        msgAssigned(ws.countA, run.scans[scanA].PID, ws.gridA.cubeCount);
    // The same box and cube size give the same grid: laid once, so that a
    // refused grid is reported once per pair.
    ws.gridB = ws.gridA;
    for (uint32_t i = 0; i < ws.countB; ++i)
        ws.pointsB[i].cube =
            assignCubeIndex(ws.gridB, ws.pointsB[i].x, ws.pointsB[i].y, ws.pointsB[i].z);
    if (printAssigned)
        msgAssigned(ws.countB, run.scans[scanB].PID, ws.gridB.cubeCount);

    msgSortingData();
    if (kind == PairFileKind::Bov) {
        sortBovCloud(ws.rawA, ws.pointsA, ws.countA, poseA, ws.gridA);
        sortBovCloud(ws.rawB, ws.pointsB, ws.countB, poseB, ws.gridB);
    } else {
        sortGridPointsByCube(ws.pointsA.data(), ws.countA);
        sortGridPointsByCube(ws.pointsB.data(), ws.countB);
    }

    ws.countA = trimmedCount(ws.pointsA.data(), ws.countA, ws.gridA.cubeCount);
    ws.countB = trimmedCount(ws.pointsB.data(), ws.countB, ws.gridB.cubeCount);
    return 1;
}
