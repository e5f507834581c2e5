// varnel/setup/point_records.h: the point-file records, which varnel uses as
// its own, under varnel's names.
#pragma once

#include "pointfiles/bov.h"
#include "pointfiles/text_points.h"

namespace varnel {

using pointfiles::BovPoint;
using pointfiles::CloudSummary;
using pointfiles::GridPoint;
using pointfiles::OffsetHeader;

} // namespace varnel
