#include "cli/image_limits.h"

#include <cctype>

#include "cli/options.h"

namespace rawcli {
namespace {

// The default, 2^28 pixels (16384 x 16384, 268 million), admits what cameras make: a
// 100-megapixel sensor's 11648 x 8736 (102 million), a 150-megapixel medium-format back's
// 14204 x 10652 (151 million), and large stitched panoramas; it still refuses the absurd sizes
// a damaged or hostile header declares. A run holds at most two copies of an image, so at the
// limit an 8-bit RGB image needs about 1.5 GiB and 8-bit RGBA 2 GiB, which a machine that makes
// such photos has. It is also the largest count at which every 8-bit layout fits one companion
// bitmap (at most 1 GiB: 4 bytes a pixel for RGBA, 2^28 x 4 = 2^30); a 16-bit image is refused
// when its bitmap is made if that passes 1 GiB (RGB16 above 179 million pixels, RGBA16 above
// 134 million). A limit drawn from the machine's memory was not taken: the same file would be
// accepted on one machine and refused on another, and what is free when a run starts says little
// about what is free when the pixels arrive. A header that lies below the limit is caught when
// its rows fail to arrive, and costs little on the way: an image's pages are committed only as
// its rows are written (a PNG that declares 100 million pixels and ends early peaks at 24 MB).
//
// The side, 32768, is what the rest of the tool holds with room to spare: the companion's
// bitmaps take up to 65536 a side, their 32-bit row strides hold 32768 x 8 bytes (RGBA16) and
// the 1 GiB cap keeps every row offset the library forms within 32 bits; Image counts its bytes
// in size_t.
uint64_t g_maxPixels = kDefaultMaxImagePixels;

std::string Pixels(uint64_t count) {
  if (count < 1000000) return std::to_string(count);
  // One decimal is enough to tell two limits apart in a message; whole millions lose it.
  // (Built by appending: g++ 12 misreads a chain of + here as an overlapping copy.)
  const uint64_t tenths = (count + 50000) / 100000;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text.append(".").append(std::to_string(tenths % 10));
  return text.append(" million");
}

}  // namespace

uint64_t MaxImagePixels() { return g_maxPixels; }
void SetMaxImagePixels(uint64_t pixels) { g_maxPixels = pixels; }

bool TooLargeForUs(uint64_t width, uint64_t height) {
  return width > kMaxImageSide || height > kMaxImageSide || width * height > g_maxPixels;
}

std::string TooLargeReason(uint64_t width, uint64_t height) {
  std::string text = "the image is ";
  text.append(std::to_string(width)).append(" x ").append(std::to_string(height));
  text.append(" pixels");
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return text.append("; rawfx accepts at most ")
        .append(std::to_string(kMaxImageSide))
        .append(" pixels a side");
  }
  return text.append(", ")
      .append(Pixels(width * height))
      .append(" in all; rawfx accepts at most ")
      .append(Pixels(g_maxPixels))
      .append(" pixels (--max-pixels N sets another limit)");
}

std::optional<uint64_t> ParseMaxPixels(std::string_view text, std::string* error) {
  std::string_view digits = text;
  int64_t scale = 1;
  if (!digits.empty()) {
    switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
      case 'K':
        scale = 1000;
        break;
      case 'M':
        scale = 1000000;
        break;
      case 'G':
        scale = 1000000000;
        break;
    }
    if (scale != 1) digits.remove_suffix(1);
  }
  const auto highest = static_cast<int64_t>(kHighestMaxImagePixels);
  const std::optional<int64_t> n = ParseInteger(digits, 1, highest / scale);
  if (!n) {
    *error = "--max-pixels expects a number of pixels from 1 to " + std::to_string(highest) +
             " (32768 x 32768), written out or with K, M or G for thousands, millions or "
             "billions (like 300M), not '" +
             std::string(text) + "'";
    return std::nullopt;
  }
  return static_cast<uint64_t>(*n * scale);
}

}  // namespace rawcli
