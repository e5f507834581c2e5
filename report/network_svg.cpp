#include "report/network_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "report/plot_labels.h"
#include "report/quality.h"
#include "report/text.h"

namespace report {

// Limits are exclusive and must rise, as rmsColour takes the first class above the value. The
// legend's names for these classes are written out in drawLegend in the same order, so a changed
// limit needs a changed name there.
const RmsClass kRmsClasses[6] = {
    {0.005, "#1a9641"}, {0.010, "#73c378"}, {0.020, "#e6b800"},
    {0.040, "#f46d43"}, {0.080, "#d73027"}, {std::numeric_limits<double>::infinity(), "#7b1fa2"},
};
const char *const kNoRmsColour = "#9e9e9e";

// Values of 999 and more count as no RMS, like a missing or non-finite one. Otherwise the first
// limit above the value decides: 0.012 is not below 0.005 or 0.010 but is below 0.020, so it gets
// "#e6b800"; exactly 0.010 gets that colour too.
const char *rmsColour(bool has, double rms) {
    if (!has || !std::isfinite(rms) || rms >= 999.0)
        return kNoRmsColour;
    for (const RmsClass &c : kRmsClasses)
        if (rms < c.upTo)
            return c.colour;
    return kRmsClasses[5].colour;
}

namespace {

// The page's geometry in SVG pixels.
constexpr double kWidth = 1200;
constexpr double kPanelGap = 40;
constexpr double kMargin = 20;
// Comes to 560 pixels: 1200 less two margins of 20 and the gap of 40, halved.
constexpr double kPanelWidth = (kWidth - 2 * kMargin - kPanelGap) / 2;
constexpr double kPanelTop = 50; // below the panel titles
// Must hold the legend's seven rows, the last with its text at 148, and the two notes at 162 and
// 178.
constexpr double kLegendHeight = 190;
constexpr double kMaxPlotHeight = 900;
constexpr double kCharWidth = 0.6; // of the font size, for a label's width

using Box = LabelBox;

// How far a label may stand from its marker (SVG pixels) before it is left out.
constexpr double kLabelReach = 70;

// A label of `lines` lines, the longest `chars` characters long, at font
// size `size`, beside (x, y) at distance `gap` or, where that is taken, on
// the nearest free place within kLabelReach. Returns false when there is
// none; else the place's top left corner and, for a label set apart, the
// leader line from the marker's edge (`radius` from (x, y)) to it, added to
// `leaders`.
bool placeLabel(LabelSpace &space, double x, double y, double gap, size_t chars, int lines,
                double size, double &left, double &top, double radius, std::string &leaders,
                const char *&anchor) {
    // An estimate, as no font is measured here: 12 characters at size 11 on two lines take 79.2 by
    // 26.4 pixels.
    const double w = static_cast<double>(chars) * size * kCharWidth, h = lines * size * 1.2;
    const LabelPlace place = placeLabel(space, x, y, gap, w, h, kLabelReach);
    if (!place.placed)
        return false;
    top = place.top;
    // The text is anchored at the box's side nearest the marker, so that an
    // estimate of its width that is too large never parts it from the marker.
    left = place.left + w <= x ? place.left + w : place.left >= x ? place.left : place.left + w / 2;
    // Uses the same tests as `left` above, and the two must stay in step. With x at 100 and a box
    // from 20 to 90, left is 90 and the text ends there; a box that spans x is anchored at its
    // middle.
    anchor = place.left + w <= x ? "end" : place.left >= x ? "start" : "middle";
    if (place.moved) {
        double nx = 0, ny = 0;
        nearestOnBox(Box{place.left, top, place.left + w, top + h}, x, y, nx, ny);
        const double d = std::hypot(nx - x, ny - y);
        // Besides dropping leaders that would lie inside the marker, this keeps d above zero for
        // the divisions below, also for pair labels, whose radius is 0. With radius 6 and the box
        // 30 pixels away, the leader starts a fifth of the way along.
        if (d > radius)
            appendf(leaders,
                    "<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                    "stroke=\"#555555\" stroke-width=\"0.8\"/>\n",
                    x + (nx - x) * radius / d, y + (ny - y) * radius / d, nx, ny);
    }
    return true;
}

// A panel with more labels to place than this tries at most kTriesInACell
// labels of each kind (scan, pair) whose points lie in one cell of
// kCrowdCell pixels, the first that come: where hundreds of markers share a
// few pixels, no label could be told to belong to its marker, and trying
// each of them costs far more than the plot is worth. Below it, and in any
// cell of fewer labels, every label is tried.
constexpr size_t kMostLabelsTried = 2000;
constexpr double kCrowdCell = 12; // pixels
constexpr uint8_t kTriesInACell = 8;

// Which labels a crowded panel tries, by the cell of the area their point
// (a marker, a pair's middle) lies in, in the order they come. A point
// outside the area, or not finite, is always tried.
struct CrowdCells {
    bool crowded = false;
    double left = 0, top = 0;
    int64_t columns = 0, rows = 0;
    std::vector<uint8_t> tries; // by cell
    // The cell of (x, y), or -1 when the point is always tried.
    int64_t cellOf(double x, double y) const {
        if (!crowded)
            return -1;
        const double c = std::floor((x - left) / kCrowdCell),
                     r = std::floor((y - top) / kCrowdCell);
        if (!(c >= 0 && r >= 0 && c < static_cast<double>(columns) &&
              r < static_cast<double>(rows)))
            return -1;
        return static_cast<int64_t>(r) * columns + static_cast<int64_t>(c);
    }
    // Whether the label at (x, y) is tried; counted as a try when it is.
    bool tryAt(double x, double y) {
        const int64_t cell = cellOf(x, y);
        if (cell < 0)
            return true;
        uint8_t &n = tries[static_cast<size_t>(cell)];
        if (n >= kTriesInACell)
            return false;
        ++n;
        return true;
    }
};

CrowdCells crowdCells(bool crowded, const LabelBox &area) {
    CrowdCells cells;
    cells.crowded = crowded;
    if (!crowded)
        return cells;
    cells.left = area.x0;
    cells.top = area.y0;
    cells.columns = static_cast<int64_t>(std::ceil((area.x1 - area.x0) / kCrowdCell)) + 1;
    cells.rows = static_cast<int64_t>(std::ceil((area.y1 - area.y0) / kCrowdCell)) + 1;
    cells.tries.assign(static_cast<size_t>(cells.columns * cells.rows), 0);
    return cells;
}

// A length of 1, 2 or 5 times a power of ten, near `about` metres.
double roundLength(double about) {
    // `about` must be positive for the logarithm. For 37, p is 10: 50 is too long, 20 fits and is
    // returned.
    const double p = std::pow(10.0, std::floor(std::log10(about)));
    for (double f : {5.0, 2.0, 1.0})
        if (f * p <= about)
            return f * p;
    return p;
}

// The fill of a scan's marker after registration: its height correction,
// blue when lowered, purple when raised, white within 5 mm; apart from the
// green to red of the pairs' lines.
struct HeightClass {
    double upTo; // metres
    const char *colour;
};
// Limits are exclusive and must rise: -0.012 is not below -0.020 but is below -0.005, so it gets
// "#92c5de". The legend names these five in the same order.
const HeightClass kHeightClasses[] = {
    {-0.020, "#2166ac"},
    {-0.005, "#92c5de"},
    {0.005, "#f7f7f7"},
    {0.020, "#c2a5cf"},
    {std::numeric_limits<double>::infinity(), "#40004b"},
};

const char *heightColour(const ScanEntry &s) {
    // Checked first, so the height correction of a scan that was not adjusted plays no part. The
    // legend's last row repeats this grey as a literal.
    if (!s.adjusted)
        return "#d0d0d0";
    for (const HeightClass &c : kHeightClasses)
        if (s.heightCorrection < c.upTo)
            return c.colour;
    return kHeightClasses[4].colour;
}

// How a pair's line looks for its fate.
struct LineStyle {
    const char *dash; // SVG dash array, or "" for a solid line
    double width;
    const char *label; // written at the line's middle, or nullptr
};
// drawPanel looks at the first character of `dash`, so a solid line needs "" and not a null
// pointer. A null `label`, by contrast, is allowed and means that nothing is written on the line.
// The legend takes its dashes and widths from here as well, so a change shows in both.
LineStyle lineStyle(PairFate fate) {
    switch (fate) {
    case PairFate::Evaluated:
    case PairFate::Accepted:
        return {"", 3.0, nullptr};
    case PairFate::Rejected:
        return {"7 4", 2.5, "rejected"};
    case PairFate::NotPrepared:
        return {"2 3", 2.0, "not prepared"};
    case PairFate::NotRegistered:
        return {"1 4", 2.0, "not registered"};
    case PairFate::Skipped:
        return {"8 3 1 3", 2.0, "skipped"};
    }
    return {"", 1.0, nullptr};
}

struct Extent {
    double minX, minY, maxX, maxY;
};

// Reads the first scan without a check, so the model must have at least one; drawNetwork returns
// early when it has none. Only placed positions count, as both panels draw those.
Extent surveyExtent(const SurveyModel &model) {
    Extent e{model.scans[0].before.x, model.scans[0].before.y, model.scans[0].before.x,
             model.scans[0].before.y};
    for (const ScanEntry &s : model.scans) {
        e.minX = std::min(e.minX, s.before.x);
        e.maxX = std::max(e.maxX, s.before.x);
        e.minY = std::min(e.minY, s.before.y);
        e.maxY = std::max(e.maxY, s.before.y);
    }
    // Pads by 6 % of the longer side, but by at least 5 metres: scans spread over 200 by 100
    // metres get 12 on each side. For a single scan the extent is 10 by 10 metres, so drawNetwork
    // does not divide by zero.
    const double pad = std::max(5.0, 0.06 * std::max(e.maxX - e.minX, e.maxY - e.minY));
    return Extent{e.minX - pad, e.minY - pad, e.maxX + pad, e.maxY + pad};
}

// The smallest distance in pixels between two scans, capped at `cap`.
// Scans sorted along the axis they spread most on, each compared only with
// those less than the closest distance so far ahead of it: n log n for a
// survey along a line, far below n² for a spread one. The distance is
// rounded as between any two scans, and the least of them is the same.
double closestScans(const SurveyModel &model, double scale, double cap) {
    const auto distance = [&](size_t i, size_t k) {
        const double dx = model.scans[i].before.x - model.scans[k].before.x;
        const double dy = model.scans[i].before.y - model.scans[k].before.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    double closest = cap;
    if (!(scale > 0) ||
        !std::isfinite(scale)) { // the least pixel distance is not the least distance
        for (size_t i = 0; i < model.scans.size(); ++i)
            for (size_t k = i + 1; k < model.scans.size(); ++k)
                closest = std::min(closest, distance(i, k) * scale);
        return closest;
    }
    // Scans not at a finite place are at no finite distance from any other.
    std::vector<size_t> order;
    double spreadX[2] = {INFINITY, -INFINITY}, spreadY[2] = {INFINITY, -INFINITY};
    for (size_t i = 0; i < model.scans.size(); ++i) {
        const Pose &p = model.scans[i].before;
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        order.push_back(i);
        spreadX[0] = std::min(spreadX[0], p.x);
        spreadX[1] = std::max(spreadX[1], p.x);
        spreadY[0] = std::min(spreadY[0], p.y);
        spreadY[1] = std::max(spreadY[1], p.y);
    }
    const bool alongX = spreadX[1] - spreadX[0] >= spreadY[1] - spreadY[0];
    const auto along = [&](size_t i) {
        return alongX ? model.scans[i].before.x : model.scans[i].before.y;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return along(a) < along(b); });
    double least = INFINITY; // the least distance in metres so far
    for (size_t a = 0; a < order.size(); ++a)
        for (size_t b = a + 1; b < order.size(); ++b) {
            // farther ahead than the least distance (with room for rounding): no closer scan
            if (along(order[b]) - along(order[a]) > least * 1.000001)
                break;
            least = std::min(least, distance(order[a], order[b]));
        }
    return std::min(closest, least * scale);
}

// Turns survey metres into SVG pixels. SVG's y grows downwards, so y is measured from the northern
// edge, maxY. With scale 4, left 20 and minX -10, an x of 5 lands at 80; with top 50 and maxY 30,
// a y of 10 lands at 130. It holds a reference, so the frame must outlive it.
struct PanelPixels {
    const PanelFrame &f;
    double x(const Pose &p) const { return f.left + (p.x - f.minX) * f.scale; }
    double y(const Pose &p) const { return f.top + (f.maxY - p.y) * f.scale; }
};

// How the horizontal shifts of an ADJUSTXY 1 run are drawn after
// registration: each scan's shift as an arrow from its marker, magnified so
// that the largest spans `kLongestShiftArrow` pixels at most (less where
// scans crowd), and a key arrow of a round length. None without shifts.
struct ShiftArrows {
    double pixelsPerMetre = 0; // 0: no arrows
    double keyMetres = 0;
};
constexpr double kLongestShiftArrow = 40;

ShiftArrows shiftArrows(const SurveyModel &model, double scale) {
    double largest = 0;
    for (const ScanEntry &s : model.scans)
        if (s.adjusted && s.hasShift && std::isfinite(s.shiftX) && std::isfinite(s.shiftY))
            largest = std::max(largest, std::hypot(s.shiftX, s.shiftY));
    ShiftArrows arrows;
    if (!(largest > 0))
        return arrows;
    const double room = std::clamp(0.45 * closestScans(model, scale, kLongestShiftArrow / 0.45),
                                   12.0, kLongestShiftArrow);
    arrows.pixelsPerMetre = room / largest;
    arrows.keyMetres = roundLength(largest);
    return arrows;
}

// An arrow from (x, y) to (x2, y2) with its head at the far end.
void appendArrow(std::string &svg, const char *attributes, double x, double y, double x2, double y2,
                 const std::string &title) {
    const double length = std::hypot(x2 - x, y2 - y);
    const double ux = length > 0 ? (x2 - x) / length : 0, uy = length > 0 ? (y2 - y) / length : 0;
    const double head = std::min(6.0, 0.5 * length);
    appendf(svg,
            "<g %s><line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#7b3294\" "
            "stroke-width=\"1.6\"/><path d=\"M %.2f %.2f L %.2f %.2f L %.2f %.2f Z\" "
            "fill=\"#7b3294\"/>",
            attributes, x, y, x2, y2, x2, y2, x2 - head * ux - 0.5 * head * uy,
            y2 - head * uy + 0.5 * head * ux, x2 - head * ux + 0.5 * head * uy,
            y2 - head * uy - 0.5 * head * ux);
    if (!title.empty())
        appendf(svg, "<title>%s</title>", title.c_str());
    svg += "</g>\n";
}

// With the run's coordinate system known, the grid coordinates of the plot
// area's top left and bottom right corners, and the system, inside the area.
void gridCorners(std::string &svg, const SurveyModel &model, const PanelFrame &frame,
                 double areaLeft, double plotHeight) {
    const RecordedCrs &crs = model.record.crs;
    if (!model.hasRecord || crs.epsg <= 0)
        return;
    const auto east = [&](double px) {
        return frame.minX + (px - frame.left) / frame.scale + model.origin.x;
    };
    const auto north = [&](double py) {
        return frame.maxY - (py - frame.top) / frame.scale + model.origin.y;
    };
    const double right = areaLeft + kPanelWidth, bottom = frame.top + plotHeight;
    appendf(
        svg,
        "<g class=\"grid\" font-size=\"10\" fill=\"#555555\"><text x=\"%.1f\" y=\"%.1f\">E %.1f "
        "N %.1f</text><text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">E %.1f N %.1f</text>"
        "<text x=\"%.1f\" y=\"%.1f\">EPSG:%i %s</text></g>\n",
        areaLeft + 4, frame.top + 12, east(areaLeft), north(frame.top), right - 4, bottom - 6,
        east(right), north(bottom), areaLeft + 4, bottom - 6, crs.epsg,
        xmlEscaped(crs.name).c_str());
}

// Where the plot's text goes: kept whole in `svg`, or, with `out`, written
// to it in pieces of about a megabyte as the panels are drawn.
struct SvgText {
    std::string svg;
    FILE *out = nullptr;
    bool failed = false;
    void spill(bool all = false) {
        if (!out || (!all && svg.size() < (size_t(1) << 20)))
            return;
        if (fwrite(svg.data(), 1, svg.size(), out) != svg.size())
            failed = true;
        svg.clear();
    }
};

// Draws one panel whose plot area starts at `areaLeft`, frame.top.
void drawPanel(SvgText &text, const SurveyModel &model, const PanelFrame &frame, double areaLeft,
               double plotHeight, bool after, int &leftOut) {
    std::string &svg = text.svg;
    const PanelPixels px{frame};
    const char *id = after ? "after" : "before";
    appendf(svg,
            "<g id=\"%s\" data-left=\"%.3f\" data-top=\"%.3f\" data-min-x=\"%.6f\" "
            "data-max-y=\"%.6f\" data-scale=\"%.9f\">\n",
            id, frame.left, frame.top, frame.minX, frame.maxY, frame.scale);
    appendf(svg,
            "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\" "
            "stroke=\"#bbbbbb\"/>\n",
            areaLeft, frame.top, kPanelWidth, plotHeight);
    gridCorners(svg, model, frame, areaLeft, plotHeight);
    const bool hasRms = after ? model.hasAfter : model.hasBefore;
    appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"16\" font-weight=\"bold\">%s</text>\n",
            areaLeft, frame.top - 26,
            after ? "After registration" : "As placed from GPS (before registration)");
    appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#555555\">%s</text>\n",
            areaLeft, frame.top - 9,
            coloursByFit(model) ? "pairs coloured by the spread of their fit (robust SD)"
            : hasRms            ? "pairs coloured by their weighted RMS"
                                : (after ? "no RMS table after registration: pairs in grey"
                                         : "no RMS table as placed: pairs in grey"));

