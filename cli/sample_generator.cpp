#include "cli/sample_generator.h"

#include <algorithm>
#include <array>

namespace rawcli {
namespace {

struct Rgba16 {
  uint32_t r, g, b, a;
};

// A position hash, so that the noise of a pixel does not depend on the order of the scan.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

uint32_t Clamp16(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 65535)); }

// v in 0..span-1 spread over 0..65535.
uint32_t Ramp(int64_t v, int64_t span) { return span <= 1 ? 0 : Clamp16(v * 65535 / (span - 1)); }

// Twenty-four patches: primaries and secondaries at full and half strength, skin and
// foliage tones, pastels and six greys (the greys show whether an effect keeps neutrals
// neutral).
constexpr std::array<std::array<uint8_t, 3>, 24> kPatches = {{
    {230, 25, 30},   {40, 180, 60},   {30, 60, 210},   {250, 220, 20},  {220, 40, 200},
    {20, 200, 210},  {115, 12, 15},   {20, 90, 30},    {15, 30, 105},   {200, 140, 110},
    {140, 95, 70},   {90, 130, 50},   {250, 170, 60},  {120, 80, 170},  {160, 200, 230},
    {250, 200, 210}, {200, 240, 190}, {255, 255, 230}, {250, 250, 250}, {200, 200, 200},
    {150, 150, 150}, {100, 100, 100}, {50, 50, 50},    {10, 10, 10},
}};

Rgba16 Gray(uint32_t v) { return {v, v, v, 65535}; }

// Top quarter: red, green, blue and grey ramps, left to right.
Rgba16 Ramps(int32_t x, int32_t y, int32_t w, int32_t bandHeight) {
  const uint32_t v = Ramp(x, w);
  switch (std::min(3, y * 4 / std::max(1, bandHeight))) {
    case 0:
      return {v, 0, 0, 65535};
    case 1:
      return {0, v, 0, 65535};
    case 2:
      return {0, 0, v, 65535};
  }
  return Gray(v);
}

Rgba16 Patches(int32_t x, int32_t y, int32_t w, int32_t h) {
  constexpr int kColumns = 6, kRows = 4;
  const int column = std::min(kColumns - 1, x * kColumns / std::max(1, w));
  const int row = std::min(kRows - 1, y * kRows / std::max(1, h));
  // A two-pixel mid-grey gutter between patches.
  const int32_t x0 = column * w / kColumns, y0 = row * h / kRows;
  const int32_t x1 = (column + 1) * w / kColumns, y1 = (row + 1) * h / kRows;
  if (x - x0 < 2 || x1 - x <= 2 || y - y0 < 2 || y1 - y <= 2) return Gray(0x8000);
  const auto& c = kPatches[static_cast<size_t>(row * kColumns + column)];
  return {c[0] * 257u, c[1] * 257u, c[2] * 257u, 65535};
}

// Line groups of period 2, 3, 4 and 6 pixels, 1- and 2-pixel checkerboards, and a zone plate
// whose rings get finer towards the edge until they alias.
Rgba16 Detail(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t top = h / 2;
  if (y < top) {
    const int32_t quarter = std::max(1, w / 4);
    const int cell = std::min(3, x / quarter);
    if (y < top / 2) {
      static constexpr int kPeriods[] = {2, 3, 4, 6};
      const int period = kPeriods[cell];
      const bool on = (cell % 2 == 0 ? x : y) % period < (period + 1) / 2;  // vertical, horizontal
      return Gray(on ? 60000 : 5000);
    }
    const int size = cell < 2 ? 1 : 2;
    const bool on = ((x / size) + (y / size)) % 2 == 0;
    if (cell % 2 == 0) return Gray(on ? 65535 : 0);
    return on ? Rgba16{65535, 0, 0, 65535} : Rgba16{0, 0, 65535, 65535};
  }
  const int64_t cx = w / 2, cy = top + (h - top) / 2;
  const int64_t dx = x - cx, dy = y - cy;
  // The ring frequency reaches half a cycle per pixel at `radius` from the centre.
  const int64_t radius = std::max<int64_t>(1, std::max<int64_t>(w, h - top) / 2);
  const uint32_t phase =
      static_cast<uint32_t>(((dx * dx + dy * dy) * 65536 / (4 * radius)) & 0xFFFF);
  const uint32_t triangle = phase < 32768 ? phase * 2 : (65535 - phase) * 2;
  return {Clamp16(triangle), Clamp16(triangle * 3 / 4 + 8192), Clamp16(65535 - triangle), 65535};
}

