// report/section_layout.h: what the report's sections show: the slice, the
// window of the overview, and the crop around one pair.
#pragma once

#include "report/sections.h"
#include "report/survey_model.h"

namespace report {

// The sections' request: the slice, and the overview over every scan with a
// margin that reaches the walls the scans share.
SectionRequest sectionRequest(const SurveyModel &model, double sliceZ, double thickness);

// The crop around the worst pair: its two scans alone, at full resolution,
// about the place where both see most of the same walls in the slice (the
// pair's middle when they share none).
SectionRequest cropRequest(const SurveyModel &model, const SectionRequest &sections,
                           const PairEntry &pair);

} // namespace report