    LabelSpace space;
    space.area =
        Box{areaLeft + 2, frame.top + 2, areaLeft + kPanelWidth - 2, frame.top + plotHeight - 2};
    const double radius = std::clamp(0.3 * closestScans(model, frame.scale, 1e9), 2.5, 6.0);
    for (const ScanEntry &s : model.scans)
        space.taken.push_back(Box{px.x(s.before) - radius, px.y(s.before) - radius,
                                  px.x(s.before) + radius, px.y(s.before) + radius});
    for (const PairEntry &p : model.pairs)
        space.lines.push_back(
            LabelSegment{px.x(model.scans[p.a].before), px.y(model.scans[p.a].before),
                         px.x(model.scans[p.b].before), px.y(model.scans[p.b].before)});
    // North arrow (top right) and scale bar (bottom left) keep their corners.
    const double nx = areaLeft + kPanelWidth - 24, ny = frame.top + 14;
    space.taken.push_back(Box{nx - 14, ny - 4, nx + 14, ny + 44});
    const double barMetres = roundLength(kPanelWidth * 0.25 / frame.scale);
    const double barPixels = barMetres * frame.scale;
    const double bx = areaLeft + 14, by = frame.top + plotHeight - 16;
    space.taken.push_back(Box{bx - 4, by - 20, bx + barPixels + 40, by + 10});
    const ShiftArrows arrows = after ? shiftArrows(model, frame.scale) : ShiftArrows{};
    const double keyPixels = arrows.keyMetres * arrows.pixelsPerMetre;
    const double ky = by - 30; // the key arrow stands above the scale bar
    if (arrows.pixelsPerMetre > 0)
        space.taken.push_back(Box{bx - 4, ky - 16, bx + keyPixels + 90, ky + 6});

