/*
 * Turns a layout name into a companion format and moves pixels between an Image and a bitmap of
 * that format. ParseLayout yields a choice, ResolveLayout settles it with the image's model and
 * depth, and ImageToBitmap makes and fills the bitmap. Both directions start with ViewOf, which
 * turns the bitmap's record into a PixelView or refuses it; the pixel loops then use its offsets
 * without checking them again. Where SameBytes finds both memory layouts equal, whole rows are
 * copied, otherwise each pixel passes through 16-bit values.
 */
#include "cli/layouts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rawcli {
namespace {

using Kind = LayoutChoice::Kind;

// Two rows may share a kind, as gray and grey do. ResolveLayout takes the first row of a kind, so
// such rows must name the same formats.
struct EverydayLayout {
  const char* name;
  Kind kind;
  int32_t format8;
  int32_t format16;
};

// British spellings are accepted too, since the help text says "grey".
constexpr EverydayLayout kEveryday[] = {
    {"rgba", Kind::kRGBA, rawcompanion::kRGBA8, rawcompanion::kRGBA16},
    {"bgra", Kind::kBGRA, rawcompanion::kBGRA8, rawcompanion::kBGRA16},
    {"argb", Kind::kARGB, rawcompanion::kARGB8, rawcompanion::kARGB16},
    {"abgr", Kind::kABGR, rawcompanion::kABGR8, rawcompanion::kABGR16},
    {"rgb", Kind::kRGB, rawcompanion::kRGB8, rawcompanion::kRGB16},
    {"bgr", Kind::kBGR, rawcompanion::kBGR8, rawcompanion::kBGR16},
    {"gray", Kind::kGray, rawcompanion::kGray8, rawcompanion::kGray16},
    {"grey", Kind::kGray, rawcompanion::kGray8, rawcompanion::kGray16},
    {"gray-alpha", Kind::kGrayAlpha, rawcompanion::kGrayAlpha8, rawcompanion::kGrayAlpha16},
    {"grey-alpha", Kind::kGrayAlpha, rawcompanion::kGrayAlpha8, rawcompanion::kGrayAlpha16},
};

// The sizes are compared first because std::equal takes its length from `a` alone and would read
// past a shorter `b`.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters where char is signed: std::tolower is undefined for negative values
           // other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Where one channel of a bitmap sits and how wide its values are. Every conversion goes
// through 16-bit values: 8-bit v is v x 257, float channels are 0..1.
struct PixelView {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  // Distance between the starts of two rows. It may exceed width x pixelBytes when rows are
  // padded; ViewOf refuses a smaller one.
  int32_t rowBytes = 0;
  int32_t pixelBytes = 0;
  int bits = 8;
  // When false, the grey value is read and written at `red`, and `green` and `blue` are not used.
  bool color = false;
  bool alpha = false;
  bool premultiplied = false;
  // Byte offsets within a pixel, not channel numbers. `alphaAt` counts only when `alpha` is set.
  uint8_t red = 0, green = 0, blue = 0, alphaAt = 0;

