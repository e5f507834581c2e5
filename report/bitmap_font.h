// report/bitmap_font.h: a 5 × 7 pixel font with descenders for the words and numbers drawn
// into the report's pictures (scale bars, keys, titles).
#pragma once

#include "report/png_image.h"

namespace report {

// Every glyph is 5 × 7 pixels above the baseline and 2 below it (g, j, p,
// q, y and the comma reach there), in a cell 6 wide, times `scale`; printable
// ASCII letters, digits and " ()+,-./:=%" have glyphs, any other byte is drawn
// as a hollow box.
constexpr int kGlyphWidth = 5, kGlyphHeight = 9, kGlyphAdvance = 6;

// The width in pixels that drawText gives `text` at `scale` (no trailing gap).
int textWidth(const char *text, int scale);

// Draws `text` with its top left corner at (left, top) in `colour`; pixels
// outside `image` are left out, so text may run off an edge.
void drawText(RgbImage &image, int left, int top, const char *text, Rgb colour, int scale);

// Fills the rectangle of `width` × `height` pixels at (left, top), clipped to `image`.
void fillRect(RgbImage &image, int left, int top, int width, int height, Rgb colour);

} // namespace report
