// The medians of the windows the row-at-once path leaves to single pixels (the 2-column
// windows at both ends of a row, and the few 3-column ones after the last vector when a vector
// holds no whole number of pixels) by minimum and maximum alone. The rank kernels sort with a
// loop whose branches follow the data; on random pixels they mispredict so often that the two
// end pixels of a row cost about a tenth of the time of the whole row's vectors.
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

// Index 5 of nine values, three columns of three (in any order within and between the
// columns): each column sorted into lo <= mid <= hi, then
// max(med(mid), min(max(mid), min(hi)), min(max(lo), med(hi))), as the vectors do.
template <class T>
inline T SixthOfNine(const T v[9]) {
  T lo[3], mid[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    const T a = MinOf(v[c], v[3 + c]), b = MaxOf(v[c], v[3 + c]);
    lo[c] = MinOf(a, v[6 + c]);
    const T m = MaxOf(a, v[6 + c]);
    mid[c] = MinOf(b, m);
    hi[c] = MaxOf(b, m);
  }
  const T midLo = MinOf(mid[0], mid[1]), midHi = MaxOf(mid[0], mid[1]);
  const T medMid = MaxOf(midLo, MinOf(midHi, mid[2]));
  const T maxMid = MaxOf(midHi, mid[2]);
  const T hiLo = MinOf(hi[0], hi[1]), hiHi = MaxOf(hi[0], hi[1]);
  const T medHi = MaxOf(hiLo, MinOf(hiHi, hi[2]));
  const T minHi = MinOf(hiLo, hi[2]);
  const T maxLo = MaxOf(MaxOf(lo[0], lo[1]), lo[2]);
  return MaxOf(MaxOf(medMid, MinOf(maxMid, minHi)), MinOf(maxLo, medHi));
}

// Index 2 of the four values of two pairs: the lesser hi, unless a lo is larger.
template <class T>
inline T ThirdOfFour(T a0, T a1, T b0, T b1) {
  return MaxOf(MinOf(MaxOf(a0, a1), MaxOf(b0, b1)), MaxOf(MinOf(a0, a1), MinOf(b0, b1)));
}

// The median of the kCount values of a window of 9, 6 or 4 values, as the rank kernels take it.
template <class T, int kCount>
inline T MedianOf(const T* v) {
  if constexpr (kCount == 9) {
    return SixthOfNine(v);
  } else if constexpr (kCount == 6) {  // 2x3 or 3x2: any three pairs will do
    return FourthOfSix(v[0], v[1], v[2], v[3], v[4], v[5]);
  } else {
    return ThirdOfFour(v[0], v[1], v[2], v[3]);
  }
}

// What the rank kernel writes for a window of kColumns x kRows pixels (2 or 3 each) whose
// top-left pixel is at `window`: each channel's median (index 5 of 9, 3 of 6 or 2 of 4), the
// kept channel copied from the top-left pixel. `pixel` and `rowStep` are in bytes. The
// window's size is a template argument so that the loads and the selection unroll: loops over
// a size known only at run time slowed a 512 x 512 image by a tenth.
template <class T, int kColumns, int kRows>
inline void WindowMedian(const uint8_t* window, uint8_t* outPixel, intptr_t channels, intptr_t keep,
                         intptr_t pixel, intptr_t rowStep) {
  constexpr intptr_t kBytes = sizeof(T);
  for (intptr_t k = 0; k < channels; ++k) {
    const intptr_t at = k * kBytes;
    // Row-major; no address past the window is formed.
    T v[kColumns * kRows];
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        v[r * kColumns + c] = LoadSample<T>(window + r * rowStep + c * pixel + at);
      }
    }
    StoreSample<T>(outPixel + at, k == keep ? v[0] : MedianOf<T, kColumns * kRows>(v));
  }
}

// WindowMedian for a window size known only at run time.
template <class T>
inline void WindowMedian(const uint8_t* window, uint8_t* outPixel, intptr_t channels, intptr_t keep,
                         intptr_t pixel, intptr_t rowStep, int32_t columns, int32_t rows) {
  if (columns == 3 && rows == 3) {
    WindowMedian<T, 3, 3>(window, outPixel, channels, keep, pixel, rowStep);
  } else if (columns == 3) {
    WindowMedian<T, 3, 2>(window, outPixel, channels, keep, pixel, rowStep);
  } else if (rows == 3) {
    WindowMedian<T, 2, 3>(window, outPixel, channels, keep, pixel, rowStep);
  } else {
    WindowMedian<T, 2, 2>(window, outPixel, channels, keep, pixel, rowStep);
  }
}

}  // namespace rawfx
