// A 5 x 7 bitmap font built in, for the captions of the contact sheet: text drawn straight
// into an image, with no font library and no font file to find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/image.h"

namespace rawcli {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;  // one blank column between letters
constexpr int kLineHeight = kGlyphHeight + 3;

// Whether the font draws `c` as itself (lower case as its capital) rather than as '?'.
bool HasGlyph(char c);
// Pixels that `text` takes across.
int TextWidth(std::string_view text);
// `text`, cut to fit `width` pixels with ".." at the end when it is longer.
std::string FitText(std::string_view text, int width);
// Draws `text` (lower case as capitals) with its top-left corner at (left, top) in colour
// 0xRRGGBB; what falls outside the image is clipped.
void DrawText(Image* image, int32_t left, int32_t top, std::string_view text, uint32_t rgb);

}  // namespace rawcli