  uint8_t* At(int32_t x, int32_t y) const {
    // Widened before multiplying, since row times rowBytes can pass the 32-bit range in a large
    // bitmap.
    return pixels + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * pixelBytes;
  }
  uint16_t Read(const uint8_t* pixel, uint8_t offset) const {
    if (bits == 8) return static_cast<uint16_t>(pixel[offset] * 257);
    if (bits == 16) {
      // Copied with memcpy because pixel + offset need not be aligned for the value's type.
      uint16_t v;
      std::memcpy(&v, pixel + offset, 2);
      return v;
    }
    float f;
    std::memcpy(&f, pixel + offset, 4);
    if (!(f > 0.0f)) return 0;  // also NaN
    if (f >= 1.0f) return 65535;
    // The two tests above keep the cast in range, as converting a float that does not fit is
    // undefined. Adding 0.5 rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
    return static_cast<uint16_t>(f * 65535.0f + 0.5f);
  }
  void Write(uint8_t* pixel, uint8_t offset, uint16_t v) const {
    if (bits == 8) {
      // Rounds to the nearest 8-bit step: 128 gives 256 / 257 = 0, 129 gives 257 / 257 = 1. The
      // sum is computed as int, so 65535 + 128 does not wrap and yields 255.
      pixel[offset] = static_cast<uint8_t>((v + 128) / 257);
    } else if (bits == 16) {
      std::memcpy(pixel + offset, &v, 2);
    } else {
      const float f = static_cast<float>(v) / 65535.0f;
      std::memcpy(pixel + offset, &f, 4);
    }
  }
};

// Fills the view before judging it, so after false the view holds the refused values and must not
// be used.
bool ViewOf(rawhost::Host& host, rawfx::REALobject bitmap, PixelView* view, std::string* error) {
  const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  view->pixels = r.pixels;
  view->width = r.width;
  view->height = r.height;
  view->rowBytes = r.rowBytes;
  view->pixelBytes = r.pixelBytes;
  view->bits = r.bitsPerChannel;
  // One or two channels mean grey without or with alpha, so colour starts at three.
  view->color = r.channelCount > 2;
  view->alpha = r.hasAlpha != 0;
  view->premultiplied = IsPremultiplied(r.format);
  view->red = r.redIndex;
  view->green = r.greenIndex;
  view->blue = r.blueIndex;
  view->alphaAt = r.alphaIndex;

  const int valueBytes = view->bits / 8;
  // The whole value must lie inside the pixel, not just its first byte: in an 8-byte pixel of
  // 16-bit channels offset 6 fits and 7 does not.
  auto fits = [&](uint8_t offset) { return offset + valueBytes <= view->pixelBytes; };
  // Depths other than 8, 16 and 32 are refused here because Read and Write treat whatever is
  // neither 8 nor 16 as a 4-byte float. The row length is compared in 64 bits so that a huge width
  // cannot overflow the product.
  const bool shapeOk =
      r.valid != 0 && view->pixels != nullptr && view->width > 0 && view->height > 0 &&
      (view->bits == 8 || view->bits == 16 || view->bits == 32) && view->pixelBytes > 0 &&
      int64_t{view->rowBytes} >= int64_t{view->width} * view->pixelBytes && fits(view->red) &&
      (!view->color || (fits(view->green) && fits(view->blue))) &&
      (!view->alpha || fits(view->alphaAt));
  if (!shapeOk) {
    *error = "the bitmap's record does not describe a readable image (" + FormatName(r.format) +
             ", " + std::to_string(r.width) + " x " + std::to_string(r.height) + ")";
    return false;
  }
  return true;
}

// A depth other than 16 is taken as 8 bits, here and in From16, which rounds back the way
// PixelView::Write does.
uint16_t To16(uint32_t v, int depth) { return static_cast<uint16_t>(depth == 16 ? v : v * 257); }
uint32_t From16(uint16_t v, int depth) { return depth == 16 ? v : (v + 128u) / 257u; }

// ITU-R BT.601 luma weights, in integers so that results are the same on every build.
uint16_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  // The weights add up to 1000, so equal channels come back unchanged: 200 gives (200000 + 500) /
  // 1000 = 200. At 65535 the sum is 65535500, well within 32 bits.
  return static_cast<uint16_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Loops over the image's size, so the view must be at least as large; FillBitmap demands equal
// sizes first.
void Store(const PixelView& v, const Image& image) {
  const int depth = image.depth();
  const bool gray = IsGray(image.model());
  const bool hasAlpha = HasAlpha(image.model());
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      uint32_t r = To16(image.Get(x, y, 0), depth);
      uint32_t g = gray ? r : To16(image.Get(x, y, 1), depth);
      uint32_t b = gray ? r : To16(image.Get(x, y, 2), depth);
      // Alpha is the image's last channel. A missing one counts as opaque, which also leaves the
      // colours unchanged by the premultiplication below.
      const uint32_t a = hasAlpha ? To16(image.Get(x, y, image.channels() - 1), depth) : 65535;
      if (v.premultiplied) {
        // Rounded to nearest, and just fits: 65535 x 65535 + 32767 = 4294868992, below 2^32. A
        // wider value or larger rounding term could wrap.
        r = (r * a + 32767) / 65535;
        g = (g * a + 32767) / 65535;
        b = (b * a + 32767) / 65535;
      }
      uint8_t* p = v.At(x, y);
      if (v.color) {
        v.Write(p, v.red, static_cast<uint16_t>(r));
        v.Write(p, v.green, static_cast<uint16_t>(g));
        v.Write(p, v.blue, static_cast<uint16_t>(b));
      } else {
        v.Write(p, v.red, gray ? static_cast<uint16_t>(r) : Luma(r, g, b));
      }
      if (v.alpha) v.Write(p, v.alphaAt, static_cast<uint16_t>(a));
    }
  }
}

