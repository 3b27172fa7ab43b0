/*
 * Each distance function sums the squared channel differences, plain or weighted, and hands the
 * sum to the root function of its depth, which drops the fraction.
 */
#include "effects/replace_color/color_distance.h"

#include <cmath>

namespace rawfx {

int32_t DistanceOfSum8(int32_t sum) {
  return static_cast<int32_t>(static_cast<float>(std::sqrt(static_cast<double>(sum))));
}

// Stays in double: for 65535^2 - 1 single precision would round the root up to 65535 instead of
// giving 65534.
int32_t DistanceOfSum16(int64_t sum) {
  return static_cast<int32_t>(std::sqrt(static_cast<double>(sum)));
}

int32_t ColorDistance8(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                       int32_t colorGreen, int32_t colorBlue) {
  const int32_t dr = red - colorRed, dg = green - colorGreen, db = blue - colorBlue;
  return DistanceOfSum8(dr * dr + dg * dg + db * db);
}

int32_t WeightedColorDistance8(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                               int32_t colorGreen, int32_t colorBlue) {
  const int32_t dr = red - colorRed, dg = green - colorGreen, db = blue - colorBlue;
  return DistanceOfSum8(2 * dr * dr + 4 * dg * dg + 3 * db * db);
}

int32_t ColorDistance16(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                        int32_t colorGreen, int32_t colorBlue) {
  // The differences widen to 64 bits as arguments, before squaring; 65535^2 alone overflows
  // int32_t.
  return DistanceOfSum16(SquaredDistance(red - colorRed, green - colorGreen, blue - colorBlue));
}

int32_t WeightedColorDistance16(int32_t red, int32_t green, int32_t blue, int32_t colorRed,
                                int32_t colorGreen, int32_t colorBlue) {
  return DistanceOfSum16(
      WeightedSquaredDistance(red - colorRed, green - colorGreen, blue - colorBlue));
}

}  // namespace rawfx
