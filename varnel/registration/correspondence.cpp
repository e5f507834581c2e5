#include "varnel/registration/correspondence.h"

// Placeholder until the correspondence search lands.
double findCorrespondence(GridPoint, const GridPoint *, uint32_t, uint32_t, int32_t, GridPoint &) {
    return kNoResult;
}

void projectOntoPlane(const Plane &, double, const double p[3], double out[3]) {
    for (int a = 0; a < 3; ++a)
        out[a] = p[a];
}

double computeCloudRms(const Settings &, const GridPoint *, const GridPoint *, const CubeGrid &,
                       uint32_t, uint32_t, int32_t &pointCount) {
    pointCount = 0;
    return kNoResult;
}