// Whether the bitmap holds the image's own bytes: its channels in the image's order at its
// depth, nothing premultiplied. Then the per-pixel conversions are exact round trips (8-bit
// v becomes v x 257 and back v), and whole rows may be copied instead.
bool SameBytes(const PixelView& v, const Image& image) {
  const int valueBytes = image.depth() / 8;
  const bool gray = IsGray(image.model());
  const int alphaAt = (gray ? 1 : 3) * valueBytes;
  // For 16-bit RGBA the offsets must be 0, 2, 4 and 6; for 8-bit grey with alpha, 0 and 1.
  // Comparing pixelBytes also rules out pixels with unused bytes, which a row copy would misplace.
  return !v.premultiplied && v.bits == image.depth() &&
         v.pixelBytes == static_cast<int32_t>(image.PixelBytes()) && v.color == !gray &&
         v.alpha == HasAlpha(image.model()) && v.red == 0 &&
         (gray || (v.green == valueBytes && v.blue == 2 * valueBytes)) &&
         (!v.alpha || v.alphaAt == alphaAt);
}

// Goes row by row because the bitmap's rows may be padded; the padding is left as it was.
void CopyRowsIn(const PixelView& v, const Image& image) {
  for (int32_t y = 0; y < image.height(); ++y) {
    std::memcpy(v.At(0, y), image.Row(y), image.RowBytes());
  }
}

void CopyRowsOut(const PixelView& v, Image& image) {
  for (int32_t y = 0; y < image.height(); ++y) {
    std::memcpy(image.Row(y), v.At(0, y), image.RowBytes());
  }
}

// Undoes the scaling by alpha, rounded to nearest: c = 16448 with a = 32896 gives 32768. With zero
// alpha the colour is lost, so black is returned. A colour above its alpha would exceed full scale
// and is clamped to 65535.
uint32_t Unpremultiply(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  return std::min<uint32_t>(65535, (c * 65535 + a / 2) / a);
}

}  // namespace

// Everyday names are tried first, so they win over a companion format spelled the same.
std::optional<LayoutChoice> ParseLayout(std::string_view text) {
  for (const auto& layout : kEveryday) {
    // The format stays -1 because the depth is not known yet; ResolveLayout picks the 8- or 16-bit
    // one.
    if (SameLetters(text, layout.name)) return LayoutChoice{layout.kind, -1};
  }
  int32_t count = 0;
  const rawcompanion::FormatInfo* table = rawcompanion::FormatTable(&count);
  for (int32_t i = 0; i < count; ++i) {
    // The null test must come first: building a string_view from a null pointer is undefined.
    if (table[i].name != nullptr && SameLetters(text, table[i].name)) {
      return LayoutChoice{Kind::kFormat, table[i].format};
    }
  }
  return std::nullopt;
}

const char* EverydayLayoutNames() { return "rgba, bgra, argb, abgr, rgb, bgr, gray, gray-alpha"; }

int32_t NativeFormat(ColorModel model, int depth) {
  const bool deep = depth == 16;
  switch (model) {
    case ColorModel::kGray:
      return deep ? rawcompanion::kGray16 : rawcompanion::kGray8;
    case ColorModel::kGrayAlpha:
      return deep ? rawcompanion::kGrayAlpha16 : rawcompanion::kGrayAlpha8;
    case ColorModel::kRGB:
      return deep ? rawcompanion::kRGB16 : rawcompanion::kRGB8;
    case ColorModel::kRGBA:
      // RGBA shares the return after the switch, which also serves a value outside the enum.
      break;
  }
  return deep ? rawcompanion::kRGBA16 : rawcompanion::kRGBA8;
}

// A format named exactly ignores model and depth; an everyday kind uses only the depth, and the
// native choice uses both.
int32_t ResolveLayout(const LayoutChoice& choice, ColorModel model, int depth) {
  if (choice.kind == Kind::kNative) return NativeFormat(model, depth);
  if (choice.kind == Kind::kFormat) return choice.format;
  for (const auto& layout : kEveryday) {
    if (layout.kind == choice.kind) return depth == 16 ? layout.format16 : layout.format8;
  }
  return NativeFormat(model, depth);
}

std::string FormatName(int32_t format) {
  const rawcompanion::FormatInfo* info = rawcompanion::FindFormat(format);
  if (info != nullptr && info->name != nullptr) return info->name;
  return "format " + std::to_string(format);
}

// Relies on the companion numbering its premultiplied formats as one unbroken range between these
// two; a format added elsewhere needs a change here.
bool IsPremultiplied(int32_t format) {
  return format >= rawcompanion::kPremultipliedRGBA8 &&
         format <= rawcompanion::kPremultipliedRGBA16;
}