// A diagonal colour gradient under deterministic noise of about +-6% of full scale.
Rgba16 Noise(int32_t x, int32_t y, int32_t w, int32_t h) {
  const uint32_t r = Ramp(x, w), g = Ramp(y, h), b = Ramp(x + y, w + h - 1) / 2 + 16384;
  auto noisy = [&](uint32_t v, uint32_t seed) {
    const int64_t n = static_cast<int64_t>(
                          Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) % 8193) -
                      4096;
    return Clamp16(static_cast<int64_t>(v) + n);
  };
  return {noisy(r, 1), noisy(g, 2), noisy(b, 3), 65535};
}

// A shaded disc on a dark ramp whose edge fades to transparent, over a strip whose alpha runs
// from 0 to full left to right. Hidden pixels keep a colour, so an effect that confuses alpha
// with colour shows.
Rgba16 Disc(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t strip = std::max(2, h / 6);
  if (y >= h - strip) {
    const uint32_t v = Ramp(x, w);
    return {65535 - v, v / 2 + 8192, v, v};
  }
  const int32_t areaH = h - strip;
  const int64_t cx = w / 2, cy = areaH / 2;
  const int64_t radius = std::max<int64_t>(2, std::min<int64_t>(w, areaH) / 2 - 2);
  const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  const int64_t r2 = radius * radius;
  if (d2 >= r2) return {Ramp(y, areaH) / 4, Ramp(x, w) / 4, 12000, 0};
  // Lit from the upper left: brighter where the offset points that way.
  const int64_t light = 65535 - d2 * 65535 / r2;
  const int64_t tilt = ((cx - x) + (cy - y)) * 12000 / radius;
  const uint32_t shade = Clamp16(light * 3 / 4 + tilt + 8000);
  const int64_t inner = r2 * 9 / 16;  // opaque inside three quarters of the radius
  const uint32_t alpha = d2 <= inner ? 65535 : Clamp16((r2 - d2) * 65535 / (r2 - inner));
  return {shade, Clamp16(shade * 5 / 8), Clamp16(shade / 4), alpha};
}

Rgba16 CardPixel(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t rampsEnd = h / 4;
  const int32_t middleEnd = h * 5 / 8;
  const int32_t half = w / 2;
  if (y < rampsEnd) return Ramps(x, y, w, rampsEnd);
  if (y < middleEnd) {
    return x < half ? Patches(x, y - rampsEnd, half, middleEnd - rampsEnd)
                    : Detail(x - half, y - rampsEnd, w - half, middleEnd - rampsEnd);
  }
  return x < half ? Noise(x, y - middleEnd, half, h - middleEnd)
                  : Disc(x - half, y - middleEnd, w - half, h - middleEnd);
}

}  // namespace

Image MakeSample(int32_t width, int32_t height, int depth) {
  width = std::clamp(width, kMinSampleSide, kMaxSampleSide);
  height = std::clamp(height, kMinSampleSide, kMaxSampleSide);
  depth = depth == 16 ? 16 : 8;
  Image image(width, height, ColorModel::kRGBA, depth);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgba16 p = CardPixel(x, y, width, height);
      const uint32_t values[4] = {p.r, p.g, p.b, p.a};
      for (int c = 0; c < 4; ++c) {
        image.Set(x, y, c, depth == 16 ? values[c] : (values[c] + 128) / 257);
      }
    }
  }
  return image;
}

}  // namespace rawcli