    // The pairs, beneath the scans.
    svg += "<g class=\"pairs\">\n";
    for (const PairEntry &p : model.pairs) {
        const ScanEntry &a = model.scans[p.a], &b = model.scans[p.b];
        const LineStyle style = lineStyle(p.fate);
        const bool has = after ? p.hasAfter : p.hasBefore;
        const double rms = after ? p.rmsAfter : p.rmsBefore;
        const bool worked = p.fate != PairFate::NotPrepared && p.fate != PairFate::Skipped;
        const char *colour = worked ? pairColour(p, after) : "#333333";
        appendf(svg,
                "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
                "stroke-width=\"%.1f\" stroke-linecap=\"round\"",
                px.x(a.before), px.y(a.before), px.x(b.before), px.y(b.before), colour,
                style.width);
        if (*style.dash)
            appendf(svg, " stroke-dasharray=\"%s\"", style.dash);
        appendf(svg, "><title>scans %i-%i, %.1f m apart: %s", a.PID, b.PID, p.spacing,
                fateText(p.fate));
        if (has)
            appendf(svg, ", RMS %.4f m", rms);
        if (!p.why.empty())
            appendf(svg, " (%s)", xmlEscaped(p.why).c_str());
        svg += "</title></line>\n";
        text.spill();
    }
    svg += "</g>\n";

