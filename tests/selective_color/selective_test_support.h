// Hand-made selective-colour jobs over the tests' own pixel buffers, run through the workers
// as the engine would: no host, and of the companion only the engine's header fill.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "companion/companion.h"
#include "effects/selective_color/selective_color_job.h"
#include "effects/selective_color/selective_pixels.h"
#include "effects/selective_color/selective_rows.h"
#include "framework/filter_job.h"
#include "framework/records.h"
#include "support/test_image.h"

namespace selective_test {

using rawfx::FilterJob;
using rawfx::RawBitmapRecord;
using rawfx::RowRange;
using rawfx::SelectiveColorJob;
using rawfx::SelectiveColorPayload;
using rawfx_test::FakeMask;
using rawfx_test::Image;

constexpr uint8_t kNone = rawfx_test::kNoChannel;

// Channel positions in channel units (multiplied by the value bytes for the record).
struct Layout {
  uint8_t red, green, blue, alpha;  // alpha kNone: no alpha
};
constexpr Layout kRGBA{0, 1, 2, 3};
constexpr Layout kBGRA{2, 1, 0, 3};
constexpr Layout kARGB{1, 2, 3, 0};
constexpr Layout kRGB{0, 1, 2, kNone};
constexpr Layout kGray{0, 0, 0, kNone};
constexpr Layout kGrayAlpha{0, 0, 0, 1};
constexpr Layout kAlphaGray{1, 1, 1, 0};

inline void Describe(RawBitmapRecord& r, Image& image, const Layout& l) {
  const int32_t vb = image.valueBytes;
  r = image.record();
  r.redIndex = static_cast<uint8_t>(l.red * vb);
  r.greenIndex = static_cast<uint8_t>(l.green * vb);
  r.blueIndex = static_cast<uint8_t>(l.blue * vb);
  r.alphaIndex = l.alpha == kNone ? kNone : static_cast<uint8_t>(l.alpha * vb);
  r.hasAlpha = l.alpha != kNone;
}

// A job whose header is filled as the engine fills it. The payload's channel positions come
// from the source layout; colours are added with AddKey / AddCircle, the background with
// Grey() / Sepia().
struct Job {
  RawBitmapRecord srcRecord{};
  RawBitmapRecord dstRecord{};
  SelectiveColorJob job{};

  Job(Image& src, Image& dst, const Layout& srcLayout, const Layout& dstLayout,
      FakeMask* mask = nullptr) {
    Describe(srcRecord, src, srcLayout);
    Describe(dstRecord, dst, dstLayout);
    rawcompanion::FillJobHeader(job.header, &srcRecord, &dstRecord,
                                mask != nullptr ? &mask->reader : nullptr);
    const bool wide = src.valueBytes == 2;
    job.payload.redChannel = wide ? srcRecord.redIndex >> 1 : srcRecord.redIndex;
    job.payload.greenChannel = wide ? srcRecord.greenIndex >> 1 : srcRecord.greenIndex;
    job.payload.blueChannel = wide ? srcRecord.blueIndex >> 1 : srcRecord.blueIndex;
    Grey();
  }
  // In place: the source is the destination, one record for both, as the engine runs it.
  Job(Image& image, const Layout& layout, FakeMask* mask = nullptr)
      : Job(image, image, layout, layout, mask) {
    job.header.dstBitmap = &srcRecord;
  }
  Job(const Job&) = delete;

  SelectiveColorPayload& P() { return job.payload; }
  void Grey() {
    P().background8 = &rawfx::GreyPixel8;
    P().background16 = &rawfx::GreyPixel16;
  }
  void Sepia(int32_t strength) {
    P().background8 = &rawfx::SepiaPixel8;
    P().background16 = &rawfx::SepiaPixel16;
    P().sepiaStrength = strength;
  }
  int AddKey(uint16_t r, uint16_t g, uint16_t b, uint32_t limit) {
    const int k = P().colorCount++;
    P().keyRed[k] = r;
    P().keyGreen[k] = g;
    P().keyBlue[k] = b;
    P().distanceLimit[k] = limit;
    P().positional[k] = 0;
    return k;
  }
  int AddCircle(uint16_t r, uint16_t g, uint16_t b, uint32_t limit, int32_t cx, int32_t cy,
                float radius) {
    const int k = AddKey(r, g, b, limit);
    P().positional[k] = 1;
    P().centerX[k] = cx;
    P().centerY[k] = cy;
    P().radius[k] = radius;
    return k;
  }

  // All rows in one range, as one worker call.
  template <class Worker>
  void Run(Worker worker) {
    RowRange range{0, job.header.height, 0, &job.header};
    EXPECT_EQ(worker(&range), 0);
    EXPECT_EQ(range.finished, 1);
    EXPECT_EQ(job.header.rowsDone, job.header.height);
  }
};

// The worker the engine would be given, with the instruction set pinned.
inline int32_t Selective(rawfx::VectorIsa isa, int32_t valueBytes, bool masked, RowRange* r,
                         rawfx::Stores stores = rawfx::Stores::kBySize) {
  if (valueBytes == 1) {
    return masked ? rawfx::SelectiveRowsMasked8On(isa, r, stores)
                  : rawfx::SelectiveRows8On(isa, r, stores);
  }
  return masked ? rawfx::SelectiveRowsMasked16On(isa, r, stores)
                : rawfx::SelectiveRows16On(isa, r, stores);
}
inline int32_t BackgroundMask(rawfx::VectorIsa isa, int32_t valueBytes, bool masked, RowRange* r) {
  if (valueBytes == 1) {
    return masked ? rawfx::BackgroundMaskRowsMasked8On(isa, r)
                  : rawfx::BackgroundMaskRows8On(isa, r);
  }
  return masked ? rawfx::BackgroundMaskRowsMasked16On(isa, r)
                : rawfx::BackgroundMaskRows16On(isa, r);
}

// An 8-bit one-channel image for the mask workers' output.
inline Image MaskImage(int32_t width, int32_t height) { return Image(width, height, 1, 1); }

}  // namespace selective_test
