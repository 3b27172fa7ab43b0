// The medians of the 2-column windows at both ends of a row (2x3 inside the image, 2x2 in its
// first and last row) by minimum and maximum alone. The rank kernels sort with a loop whose
// branches follow the data; on random pixels they mispredict so often that the two end
// pixels of a row cost about a tenth of the time of the whole row's vectors.
#pragma once

#include <cstdint>

#include "framework/samples.h"

namespace rawfx {

template <class T>
inline T MinOf(T a, T b) {
  return b < a ? b : a;
}
template <class T>
inline T MaxOf(T a, T b) {
  return a < b ? b : a;
}

// Index 3 of the six values of three pairs, in any order within and between the pairs: the
// value with at least three others at or below it and two at or above it. With each pair
// ordered (lo <= hi), that is the larger of the least hi and the lesser of the greatest lo
// and the middle hi; the 0-1 principle proves it over every 0/1 input
// (tests/rank_order/median_network_test.cpp).
template <class T>
inline T FourthOfSix(T a0, T a1, T b0, T b1, T c0, T c1) {
  const T aLo = MinOf(a0, a1), aHi = MaxOf(a0, a1);
  const T bLo = MinOf(b0, b1), bHi = MaxOf(b0, b1);
  const T cLo = MinOf(c0, c1), cHi = MaxOf(c0, c1);
  const T minHi = MinOf(MinOf(aHi, bHi), cHi);
  const T maxLo = MaxOf(MaxOf(aLo, bLo), cLo);
  const T medHi = MaxOf(MinOf(aHi, bHi), MinOf(MaxOf(aHi, bHi), cHi));
  return MaxOf(minHi, MinOf(maxLo, medHi));
}

// Index 2 of the four values of two pairs: the lesser hi, unless a lo is larger.
template <class T>
inline T ThirdOfFour(T a0, T a1, T b0, T b1) {
  return MaxOf(MinOf(MaxOf(a0, a1), MaxOf(b0, b1)), MaxOf(MinOf(a0, a1), MinOf(b0, b1)));
}

// What the rank kernel writes for a window of 2 columns and `rows` (2 or 3) rows whose top-left
// pixel is at `window`: each channel's median (index 3 of 6 or 2 of 4), the kept channel
// copied from the top-left pixel. `pixel` and `rowStep` are in bytes.
template <class T>
inline void TwoColumnMedian(const uint8_t* window, uint8_t* outPixel, intptr_t channels,
                            intptr_t keep, intptr_t pixel, intptr_t rowStep, int32_t rows) {
  constexpr intptr_t kBytes = sizeof(T);
  const uint8_t* row0 = window;
  const uint8_t* row1 = window + rowStep;
  // No address past the window's rows is formed.
  const uint8_t* row2 = rows == 3 ? row1 + rowStep : row1;
  for (intptr_t k = 0; k < channels; ++k) {
    const intptr_t at = k * kBytes;
    T value;
    if (k == keep) {
      value = LoadSample<T>(row0 + at);
    } else if (rows == 3) {
      value = FourthOfSix(LoadSample<T>(row0 + at), LoadSample<T>(row0 + pixel + at),
                          LoadSample<T>(row1 + at), LoadSample<T>(row1 + pixel + at),
                          LoadSample<T>(row2 + at), LoadSample<T>(row2 + pixel + at));
    } else {
      value = ThirdOfFour(LoadSample<T>(row0 + at), LoadSample<T>(row0 + pixel + at),
                          LoadSample<T>(row1 + at), LoadSample<T>(row1 + pixel + at));
    }
    StoreSample<T>(outPixel + at, value);
  }
}

}  // namespace rawfx