    // The scans, then their labels, then the pairs' labels where room is left.
    svg += "<g class=\"scans\">\n";
    for (const ScanEntry &s : model.scans) {
        appendf(svg,
                "<circle class=\"scan\" data-pid=\"%i\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" "
                "fill=\"%s\" stroke=\"#000000\" stroke-width=\"1.2\"><title>scan %i",
                s.PID, px.x(s.before), px.y(s.before), radius, after ? heightColour(s) : "#ffffff",
                s.PID);
        if (after && s.adjusted)
            appendf(svg, ": yaw %+.4f°, height %+.1f mm", s.yawCorrection,
                    s.heightCorrection * 1000);
        if (after && s.adjusted && s.hasShift)
            appendf(svg, ", dX %+.1f mm, dY %+.1f mm", s.shiftX * 1000, s.shiftY * 1000);
        else if (after)
            svg += ": kept its pose";
        svg += "</title></circle>\n";
        appendf(svg, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"#000000\"/>\n",
                px.x(s.before), px.y(s.before), std::min(1.6, radius * 0.4));
        text.spill();
    }
    svg += "</g>\n";
    if (arrows.pixelsPerMetre > 0) {
        appendf(svg, "<g class=\"shifts\" data-pixels-per-mm=\"%.6f\">\n",
                arrows.pixelsPerMetre / 1000);
        for (const ScanEntry &s : model.scans) {
            if (!s.adjusted || !s.hasShift || !std::isfinite(s.shiftX) || !std::isfinite(s.shiftY))
                continue;
            const double x = px.x(s.before), y = px.y(s.before);
            char attributes[64], title[96];
            snprintf(attributes, sizeof attributes, "class=\"shift\" data-pid=\"%i\"", s.PID);
            snprintf(title, sizeof title, "scan %i shifted: dX %+.1f mm, dY %+.1f mm", s.PID,
                     s.shiftX * 1000, s.shiftY * 1000);
            // North is up: a shift north goes up the picture.
            appendArrow(svg, attributes, x, y, x + s.shiftX * arrows.pixelsPerMetre,
                        y - s.shiftY * arrows.pixelsPerMetre, title);
        }
        appendArrow(svg, "class=\"shift-key\"", bx, ky, bx + keyPixels, ky, "");
        appendf(svg,
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"#7b3294\">%g mm "
                "shift</text>\n</g>\n",
                bx + keyPixels + 6, ky + 4, arrows.keyMetres * 1000);
    }
    svg += "<g class=\"labels\" font-size=\"11\">\n";
    std::string leaders; // drawn after the labels, each ending at its label's edge
    size_t labels = model.scans.size();
    for (const PairEntry &p : model.pairs)
        labels += lineStyle(p.fate).label ? 1 : 0;
    const bool crowded = labels > kMostLabelsTried;
    CrowdCells scanCells = crowdCells(crowded, space.area), pairCells = scanCells;
    for (const ScanEntry &s : model.scans) {
        const double x = px.x(s.before), y = px.y(s.before);
        if (!scanCells.tryAt(x, y)) {
            ++leftOut;
            continue;
        }
        char pid[32], fix[64] = "";
        snprintf(pid, sizeof pid, "%i", s.PID);
        if (after && s.adjusted)
            snprintf(fix, sizeof fix, "%+.3f° %+.1f mm", s.yawCorrection,
                     s.heightCorrection * 1000);
        double left = 0, top = 0;
        const size_t chars = std::max(strlen(pid), strlen(fix));
        const char *anchor = "start";
        if (*fix &&
            placeLabel(space, x, y, radius + 3, chars, 2, 11, left, top, radius, leaders, anchor)) {
            appendf(svg,
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" font-weight=\"bold\">%s</text>"
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" font-size=\"10\" "
                    "fill=\"#333333\">%s</text>\n",
                    left, top + 10, anchor, pid, left, top + 23, anchor, fix);
        } else if (placeLabel(space, x, y, radius + 3, strlen(pid), 1, 11, left, top, radius,
                              leaders, anchor)) {
            appendf(svg,
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" font-weight=\"bold\">%s"
                    "</text>\n",
                    left, top + 10, anchor, pid);
            leftOut += *fix ? 1 : 0;
        } else {
            ++leftOut;
        }
    }
    for (const PairEntry &p : model.pairs) {
        const LineStyle style = lineStyle(p.fate);
        if (!style.label)
            continue;
        const ScanEntry &a = model.scans[p.a], &b = model.scans[p.b];
        const double x = 0.5 * (px.x(a.before) + px.x(b.before));
        const double y = 0.5 * (px.y(a.before) + px.y(b.before));
        if (!pairCells.tryAt(x, y)) {
            ++leftOut;
            continue;
        }
        double left = 0, top = 0;
        const char *anchor = "start";
        if (placeLabel(space, x, y, 2, strlen(style.label), 1, 10, left, top, 0, leaders, anchor)) {
            appendf(svg,
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" font-size=\"10\" "
                    "font-style=\"italic\" fill=\"#333333\">%s</text>\n",
                    left, top + 9, anchor, style.label);
        } else {
            ++leftOut;
        }
    }
    svg += "</g>\n";
    if (!leaders.empty())
        svg += "<g class=\"leaders\">\n" + leaders + "</g>\n";