namespace {

// Why the companion made no bitmap: its size cap, which a 16-bit image within the pixel limit
// can pass, or else the memory (the layout and the side were checked before).
std::string BitmapRefusal(int32_t width, int32_t height, int32_t format) {
  const rawcompanion::FormatInfo* info = rawcompanion::FindFormat(format);
  const int64_t bytes = int64_t{width} * height * (info != nullptr ? info->pixelBytes : 0);
  std::string text = "a " + std::to_string(width) + " x " + std::to_string(height) + " " +
                     FormatName(format) + " bitmap ";
  if (bytes > rawcompanion::kMaxBitmapBytes) {
    // Rounded up to whole MiB, so 1048577 bytes are reported as 2 MiB.
    return text + "needs " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
           " MiB; the companion's bitmaps hold at most " +
           std::to_string(rawcompanion::kMaxBitmapBytes >> 20) +
           " MiB (try an 8-bit --layout, or a smaller image)";
  }
  return text + "could not be made: out of memory";
}

}  // namespace

rawfx::REALobject ImageToBitmap(rawhost::Host& host, const Image& image, int32_t format,
                                std::string* error) {
  rawfx::REALobject bitmap =
      rawcompanion::NewRawBitmap(host, image.width(), image.height(), format);
  if (bitmap == nullptr) {
    *error = BitmapRefusal(image.width(), image.height(), format);
    return nullptr;
  }
  if (!FillBitmap(host, bitmap, image, error)) {
    // The new bitmap's reference would otherwise go to the caller, who gets nullptr here and could
    // not release it.
    host.Unlock(bitmap);
    return nullptr;
  }
  return bitmap;
}

bool FillBitmap(rawhost::Host& host, rawfx::REALobject bitmap, const Image& image,
                std::string* error) {
  PixelView view;
  if (!ViewOf(host, bitmap, &view, error)) return false;
  // Both ways of filling loop over the image's rows and columns, so a smaller bitmap would be
  // written past its end.
  if (view.width != image.width() || view.height != image.height()) {
    *error = "the bitmap is not the size of the image";
    return false;
  }
  if (SameBytes(view, image)) {
    CopyRowsIn(view, image);
  } else {
    Store(view, image);
  }
  return true;
}

// `out` is assigned only at the very end, so a refusal leaves it as it was.
bool BitmapToImage(rawhost::Host& host, rawfx::REALobject bitmap, const Image& original, Image* out,
                   std::string* error) {
  PixelView v;
  if (!ViewOf(host, bitmap, &v, error)) return false;
  if (v.width != original.width() || v.height != original.height()) {
    *error = "the result is " + std::to_string(v.width) + " x " + std::to_string(v.height) +
             ", not the size of the input";
    return false;
  }
  Image result(original.width(), original.height(), original.model(), original.depth(),
               Image::kUninitialized);  // every sample is written below
  // This also requires both sides to agree on having alpha, so the original's alpha never has to
  // be merged on this path.
  if (SameBytes(v, result)) {
    CopyRowsOut(v, result);
    *out = std::move(result);
    return true;
  }
  const int depth = original.depth();
  const bool gray = IsGray(original.model());
  const bool keepAlpha = HasAlpha(original.model());
  const int alphaChannel = original.channels() - 1;
  for (int32_t y = 0; y < result.height(); ++y) {
    for (int32_t x = 0; x < result.width(); ++x) {
      const uint8_t* p = v.At(x, y);
      uint32_t r = v.Read(p, v.red);
      uint32_t g = v.color ? v.Read(p, v.green) : r;
      uint32_t b = v.color ? v.Read(p, v.blue) : r;
      // Without a stored alpha the pixel counts as opaque, and Unpremultiply with 65535 returns
      // the colour unchanged.
      const uint32_t a = v.alpha ? v.Read(p, v.alphaAt) : 65535;
      if (v.premultiplied) {
        r = Unpremultiply(r, a);
        g = Unpremultiply(g, a);
        b = Unpremultiply(b, a);
      }
      if (gray) {
        result.Set(x, y, 0, From16(v.color ? Luma(r, g, b) : static_cast<uint16_t>(r), depth));
      } else {
        result.Set(x, y, 0, From16(static_cast<uint16_t>(r), depth));
        result.Set(x, y, 1, From16(static_cast<uint16_t>(g), depth));
        result.Set(x, y, 2, From16(static_cast<uint16_t>(b), depth));
      }
      if (keepAlpha) {
        // The original's alpha is copied unscaled, since the result has the same depth.
        result.Set(
            x, y, alphaChannel,
            v.alpha ? From16(static_cast<uint16_t>(a), depth) : original.Get(x, y, alphaChannel));
      }
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace rawcli
