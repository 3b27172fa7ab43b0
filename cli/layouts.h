// The companion's bitmap layouts as the CLI offers them (--layout), and the conversion of a
// PNG image into a RawBitmap of a chosen layout and of an effect's result back into the
// PNG's own channels and depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/image.h"
#include "companion/companion.h"
#include "host/host.h"

namespace rawcli {

// A --layout value: one of the everyday names, resolved to the 8- or 16-bit format by the
// input's depth, or one companion format named exactly (any depth; converted on the way).
struct LayoutChoice {
  enum class Kind { kNative, kRGBA, kBGRA, kARGB, kABGR, kRGB, kBGR, kGray, kGrayAlpha, kFormat };
  Kind kind = Kind::kNative;
  int32_t format = -1;  // for kFormat
};

std::optional<LayoutChoice> ParseLayout(std::string_view text);
// "rgba, bgra, argb, abgr, rgb, bgr, gray, gray-alpha"
const char* EverydayLayoutNames();

// The companion format that a PNG of this model and depth loads into by default.
int32_t NativeFormat(ColorModel model, int depth);
int32_t ResolveLayout(const LayoutChoice& choice, ColorModel model, int depth);
std::string FormatName(int32_t format);  // the companion's name, or "format N"
bool IsPremultiplied(int32_t format);

// A new RawBitmap of `format` holding `image` (grey is spread to colour, colour reduced to
// its luma, alpha added opaque or dropped, depth scaled, premultiplied where the format is).
// nil with `error` set when the companion refuses the bitmap; the caller owns one reference.
rawfx::REALobject ImageToBitmap(rawhost::Host& host, const Image& image, int32_t format,
                                std::string* error);

// Reads `bitmap` back into an image shaped like `original` (its model and depth). Where the
// bitmap has no alpha but the original has, the original's alpha is kept. False with `error`
// set when the bitmap's record does not describe a readable image of the original's size.
bool BitmapToImage(rawhost::Host& host, rawfx::REALobject bitmap, const Image& original, Image* out,
                   std::string* error);

// Writes `image` into an existing bitmap of the same size (used to restore an in-place
// source between repeated calls).
bool FillBitmap(rawhost::Host& host, rawfx::REALobject bitmap, const Image& image,
                std::string* error);

}  // namespace rawcli
