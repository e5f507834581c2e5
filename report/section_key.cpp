/*
 * Lays out and paints the band under a section picture: a title line, then a scale bar followed by
 * the scan swatches, which wrap onto further lines. Measuring and painting both derive the bar
 * from the key's pixel size and the width, then run the same layout over the entries. The height
 * reserved therefore matches what is painted only if width, pixel size and entries are the same in
 * both calls. The title has no part in the height, so it may be set in between.
 */
#include "report/section_key.h"

#include <cmath>
#include <cstdio>

#include "report/bitmap_font.h"

namespace report {

namespace {

constexpr int kScale = 2; // glyphs of 10 × 14 pixels
constexpr int kLine = 22; // pixels from one line of the band to the next
constexpr int kPad = 8;
constexpr int kSwatch = 14;
constexpr int kMaxKeyLines = 4;
const Rgb kBlack{0, 0, 0}, kGrey{153, 153, 153}, kWhite{255, 255, 255};

// The items of the second part of the band, laid out from the left.
struct KeyItem {
    std::string text;
    // False only for the closing "and N more", which stands for several scans and so has no single
    // colour to show.
    bool swatch;
    Rgb colour;
};

int itemWidth(const KeyItem &item) {
    // The last 18 pixels are the gap to the next item; they count towards the fit test too, so an
    // item wraps slightly before its text touches the edge.
    return (item.swatch ? kSwatch + 6 : 0) + textWidth(item.text.c_str(), kScale) + 18;
}

std::string lengthText(double metres) {
    char text[32];
    if (metres >= 1)
        snprintf(text, sizeof text, "%g m", metres);
    else
        snprintf(text, sizeof text, "%g cm", metres * 100);
    return text;
}

// The swatches that fit in the lines left after the scale bar, the rest
// named by count. Returns the lines used, with each item's place.
struct Placed {
    KeyItem item;
    int left, line;
};
std::vector<Placed> layout(const SectionKey &key, int width, int barWidth) {
    std::vector<Placed> placed;
    int left = kPad + barWidth, line = 0;
    for (size_t i = 0; i < key.entries.size(); ++i) {
        KeyItem item{"scan " + std::to_string(key.entries[i].PID), true, key.entries[i].colour};
        // An item already at the left margin is placed even when it is too wide, since a new line
        // would give it no more room.
        if (left + itemWidth(item) > width && left > kPad) {
            if (line + 1 == kMaxKeyLines) {
                // Item i itself found no place, so it belongs to the count: with 30 entries and i
                // = 27 the text reads "and 3 more".
                placed.push_back(
                    Placed{KeyItem{"and " + std::to_string(key.entries.size() - i) + " more", false,
                                   kBlack},
                           left, line});
                break;
            }
            ++line;
            left = kPad;
        }
        placed.push_back(Placed{item, left, line});
        left += itemWidth(item);
    }
    return placed;
}

int barWidth(const ScaleBar &bar) {
    return bar.pixels > 0 ? bar.pixels + 8 + textWidth(lengthText(bar.metres).c_str(), kScale) + 24
                          : 0;
}

ScaleBar barFor(const SectionKey &key, int width) {
    return key.pixel > 0 ? scaleBarFor(key.pixel, std::min(300, width / 4)) : ScaleBar{};
}

} // namespace

ScaleBar scaleBarFor(double pixel, int maxPixels) {
    ScaleBar whole, nearest;
    if (!(pixel > 0))
        return whole;
    // Lengths are tried in rising order, so the last match kept is the longest. At 0.01 m a pixel
    // and 287 pixels at most, 2 m (200 pixels) wins and 5 m (500) is skipped; at 0.03 no length
    // comes out whole, and 5 m is rounded to 167 pixels.
    for (int power = -3; power <= 5; ++power)
        for (double f : {1.0, 2.0, 5.0}) {
            const double metres = f * std::pow(10.0, power);
            const double pixels = metres / pixel;
            if (pixels > maxPixels + 1e-6 || pixels < 1)
                continue;
            const double rounded = std::round(pixels);
            if (std::fabs(pixels - rounded) <= 1e-6)
                whole = ScaleBar{metres, static_cast<int>(rounded)};
            nearest = ScaleBar{metres, static_cast<int>(rounded)};
        }
    return whole.pixels > 0 ? whole : nearest;
}

int keyHeight(const SectionKey &key, int width) {
    const std::vector<Placed> placed = layout(key, width, barWidth(barFor(key, width)));
    // Lines fill from the top, so the last item sits on the lowest one; without entries the scale
    // bar still needs its line. One line makes 8 + 22 × 2 + 4 = 56 pixels.
    const int lines = placed.empty() ? 1 : placed.back().line + 1;
    return kPad + kLine * (1 + lines) + kPad / 2;
}

void drawKey(RgbImage &image, int top, const SectionKey &key) {
    const int height = keyHeight(key, image.width);
    fillRect(image, 0, top, image.width, height, kWhite);
    fillRect(image, 0, top, image.width, 1, kGrey);
    drawText(image, kPad, top + kPad, key.title.c_str(), kBlack, kScale);
    const int second = top + kPad + kLine;
    const ScaleBar bar = barFor(key, image.width);
    if (bar.pixels > 0) {
        // The bar's ends are its first and last pixel: bar.pixels columns in all.
        fillRect(image, kPad, second + 8, bar.pixels, 5, kBlack);
        fillRect(image, kPad, second + 2, 2, 14, kBlack);
        fillRect(image, kPad + bar.pixels - 2, second + 2, 2, 14, kBlack);
        drawText(image, kPad + bar.pixels + 8, second, lengthText(bar.metres).c_str(), kBlack,
                 kScale);
    }
    for (const Placed &p : layout(key, image.width, barWidth(bar))) {
        const int y = second + p.line * kLine;
        int x = p.left;
        if (p.item.swatch) {
            // The coloured square is inset by one pixel, leaving this black one as its outline.
            fillRect(image, x, y, kSwatch, kSwatch, kBlack);
            fillRect(image, x + 1, y + 1, kSwatch - 2, kSwatch - 2, p.item.colour);
            x += kSwatch + 6;
        }
        drawText(image, x, y, p.item.text.c_str(), kBlack, kScale);
    }
}

} // namespace report
