// varnel/registration/dense/coarse_search.h: the dense solver's start. Both
// yaws and the height are searched over wide windows, in ever finer steps,
// scored on up to kCoarsePoints points of A by how closely they meet a
// thinned copy of B, so that the passes start within their window even when
// the scans were placed a few degrees off.
#pragma once

#include <cstdint>

#include "varnel/registration/dense/cloud.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel::dense {

// Sets x[kYawA], x[kYawB] and x[kShiftZ] to the best candidate found for
// scans a and b whose kept points A and B hold; leaves x as it is when
// either cloud is empty. The result does not depend on `threads`.
void coarseStart(const Settings &settings, const DenseCloud &A, const DenseCloud &B,
                 const ScanRecord &a, const ScanRecord &b, uint32_t threads, double x[5]);

} // namespace varnel::dense
