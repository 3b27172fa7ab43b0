// The four colour distances: the pixel's red, green and blue against a colour's, Euclidean or
// weighted 2:4:3, as the integer part of the root of the sum of squares. Colour replacement
// names one of them in its payload; selective colour uses the weighted pair.
#pragma once

#include <cstdint>

namespace rawfx {

// Pixel red, green, blue, then the colour's red, green, blue; 8-bit forms take values 0..255,
// 16-bit forms 0..65535.
using ColorDistanceFn = int32_t (*)(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                                    int32_t colorGreen, int32_t colorBlue);

// The sums of the 8-bit forms stay below 2^24, so the root passes through single precision
// unchanged; the 16-bit sums need 64 bits (up to 9 x 65535^2).
int32_t ColorDistance8(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                       int32_t colorGreen, int32_t colorBlue);
int32_t WeightedColorDistance8(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                               int32_t colorGreen, int32_t colorBlue);
int32_t ColorDistance16(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                        int32_t colorGreen, int32_t colorBlue);
int32_t WeightedColorDistance16(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                                int32_t colorGreen, int32_t colorBlue);

// The sums themselves, for fast paths that compare squares against an exact bound.
constexpr int64_t SquaredDistance(int64_t dr, int64_t dg, int64_t db) {
  return dr * dr + dg * dg + db * db;
}
constexpr int64_t WeightedSquaredDistance(int64_t dr, int64_t dg, int64_t db) {
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// The distance a sum gives, exactly as the functions above compute it.
int32_t DistanceOfSum8(int32_t sum);
int32_t DistanceOfSum16(int64_t sum);

}  // namespace rawfx