    // North arrow and scale bar.
    appendf(svg,
            "<g class=\"north\"><path d=\"M %.1f %.1f L %.1f %.1f L %.1f %.1f L %.1f %.1f Z\" "
            "fill=\"#000000\"/><text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" "
            "font-weight=\"bold\" text-anchor=\"middle\">N</text></g>\n",
            nx, ny + 14, nx + 7, ny + 36, nx, ny + 30, nx - 7, ny + 36, nx, ny + 10);
    appendf(svg,
            "<g class=\"scale-bar\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" height=\"5\" "
            "fill=\"#000000\"/><text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">%g m</text></g>\n",
            bx, by, barPixels, bx, by - 5, barMetres);
    svg += "</g>\n";
}

void drawLegend(std::string &svg, const SurveyModel &model, double top, int leftOut) {
    appendf(svg, "<g class=\"legend\" font-size=\"12\" transform=\"translate(%.1f %.1f)\">\n",
            kMargin, top);
    svg += coloursByFit(model)
               ? "<text x=\"0\" y=\"14\" font-weight=\"bold\">Spread of a pair's fit</text>\n"
               : "<text x=\"0\" y=\"14\" font-weight=\"bold\">Weighted RMS of a pair</text>\n";
    const char *names[6] = {"below 5 mm",  "5 to 10 mm",  "10 to 20 mm",
                            "20 to 40 mm", "40 to 80 mm", "80 mm and more"};
    for (int i = 0; i < 7; ++i) {
        const double y = 24 + i * 19;
        appendf(svg,
                "<line x1=\"0\" y1=\"%.1f\" x2=\"34\" y2=\"%.1f\" stroke=\"%s\" "
                "stroke-width=\"4\"/><text x=\"42\" y=\"%.1f\">%s</text>\n",
                y + 6, y + 6, i < 6 ? kRmsClasses[i].colour : kNoRmsColour, y + 10,
                i < 6 ? names[i] : "no RMS (no overlap, or no table)");
    }
    svg += "<text x=\"290\" y=\"14\" font-weight=\"bold\">Pairs</text>\n";
    const PairFate fates[] = {PairFate::Accepted, PairFate::Rejected, PairFate::NotPrepared,
                              PairFate::NotRegistered, PairFate::Skipped};
    const char *meanings[] = {
        "used in the adjustment (or evaluated)",
        "registered, kept out of the adjustment (RMSTHRESH or MINNUMPTS)",
        "not prepared: a point file could not be read or is empty",
        "evaluated but not registered",
        "skipped: within the GPS window but in no table",
    };
    for (int i = 0; i < 5; ++i) {
        const LineStyle style = lineStyle(fates[i]);
        const double y = 24 + i * 19;
        appendf(svg,
                "<line x1=\"290\" y1=\"%.1f\" x2=\"324\" y2=\"%.1f\" stroke=\"%s\" "
                "stroke-width=\"%.1f\"%s%s%s/><text x=\"332\" y=\"%.1f\">%s</text>\n",
                y + 6, y + 6, i < 2 ? "#73c378" : "#333333", style.width,
                *style.dash ? " stroke-dasharray=\"" : "", style.dash, *style.dash ? "\"" : "",
                y + 10, meanings[i]);
    }
    svg += "<text x=\"760\" y=\"14\" font-weight=\"bold\">Scans after registration</text>\n";
    const char *heights[] = {"lowered 20 mm or more", "lowered 5 to 20 mm", "within 5 mm",
                             "raised 5 to 20 mm", "raised 20 mm or more"};
    for (int i = 0; i < 6; ++i) {
        const double y = 24 + i * 19;
        appendf(svg,
                "<circle cx=\"768\" cy=\"%.1f\" r=\"6\" fill=\"%s\" stroke=\"#000000\"/>"
                "<text x=\"782\" y=\"%.1f\">%s</text>\n",
                y + 6, i < 5 ? kHeightClasses[i].colour : "#d0d0d0", y + 10,
                i < 5 ? heights[i] : "not adjusted: kept its pose");
    }
    svg += "<text x=\"0\" y=\"162\" fill=\"#555555\">Beside each scan: its PID and, after "
           "registration, its yaw correction (degrees) and height correction (mm).</text>\n";
    if (model.hasShifts)
        svg += "<text x=\"0\" y=\"194\" fill=\"#7b3294\">Arrows after registration: each "
               "scan's horizontal shift (dX east, dY north, from the adjustment report), "
               "magnified to the key arrow beside the scale bar.</text>\n";
    if (leftOut > 0)
        appendf(svg,
                "<text x=\"0\" y=\"178\" fill=\"#555555\">%i labels found no room where "
                "scans crowd and are left out: the tables list every scan and pair, and each "
                "marker and line names itself on hover.</text>\n",
                leftOut);
    (void)model;
    svg += "</g>\n";
}

} // namespace

