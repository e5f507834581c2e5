/*
 * Builds the small SVG picture of one pair's distances as a single string. The entry point looks
 * for the tallest bin of both fits, makes one count scale of it and draws the two rows with that
 * scale, so that bar heights can be compared between them. One distance axis, taken from a single
 * fit, is then written under the lower row. Nothing is kept between calls; rows and axis agree
 * because both functions work from the same layout constants.
 */
#include "report/fit_histogram.h"

#include <algorithm>
#include <cmath>

#include "report/text.h"

namespace report {

namespace {

constexpr double kWidth = 360, kHeight = 210;
constexpr double kLeft = 34, kRight = 8; // the plot's margins
// The tops leave room for the text between: the upper row ends at 92 and the lower title stands at
// 109; the lower row ends at 178, with the axis text at 191 and the last line at 207 of 210
// pixels.
constexpr double kRowTop[2] = {26, 112}; // each histogram's top
constexpr double kRowHeight = 66;
constexpr double kEndBar = 6; // the width of the under and over bars, apart from the bins

// Draws one histogram's bars in the row at `top`, `scale` pixels a count.
void drawRow(std::string &svg, const RecordedFit &fit, const char *kind, const char *colour,
             double top, double scale, const char *title) {
    // The bins get the 302 pixels from 42 to 344. drawFitHistogram works out the same two edges
    // for the axis's middle label, so change both together. Without bins the division below gives
    // infinity, which goes unused because the loop over the bins does not run.
    const double binsLeft = kLeft + kEndBar + 2, binsRight = kWidth - kRight - kEndBar - 2;
    const double bin = (binsRight - binsLeft) / static_cast<double>(fit.bins.size());
    const double base = top + kRowHeight;
    const auto bar = [&](double x, double w, long long count, const char *extra) {
        if (count <= 0)
            return;
        // The end bars may pass the tallest bin: they stop at the row's top, their count above.
        const double full = static_cast<double>(count) * scale;
        // A bar with a count is at least half a pixel high, so that a rare distance stays visible:
        // with a tallest bin of 1000, a count of 1 would otherwise be 0.066 pixels.
        const double h = std::min(kRowHeight, std::max(0.5, full));
        appendf(svg,
                "<rect class=\"%s%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                "fill=\"%s\" data-count=\"%lld\"/>\n",
                kind, extra, x, base - h, w, h, colour, count);
        if (full > kRowHeight)
            appendf(svg,
                    "<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" fill=\"#555555\" "
                    "text-anchor=\"middle\">%lld</text>\n",
                    x + w / 2, base - h + 9, count);
    };
    bar(kLeft, kEndBar, fit.under, " under");
    // The 0.3 taken off leaves a thin gap between bars; the lower limit keeps the width positive
    // however many bins there are.
    for (size_t k = 0; k < fit.bins.size(); ++k)
        bar(binsLeft + static_cast<double>(k) * bin, std::max(bin - 0.3, 0.3), fit.bins[k], "");
    bar(kWidth - kRight - kEndBar, kEndBar, fit.over, " over");
    appendf(svg,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888888\"/>\n"
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\">%s",
            kLeft, base, kWidth - kRight, base, kLeft, top - 3, title);
    if (std::isfinite(fit.robustSd))
        appendf(svg, ": robust SD %.1f mm, median |d| %.1f mm", fit.robustSd * 1000,
                fit.medianAbsolute * 1000);
    else
        svg += ": no distance";
    svg += "</text>\n";
}

} // namespace

// The order of the numbers matters: 3 and 7 give pair_3_7.svg, 7 and 3 another name.
std::string fitHistogramName(int scanA, int scanB) {
    return "pair_" + std::to_string(scanA) + "_" + std::to_string(scanB) + ".svg";
}

std::string drawFitHistogram(const RecordedPair &pair) {
    std::string svg;
    appendf(svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
            "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
            "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n"
            "<text x=\"%.1f\" y=\"13\" font-size=\"12\" font-weight=\"bold\">Scans %i–%i "
            "<tspan font-weight=\"normal\" font-size=\"10\">(%lld and %lld distances)</tspan>"
            "</text>\n",
            kWidth, kHeight, kWidth, kHeight, kLeft, pair.scanA, pair.scanB, pair.placed.count,
            pair.registered.count);
    // One count scale for both: the tallest bin of either fills its row.
    long long tallest = 1;
    // Starting from 1 keeps the division below defined when neither fit has a count. The under and
    // over counts stay out of it, so that many far distances do not flatten the bins.
    for (const RecordedFit *f : {&pair.placed, &pair.registered})
        for (long long c : f->bins)
            tallest = std::max(tallest, c);
    const double scale = kRowHeight / static_cast<double>(tallest);
    drawRow(svg, pair.placed, "placed", "#f46d43", kRowTop[0], scale, "As placed");
    drawRow(svg, pair.registered, "registered", "#2166ac", kRowTop[1], scale, "After registration");
    // The distance axis under the lower row, with the ends and the middle.
    const RecordedFit &f = pair.registered.bins.empty() ? pair.placed : pair.registered;
    const double binsLeft = kLeft + kEndBar + 2, binsRight = kWidth - kRight - kEndBar - 2;
    // One axis serves both rows, so both fits must share low and width. With low -0.03, width
    // 0.001 and 60 bins, high is 0.03 and the labels read -30 mm, 0 and +30 mm. A middle within
    // rounding of zero is set to 0.0, as it could print as "-0".
    const double low = f.low, high = f.low + f.width * static_cast<double>(f.bins.size());
    const double axis = kRowTop[1] + kRowHeight + 13;
    appendf(svg,
            "<g font-size=\"10\" fill=\"#555555\"><text x=\"%.1f\" y=\"%.1f\">%+.0f mm</text>"
            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>"
            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%+.0f mm</text></g>\n",
            kLeft, axis, low * 1000, 0.5 * (binsLeft + binsRight), axis,
            std::fabs(low + high) < 1e-9 ? 0.0 : 0.5 * (low + high) * 1000, kWidth - kRight, axis,
            high * 1000);
    appendf(svg,
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#555555\">signed distance to "
            "the other scan's plane; tallest bin %lld</text>\n",
            kLeft, kHeight - 3, tallest);
    svg += "</svg>\n";
    return svg;
}

} // namespace report
