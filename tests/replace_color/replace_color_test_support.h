// Hand-made colour-replacement jobs over the tests' own pixel buffers, prepared by the
// effect's own preparation and run through the workers as the engine would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "companion/companion.h"
#include "effects/replace_color/replace_color_job.h"
#include "effects/replace_color/replace_color_rows.h"
#include "framework/filter_job.h"
#include "framework/records.h"
#include "support/test_image.h"

namespace replace_color_test {

using rawfx::ColorRecord;
using rawfx::RawBitmapRecord;
using rawfx::ReplaceColorData;
using rawfx::ReplaceColorJob;
using rawfx::RowRange;
using rawfx::VectorIsa;
using rawfx_test::FakeMask;
using rawfx_test::Image;

constexpr uint8_t kNone = rawfx_test::kNoChannel;

// A pixel layout by channel position (the record's byte offsets are these times the value
// size), with the format that decides grey or colour matching.
struct Layout {
  int32_t format;
  int32_t channels;
  int32_t valueBytes;
  uint8_t red, green, blue, alpha;
};

inline Layout LayoutOf(int32_t format) {
  const rawcompanion::FormatInfo& f = *rawcompanion::FindFormat(format);
  const int32_t vb = f.bitsPerChannel / 8;
  const auto position = [&](uint8_t index) {
    return index == rawcompanion::kNoChannel ? kNone : static_cast<uint8_t>(index / vb);
  };
  return {format,
          f.channelCount,
          vb,
          position(f.redIndex),
          position(f.greenIndex),
          position(f.blueIndex),
          position(f.alphaIndex)};
}

inline ColorRecord Color8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return {r, g, b, a, uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257), uint16_t(a * 257)};
}
inline ColorRecord Color16(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 65535) {
  return {uint8_t(r >> 8), uint8_t(g >> 8), uint8_t(b >> 8), uint8_t(a >> 8), r, g, b, a};
}

// The constructor's defaults with the given colours.
inline ReplaceColorData Parameters(const ColorRecord& source, const ColorRecord& fill) {
  ReplaceColorData d{};
  d.toleranceValue = 10.0;
  d.toleranceIsPercent = 1;
  d.sourceColor = source;
  d.fillColor = fill;
  return d;
}

inline RawBitmapRecord RecordOf(Image& image, const Layout& layout) {
  RawBitmapRecord r = image.record();
  const auto index = [&](uint8_t position) {
    return position == kNone ? kNone : static_cast<uint8_t>(position * layout.valueBytes);
  };
  r.redIndex = index(layout.red);
  r.greenIndex = index(layout.green);
  r.blueIndex = index(layout.blue);
  r.alphaIndex = index(layout.alpha);
  r.hasAlpha = layout.alpha != kNone;
  r.bitsPerChannel = static_cast<uint8_t>(8 * layout.valueBytes);
  r.format = layout.format;
  return r;
}

// A job prepared from `data` with its header filled as the engine fills it. `dst` may be
// `src` itself: the in-place run.
struct Job {
  RawBitmapRecord srcRecord{};
  RawBitmapRecord dstRecord{};
  ReplaceColorJob job{};
  int32_t status = -1;

  Job(Image& src, Image& dst, const Layout& layout, const ReplaceColorData& data,
      FakeMask* mask = nullptr)
      : srcRecord(RecordOf(src, layout)), dstRecord(RecordOf(dst, layout)) {
    status = rawfx::PrepareReplaceColor(data, srcRecord, job.payload);
    rawcompanion::FillJobHeader(job.header, &srcRecord, &dstRecord,
                                mask != nullptr ? &mask->reader : nullptr);
  }
  Job(const Job&) = delete;

  int32_t Worker(VectorIsa isa, bool masked, RowRange* range) {
    const bool bytes = srcRecord.bitsPerChannel == 8;
    if (!masked) {
      return bytes ? rawfx::ReplaceColorRows8On(isa, range)
                   : rawfx::ReplaceColorRows16On(isa, range);
    }
    return bytes ? rawfx::ReplaceColorRowsMasked8On(isa, range)
                 : rawfx::ReplaceColorRowsMasked16On(isa, range);
  }

  // All rows in one range, as one worker call.
  void Run(VectorIsa isa, bool masked) {
    RowRange range{0, job.header.height, 0, &job.header};
    EXPECT_EQ(Worker(isa, masked, &range), 0);
    EXPECT_EQ(range.finished, 1);
    EXPECT_EQ(job.header.rowsDone, job.header.height);
  }
};

}  // namespace replace_color_test