namespace {

void drawNetwork(const SurveyModel &model, SvgText &text, NetworkPlot &plot) {
    const Extent e = surveyExtent(model);
    const double scale =
        std::min(kPanelWidth / (e.maxX - e.minX), kMaxPlotHeight / (e.maxY - e.minY));
    const double plotHeight = (e.maxY - e.minY) * scale;
    // Centre the survey across the panel when it is taller than wide.
    const double spare = (kPanelWidth - (e.maxX - e.minX) * scale) / 2;
    plot.before = PanelFrame{kMargin + spare, kPanelTop, e.minX, e.maxY, scale};
    plot.after =
        PanelFrame{kMargin + kPanelWidth + kPanelGap + spare, kPanelTop, e.minX, e.maxY, scale};
    plot.width = static_cast<int>(kWidth);
    plot.height = static_cast<int>(
        std::ceil(kPanelTop + plotHeight + 20 + kLegendHeight + (model.hasShifts ? 16 : 0)));

    std::string &svg = text.svg;
    appendf(svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%i\" height=\"%i\" "
            "viewBox=\"0 0 %i %i\" font-family=\"DejaVu Sans, Arial, sans-serif\" "
            "data-origin-x=\"%.3f\" data-origin-y=\"%.3f\">\n"
            "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
            plot.width, plot.height, plot.width, plot.height, model.origin.x, model.origin.y);
    drawPanel(text, model, plot.before, kMargin, plotHeight, false, plot.labelsLeftOut);
    drawPanel(text, model, plot.after, kMargin + kPanelWidth + kPanelGap, plotHeight, true,
              plot.labelsLeftOut);
    drawLegend(svg, model, kPanelTop + plotHeight + 20, plot.labelsLeftOut);
    svg += "</svg>\n";
}

} // namespace

NetworkPlot drawNetwork(const SurveyModel &model) {
    NetworkPlot plot;
    if (model.scans.empty())
        return plot;
    SvgText text;
    drawNetwork(model, text, plot);
    plot.svg = std::move(text.svg);
    return plot;
}

bool drawNetwork(const SurveyModel &model, FILE *out, NetworkPlot &plot) {
    plot = NetworkPlot();
    if (model.scans.empty())
        return true;
    SvgText text;
    text.out = out;
    drawNetwork(model, text, plot);
    text.spill(true);
    return !text.failed;
}

} // namespace report
