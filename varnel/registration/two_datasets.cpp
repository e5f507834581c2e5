#include "varnel/registration/two_datasets.h"

#include <cstdio>

#include "varnel/geometry/pair.h"
#include "varnel/registration/correspondence.h"

static void msgTwoDatasetRms(double rms, int32_t points) {
    printf("RMS = %lf calculated from %i pts\n", rms, points);
}

void evaluateTwoDatasets(const RunState &run, const char *fileA, const char *fileB) {
    PairWorkspace ws;
    if (!preparePair(run, ws, fileA, 0, fileB, 1, PairFileKind::Text))
        return;
    int32_t points = 0;
    const double aToB = computeCloudRms(run.settings, ws.pointsA.data(), ws.pointsB.data(),
                                        ws.gridA, ws.countA, ws.countB, points);
    // The second evaluation's count alone is reported, against the same grid.
    const double bToA = computeCloudRms(run.settings, ws.pointsB.data(), ws.pointsA.data(),
                                        ws.gridA, ws.countB, ws.countA, points);
    msgTwoDatasetRms((aToB + bToA) * 0.5, points);
}
