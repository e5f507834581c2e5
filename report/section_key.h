// report/section_key.h: the band below a section picture: its title, a
// scale bar and the key of scan colours, drawn into the PNG itself so that
// the picture explains itself wherever it is shown.
#pragma once

#include <string>
#include <vector>

#include "report/png_image.h"

namespace report {

// A scale bar of a round length (1, 2 or 5 times a power of ten metres) and
// its length in pixels at `pixel` metres a pixel.
struct ScaleBar {
    double metres = 0;
    int pixels = 0;
};

// The longest round length whose bar has at most `maxPixels` pixels and a
// whole number of them (metres / pixel exactly, within 1e-6 of a pixel);
// when no length gives a whole number, the longest that fits, rounded to the
// nearest pixel. Lengths from 1 mm to 100 km are tried; a bar shorter than
// 1 mm a pixel allows gets 0 metres and 0 pixels.
ScaleBar scaleBarFor(double pixel, int maxPixels);

struct KeyEntry {
    int PID;
    Rgb colour;
};

// What the band shows.
struct SectionKey {
    std::string title;             // the first line ("As placed from GPS: slice 0.20 m ...")
    double pixel = 0;              // metres a pixel of the picture above
    std::vector<KeyEntry> entries; // one swatch and PID each, in this order
};

// The band's height in pixels for a picture `width` pixels wide: the
// title, then the scale bar and the swatches, wrapped over at most four
// lines (the rest summed up as "and N more").
int keyHeight(const SectionKey &key, int width);

// Draws the band into `image` from row `top` down (keyHeight rows), on white
// with a grey line above it.
void drawKey(RgbImage &image, int top, const SectionKey &key);

} // namespace report
