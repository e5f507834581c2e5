#include "varnel/geometry/pair.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "pointfiles/messages.h"

#include "varnel/geometry/both_clouds.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/geometry/transform.h"
#include "varnel/setup/chunks.h"

namespace varnel {

static void msgPreparingPair(std::string &out) {
    appendf(out, "Preparing data for registration.... \n");
}

static void msgAssigned(std::string &out, uint32_t count, int32_t pid, uint32_t cubes) {
    appendf(out, "Assigned %" PRIu32 " Points from scan %i to %" PRIu32 " Cubes\n", count, pid,
            cubes);
}

static void msgSortingData(std::string &out) { appendf(out, "Sorting Data\n"); }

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

// The box of the records first .. end - 1 of a BOV cloud as moved by `pose`.
static CloudSummary chunkBox(const BovPoint *raw, size_t first, size_t end,
                             const PoseMatrix &pose) {
    CloudSummary s{};
    for (size_t i = first; i < end; ++i) {
        double p[3];
        movePoint(pose, raw[i].x, raw[i].y, raw[i].z, p);
        if (i == first)
            s = CloudSummary{0, p[0], p[0], p[1], p[1], p[2], p[2]};
        else
            pointfiles::widenBounds(s, p[0], p[1], p[2]);
    }
    return s;
}

// The box of a BOV cloud from the boxes of its chunks, joined in order: as
// summarizeCloud gives it of the moved points.
static CloudSummary joinedBox(const std::vector<CloudSummary> &parts, size_t count) {
    CloudSummary box = parts[0];
    for (size_t c = 1; c < parts.size(); ++c) {
        pointfiles::widenBounds(box, parts[c].minX, parts[c].minY, parts[c].minZ);
        pointfiles::widenBounds(box, parts[c].maxX, parts[c].maxY, parts[c].maxZ);
    }
    box.count = static_cast<uint32_t>(count);
    return box;
}

// The box of a BOV cloud as moved by `pose`, worked out chunk by chunk on
// `threads` threads without keeping the moved points.
static CloudSummary movedBox(const std::vector<BovPoint> &raw, const PoseMatrix &pose,
                             uint32_t threads) {
    std::vector<CloudSummary> parts(chunkCount(raw.size()));
    forEachChunk(threads, raw.size(), [&](size_t c, size_t first, size_t end) {
        parts[c] = chunkBox(raw.data(), first, end, pose);
    });
    return joinedBox(parts, raw.size());
}

// Reads a BOV file by ranges on `threads` threads of the pool; with `box`,
// the boxes of its chunks as moved by `pose` are worked out as the ranges
// arrive, and the cloud's box from them once all are in (when the read came
// short, from the records kept); with `hash`, the file's content hash, taken
// as the ranges arrive.
static uint32_t readCloud(const char *path, std::vector<BovPoint> &raw, std::string &err,
                          uint32_t threads, const PoseMatrix &pose, CloudSummary *box,
                          std::string *hash) {
    static_assert(pointfiles::kBovRangeRecords % kChunkItems == 0,
                  "a range of records is a whole number of chunks");
    if (hash && threads == 1) {
        // On one thread the ranges bring no gain, and a read in one piece
        // hashes each piece of it while it is still in the core's cache.
        const uint32_t count = pointfiles::readBovFile(path, raw, err, hash);
        if (box && count > 0)
            *box = movedBox(raw, pose, threads);
        return count;
    }
    std::vector<CloudSummary> parts;
    size_t sized = 0;
    pointfiles::BovRangeHooks hooks;
    if (box) {
        hooks.sized = [&](size_t records) {
            sized = records;
            parts.resize(chunkCount(records));
        };
        hooks.arrived = [&](size_t first, size_t end) {
            for (size_t at = first; at < end; at += kChunkItems)
                parts[at / kChunkItems] =
                    chunkBox(raw.data(), at, std::min(end, at + kChunkItems), pose);
        };
    }
    const uint32_t count = pointfiles::readBovFileInRanges(
        path, raw, err,
        [&](size_t ranges, const std::function<void(size_t)> &read) {
            runTasks(threads, ranges, read);
        },
        hooks, hash);
    // Every range arrived unless the read came short of the records sized.
    if (box && count > 0)
        *box = sized == count ? joinedBox(parts, count) : movedBox(raw, pose, threads);
    return count;
}

// Starts a pair: the progress line, and the previous pair's arrays released.
static void beginPair(PairWorkspace &ws, std::string &out) {
    msgPreparingPair(out);
    ws.rawA = std::vector<BovPoint>();
    ws.rawB = std::vector<BovPoint>();
    ws.pointsA = std::vector<GridPoint>();
    ws.pointsB = std::vector<GridPoint>();
}

// Lays the grid over the overlap of the two boxes and gives every point of
// both clouds its cube index; `pids` names the scans in the "Assigned" lines,
// which text input (null) does without.
static void gridPair(const Settings &s, PairWorkspace &ws, const CloudSummary &summaryA,
                     const CloudSummary &summaryB, const int32_t *pids, std::string &out) {
    const CloudSummary box = overlapBox(summaryA, summaryB);
    ws.gridA = buildCubeGrid(ws.pointsA.data(), ws.countA, box, s.cubeSize, s.ZMIN, s.ZMAX, out);
    if (pids)
        msgAssigned(out, ws.countA, pids[0], ws.gridA.cubeCount);
    // The same box and cube size give the same grid: laid once, so that a
    // refused grid is reported once per pair.
    ws.gridB = ws.gridA;
    for (uint32_t i = 0; i < ws.countB; ++i)
        ws.pointsB[i].cube =
            assignCubeIndex(ws.gridB, ws.pointsB[i].x, ws.pointsB[i].y, ws.pointsB[i].z);
    if (pids)
        msgAssigned(out, ws.countB, pids[1], ws.gridB.cubeCount);
}

static void trimPair(PairWorkspace &ws) {
    ws.countA = trimmedCount(ws.pointsA.data(), ws.countA, ws.gridA.cubeCount);
    ws.countB = trimmedCount(ws.pointsB.data(), ws.countB, ws.gridB.cubeCount);
}

bool prepareScanPair(const Settings &settings, const std::vector<ScanRecord> &scans,
                     PairWorkspace &ws, uint32_t scanA, uint32_t scanB, ConsoleText &console) {
    beginPair(ws, console.out);
    const ScanRecord &a = scans[scanA];
    const ScanRecord &b = scans[scanB];
    const PoseMatrix poseA = poseOfScan(a);
    const PoseMatrix poseB = poseOfScan(b);
    // Each cloud's failure line is kept apart and A's printed first.
    std::string errA, errB;
    CloudSummary summaryA{}, summaryB{};
    const uint32_t threadsEach =
        ws.bothCloudsAtOnce ? std::max<uint32_t>(1, ws.threads / 2) : ws.threads;
    const auto load = [&](const ScanRecord &scan, const PoseMatrix &pose,
                          std::vector<BovPoint> &raw, std::vector<GridPoint> &points,
                          uint32_t &count, CloudSummary &summary, std::string &err,
                          std::string &hash) {
        // A pair job names its inputs by their content, hashed as the ranges
        // come in. The box only for the dense solver, which moves the points
        // itself.
        count = readCloud(scan.bovFileName.c_str(), raw, err, threadsEach, pose,
                          ws.forDenseSolver ? &summary : nullptr, ws.hashClouds ? &hash : nullptr);
        if (count == 0 || ws.forDenseSolver)
            return;
        points.resize(count);
        transformPoints(raw.data(), pose, count, points.data());
        summary = pointfiles::summarizeCloud(points.data(), count);
    };
    forBothClouds(
        ws.bothCloudsAtOnce,
        [&] { load(a, poseA, ws.rawA, ws.pointsA, ws.countA, summaryA, errA, ws.hashA); },
        [&] { load(b, poseB, ws.rawB, ws.pointsB, ws.countB, summaryB, errB, ws.hashB); });
    console.err += errA + errB;
    if (ws.countA == 0 || ws.countB == 0) {
        ws.pointsA = std::vector<GridPoint>(); // as before: nothing moved for a pair not ready
        ws.pointsB = std::vector<GridPoint>();
        return false;
    }
    const int32_t pids[2] = {a.PID, b.PID};
    if (ws.forDenseSolver) {
        // The dense solver keeps each cloud in its own frame and orders it
        // itself: the grid is laid for its lines only, the raw records stay
        // as read.
        ws.gridA = buildCubeGrid(nullptr, 0, overlapBox(summaryA, summaryB), settings.cubeSize,
                                 settings.ZMIN, settings.ZMAX, console.out);
        ws.gridB = ws.gridA;
        msgAssigned(console.out, ws.countA, pids[0], ws.gridA.cubeCount);
        msgAssigned(console.out, ws.countB, pids[1], ws.gridB.cubeCount);
        msgSortingData(console.out);
        return true;
    }
    gridPair(settings, ws, summaryA, summaryB, pids, console.out);

    msgSortingData(console.out);
    forBothClouds(
        ws.bothCloudsAtOnce, [&] { sortBovCloud(ws.rawA, ws.pointsA, ws.countA, poseA, ws.gridA); },
        [&] { sortBovCloud(ws.rawB, ws.pointsB, ws.countB, poseB, ws.gridB); });
    trimPair(ws);
    return true;
}

void movePairAgain(PairWorkspace &ws, const PoseMatrix &poseA, const PoseMatrix &poseB) {
    forBothClouds(
        ws.bothCloudsAtOnce,
        [&] { moveIntoGridSorted(ws.rawA.data(), ws.countA, poseA, ws.gridA, ws.pointsA.data()); },
        [&] { moveIntoGridSorted(ws.rawB.data(), ws.countB, poseB, ws.gridB, ws.pointsB.data()); });
}

Outcome prepareTextPair(const Settings &settings, PairWorkspace &ws, const char *fileA,
                        const char *fileB, bool &ready) {
    ready = false;
    std::string out;
    beginPair(ws, out);
    fputs(out.c_str(), stdout);
    CloudSummary summaryA{}, summaryB{};
    if (!pointfiles::readTextPoints(fileA, settings.ZMIN, settings.ZMAX, ws.pointsA, summaryA)) {
        pointfiles::msgIfNotRegularFile(fileA);
        return notOpened(fileA);
    }
    if (!pointfiles::readTextPoints(fileB, settings.ZMIN, settings.ZMAX, ws.pointsB, summaryB)) {
        pointfiles::msgIfNotRegularFile(fileB);
        return notOpened(fileB);
    }
    ws.countA = summaryA.count;
    ws.countB = summaryB.count;
    if (ws.countA == 0 || ws.countB == 0)
        return done();

    out.clear();
    gridPair(settings, ws, summaryA, summaryB, nullptr, out);
    msgSortingData(out);
    fputs(out.c_str(), stdout);
    sortGridPointsByCube(ws.pointsA.data(), ws.countA);
    sortGridPointsByCube(ws.pointsB.data(), ws.countB);
    trimPair(ws);
    ready = true;
    return done();
}

} // namespace varnel
