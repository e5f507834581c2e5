// report/network_svg.h: the network plot: a top view of the survey in two
// panels, the pairs coloured by their RMS as placed and after registration,
// every scan with its PID and, after registration, its corrections.
#pragma once

#include <cstdio>
#include <string>

#include "report/survey_model.h"

namespace report {

// Where a panel draws the survey: a point (x, y) of the model (survey
// coordinates less the origin) lands at column left + (x − minX) · scale,
// row top + (maxY − y) · scale, in SVG pixels; north is up.
struct PanelFrame {
    double left = 0, top = 0, minX = 0, maxY = 0, scale = 1;
};

struct NetworkPlot {
    std::string svg;
    int width = 0, height = 0;
    PanelFrame before, after;
    int labelsLeftOut = 0; // scan and pair labels that found no free place
};

// The RMS scale both panels share, in metres: the upper bounds of its
// classes (the last class has none) and their colours as "#rrggbb".
struct RmsClass {
    double upTo; // the class holds RMS values below this; infinity for the last
    const char *colour;
};
extern const RmsClass kRmsClasses[6];
extern const char *const kNoRmsColour; // a pair without an RMS (not evaluated, no overlap)

// The colour of a weighted RMS on that scale.
const char *rmsColour(bool has, double rms);

// Draws the plot. Each panel's frame is also written into the SVG as
// attributes of the panel's group (data-left, data-top, data-min-x,
// data-max-y, data-scale), and the origin into the root's (data-origin-x,
// data-origin-y), so that a reader can find a survey point's pixel.
NetworkPlot drawNetwork(const SurveyModel &model);

// The same plot written to `out` as it is drawn, in pieces (plot.svg stays
// empty): the plot of a survey of 100 000 scans is hundreds of megabytes.
// False when a write failed.
bool drawNetwork(const SurveyModel &model, FILE *out, NetworkPlot &plot);

} // namespace report
