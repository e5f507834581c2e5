/*
 * Measures how far apart two text point clouds lie by evaluating A against B and B against A in
 * one workspace, then prints the mean of both.
 */
#include "varnel/registration/two_datasets.h"

#include <cstdio>

#include "varnel/geometry/pair.h"
#include "varnel/registration/correspondence.h"

namespace varnel {

static void msgTwoDatasetRms(double rms, int32_t points) {
    printf("RMS = %lf calculated from %i pts\n", rms, points);
}

Outcome evaluateTwoDatasets(const Settings &settings, const char *fileA, const char *fileB) {
    PairWorkspace ws;
    bool ready = false;
    const Outcome prepared = prepareTextPair(settings, ws, fileA, fileB, ready);
    // An ok result with ready still false also returns here, so success can come without an RMS
    // line.
    if (!prepared.ok() || !ready)
        return prepared;
    int32_t points = 0;
    const double aToB = computeCloudRms(settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA,
                                        ws.countA, ws.countB, points);
    // The second evaluation's count alone is reported, against the same grid.
    const double bToA = computeCloudRms(settings, ws.pointsB.data(), ws.pointsA.data(), ws.gridA,
                                        ws.countB, ws.countA, points);
    // The mean is not weighted by point counts: 0.2 and 0.4 give 0.3.
    msgTwoDatasetRms((aToB + bToA) * 0.5, points);
    return done();
}

} // namespace varnel
