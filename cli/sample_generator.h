// The project's sample image: a test card with something for every effect to show. Smooth
// ramps (tone curves, equalisation, 16-bit precision), colour patches, fine lines and
// checkerboards and a zone plate (the 3x3 rank-order filters), a noisy gradient (median) and
// a soft-edged disc and a ramp in the alpha channel (alpha must pass through untouched).
//
// Everything is computed in integers, so the same size and depth give the same pixels on
// every compiler and machine; the shipped samples/ files are this generator's output.
#pragma once

#include <cstdint>

#include "cli/image.h"

namespace rawcli {

constexpr int32_t kSampleWidth = 384;
constexpr int32_t kSampleHeight = 256;
constexpr int32_t kMinSampleSide = 16;
constexpr int32_t kMaxSampleSide = 8192;

// An RGBA image of the given size (each side kMinSampleSide..kMaxSampleSide) and depth (8 or
// 16). The 8-bit card is the 16-bit card rounded to 8 bits.
Image MakeSample(int32_t width, int32_t height, int depth);

}  // namespace rawcli
