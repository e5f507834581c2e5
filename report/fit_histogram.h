// report/fit_histogram.h: a small picture of one pair's fit: the histogram
// of its signed point-to-plane distances as placed (above) and after
// registration (below), on one scale of distance and of count.
#pragma once

#include <string>

#include "report/run_record.h"

namespace report {

// The SVG of `pair`'s two histograms, titled "Scans A–B". Every bar is a
// rect of class "placed" or "registered" with its count in data-count (the
// bins below and above the range as bars of their own at either end, their
// class also "under" or "over"); bins without a count draw nothing. Both
// share the count scale of the tallest bin; an end bar taller than that
// stops at the row's top with its count written. The picture is 360 × 210
// pixels whatever the bins.
std::string drawFitHistogram(const RecordedPair &pair);

// The file name of a pair's picture in the report's "fits" folder.
std::string fitHistogramName(int scanA, int scanB);

} // namespace report
