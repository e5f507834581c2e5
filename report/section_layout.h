// report/section_layout.h: what the report's sections show: the slice, the
// window of the overview, and the crop around one pair.
#pragma once

#include "report/sections.h"
#include "report/survey_model.h"

namespace report {

// The width of the page's column (CSS pixels): the overview is at most as
// wide, and at most twice as tall, so that the page shows it at its own size
// and a survey longer north to south than east to west still gets the
// page's width.
constexpr int kPageWidth = 1260;
constexpr int kOverviewMaxWidth = kPageWidth, kOverviewMaxHeight = 2 * kPageWidth;

// The sections' request: the slice at `sliceZ`, `thickness` thick (0: the
// thinnest that shows the sparsest scan's walls as unbroken lines, chosen
// from the point density), the overview framed on the slice points of every
// scan as placed and as updated, at the finest round pixel size that fits
// it into kOverviewMaxWidth × kOverviewMaxHeight, or the density's pixel
// (densityPixel of the sparsest scan at `thickness`, else at
// kDensityThickness) where that is coarser. With `readScans`
// false no point file is read: the thickness is 0.1 m (or as given) and the
// overview is framed on the scanners with a margin of half GPSMAXDIST.
SectionRequest sectionRequest(const SurveyModel &model, double sliceZ, double thickness,
                              bool readScans);

// The crop around the pair `pairIndex` (the worst): its two scans alone,
// at 1 cm a pixel, about the place where both see most of the same walls in
// the slice, its dots large enough for the wall density of the slice. When
// the two share no wall, the pair of the model that shares most takes its
// place (`pairIndex` is set to it, and cropOfWorst is false); when no pair
// shares any, the crop shows the worst pair's middle.
SectionRequest cropRequest(const SurveyModel &model, const SectionRequest &sections,
                           int &pairIndex);

// The title lines of the two pictures of `request`, written into their band;
// with `epsg` (not 0) they end naming the coordinate system where it fits.
void titleSections(SectionRequest &request, double originZ, const char *before, const char *after,
                   int epsg = 0);

} // namespace report
