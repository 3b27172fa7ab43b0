// The per-pixel rules and the workers on hand-made jobs: preparation values, grey and sepia,
// the colour and circle tests, mask blending, alpha, in-place runs, the effect pixel of wide
// layouts, foreign background functions and the background-mask workers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "selective_test_support.h"

namespace selective_test {
namespace {

using rawfx::VectorIsa;
// Pins the workers to the reference path, so the expected numbers do not depend on which
// instruction sets the processor has.
constexpr VectorIsa kRef = VectorIsa::kReference;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The limit is the tolerance times the largest possible sum of channel differences: 3 * 255 = 765
// and 3 * 65535 = 196605. The fraction is dropped, so 0.1 gives 76 from 76.5 and 19660 from
// 19660.5. NaN must come out as 0, since converting it to an integer is undefined.
TEST(SelectivePreparation, DistanceLimits) {
  struct Case {
    float tolerance;
    uint32_t limit8, limit16;
  };
  const Case cases[] = {
      {1.0f, 765, 196605}, {0.0f, 0, 0}, {0.1f, 76, 19660}, {-0.0f, 0, 0}, {kNaN, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    EXPECT_EQ(rawfx::DistanceLimitFor(c.tolerance, 8), c.limit8);
    EXPECT_EQ(rawfx::DistanceLimitFor(c.tolerance, 16), c.limit16);
  }
}

// The strengths fit 10 + 45 * value, times 257 for 16 bits. The fraction goes only after that
// scaling: 0.5 gives 32 from 32.5, but 8352 from 32.5 * 257 = 8352.5, not 32 * 257 = 8224. Results
// beyond int32_t stop at its ends, and NaN counts as 0.
TEST(SelectivePreparation, SepiaStrengths) {
  struct Case {
    float value;
    int32_t strength8, strength16;
  };
  const Case cases[] = {{1.0f, 55, 14135},
                        {0.0f, 10, 2570},
                        {0.5f, 32, 8352},
                        {kNaN, 10, 2570},
                        {kInf, INT32_MAX, INT32_MAX},
                        {-kInf, INT32_MIN, INT32_MIN},
                        {1e30f, INT32_MAX, INT32_MAX},
                        {-1e9f, INT32_MIN, INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(rawfx::SepiaStrengthFor(c.value, 8), c.strength8);
    EXPECT_EQ(rawfx::SepiaStrengthFor(c.value, 16), c.strength16);
  }
}

TEST(SelectivePixels, AlphaScaling) {
  // 200 * 128 / 255 is 100.4, and the fraction is dropped.
  EXPECT_EQ(rawfx::ScaledByAlpha<uint8_t>(200, 128), 100);
  EXPECT_EQ(rawfx::ScaledByAlpha<uint8_t>(200, 0), 0);
  // Full alpha must leave a value unchanged; a bare shift would not, as 255 * 255 >> 8 is 254.
  EXPECT_EQ(rawfx::ScaledByAlpha<uint8_t>(255, 255), 255);
  // The product 4294836225 fits 32 unsigned bits but not the int that uint16_t operands promote
  // to.
  EXPECT_EQ(rawfx::ScaledByAlpha<uint16_t>(65535, 65535), 65535);
  EXPECT_EQ(rawfx::ScaledByAlpha<uint16_t>(51400, 32896), 25800);
}

// One pixel through a background function, 8-bit RGB or 16-bit RGB.
std::vector<uint32_t> Background(int32_t valueBytes, bool sepia, int32_t strength,
                                 std::vector<uint32_t> rgb) {
  Image src(1, 1, 3, valueBytes), dst(1, 1, 3, valueBytes);
  for (int k = 0; k < 3; ++k) src.Set(0, 0, k, rgb[k]);
  Job job(src, dst, kRGB, kRGB);
  // The Job constructor has already installed the grey functions, so only sepia needs a call, and
  // the strength matters only there.
  if (sepia) job.Sepia(strength);
  // Both slots take byte pointers and share one signature; the value size must pick the slot,
  // because the function reads its channels at that size.
  const auto fn = valueBytes == 1 ? job.P().background8 : job.P().background16;
  fn(&job.job.header, src.Pixels(), dst.Pixels());
  return {dst.Get(0, 0, 0), dst.Get(0, 0, 1), dst.Get(0, 0, 2)};
}

// Pure red, green and blue give 76, 150 and 28, which add up to 254, yet white gives 255: the
// fraction is dropped once, after the weighted channels are summed. Sepia adds an offset per
// channel to the luma and clamps. For grey 128 at strength 55, luma 127 gives 127 + 52.58 = 179,
// 127 - 14.96 = 112 and 127 - 60.78 = 66.
TEST(SelectivePixels, GreyAndSepiaValues) {
  using V = std::vector<uint32_t>;
  struct Case {
    int32_t valueBytes;
    bool sepia;
    int32_t strength;
    V in, out;
  };
  const Case cases[] = {
      {1, false, 0, {128, 128, 128}, {127, 127, 127}},
      {1, false, 0, {1, 1, 1}, {0, 0, 0}},
      {1, false, 0, {255, 255, 255}, {255, 255, 255}},
      {1, false, 0, {255, 0, 0}, {76, 76, 76}},
      {1, false, 0, {0, 255, 0}, {150, 150, 150}},
      {1, false, 0, {0, 0, 255}, {28, 28, 28}},
      {2, false, 0, {65535, 65535, 65535}, {65535, 65535, 65535}},
      {2, false, 0, {32768, 32768, 32768}, {32767, 32767, 32767}},
      {1, true, 55, {0, 0, 0}, {52, 0, 0}},
      {1, true, 55, {255, 255, 255}, {255, 240, 194}},
      {1, true, 55, {128, 128, 128}, {179, 112, 66}},
      {1, true, 10, {255, 255, 255}, {255, 252, 243}},
      {2, true, 14135, {65535, 65535, 65535}, {65535, 61689, 49914}},
      {1, true, INT32_MAX, {128, 128, 128}, {255, 0, 0}},
      {1, true, INT32_MIN, {128, 128, 128}, {0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.valueBytes << " " << c.sepia << " " << c.strength << " "
                                      << c.in[0] << "," << c.in[1] << "," << c.in[2]);
    EXPECT_EQ(Background(c.valueBytes, c.sepia, c.strength, c.in), c.out);
  }
  // Sepia has a luma of its own, one below the grey of 16-bit white. The expected 61689 above
  // rests on it: 65534 - 0.272 * 14135 is 61689.3, while 65535 would give 61690.
  EXPECT_EQ(rawfx::SepiaLuma(65535, 65535, 65535), 65534);
  EXPECT_EQ(rawfx::SepiaLuma(128, 128, 128), 127);
}

// The edge belongs to the circle: (3, 4) matches radius 5 because 9 + 16 = 25. A negative radius
// matches nothing, not even its centre, so comparing squares alone would be wrong. In the last two
// cases the coordinate difference itself, 3000000000, does not fit 32 bits.
TEST(SelectivePixels, CircleTest) {
  struct Case {
    float radius;
    int32_t cx, cy, x, y;
    bool matches;
  };
  const Case cases[] = {
      {5, 0, 0, 3, 4, true},
      {5, 0, 0, 4, 4, false},
      {0, 0, 0, 0, 0, true},
      {0, 0, 0, 1, 0, false},
      {-1, 0, 0, 0, 0, false},
      {-0.0f, 7, 7, 7, 7, true},  // -0 equals 0
      {kNaN, 0, 0, 0, 0, false},
      {kInf, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true},
      // Squares past 2^31: the 32-bit products of the circle test would overflow here.
      {46341, 46341, 0, 0, 0, true},
      {46340, 46341, 0, 0, 0, false},
      {70000, 0, 0, 42000, 56000, true},  // exactly 70000 away
      {69999, 0, 0, 42000, 56000, false},
      {3e9f, -2000000000, 0, 1000000000, 0, true},
      {2.9e9f, -2000000000, 0, 1000000000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.radius << " (" << c.cx << "," << c.cy << ") (" << c.x << "," << c.y << ")");
    EXPECT_EQ(rawfx::PositionMatches(c.radius, c.cx, c.cy, c.x, c.y), c.matches);
  }
}

// The sum is rounded to single precision once, also where it needs 65 bits.
TEST(SelectivePixels, SquaredDistanceRoundsTheExactSum) {
  // 2^64, which a float holds exactly.
  const float two64 = 18446744073709551616.0f;
  EXPECT_EQ(rawfx::SquaredDistanceToCentre(3, 4, 0, 0), 25.0f);
  // Floats are 256 apart at this size, so the literal and the computed sum must both round to
  // 2147488256.
  EXPECT_EQ(rawfx::SquaredDistanceToCentre(46341, 0, 0, 0), 2147488281.0f);
  // The difference is 2^32 - 1 and its square 2^64 - 2^33 + 1, which rounds up to 2^64.
  EXPECT_EQ(rawfx::SquaredDistanceToCentre(INT32_MIN, 0, INT32_MAX, 0), two64);
  EXPECT_EQ(rawfx::SquaredDistanceToCentre(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
            2.0f * two64);
  // 2^64 + 2^62 - 2^33 + 1 lies closest to 1.25 x 2^64.
  EXPECT_EQ(rawfx::SquaredDistanceToCentre(INT32_MIN, 0, INT32_MAX, -(1 << 30) * 2), 1.25f * two64);
}

// A one-row 8-bit RGBA image run through the plain or masked reference worker.
struct Row8 {
  // A Job keeps pointers into these buffers and to the mask's reader, so the row must be declared
  // before the Job and outlive it.
  Image src, dst;
  FakeMask mask;
  // The mask starts at all zeros and takes part only when a test hands it to the Job.
  Row8(int32_t width) : src(width, 1, 4, 1), dst(width, 1, 4, 1), mask(width, 1) {}
  void Pixel(int32_t x, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t v[] = {r, g, b, a};
    for (int k = 0; k < 4; ++k) src.Set(x, 0, k, v[k]);
  }
  std::vector<uint32_t> Out(int32_t x) {
    return {dst.Get(x, 0, 0), dst.Get(x, 0, 1), dst.Get(x, 0, 2), dst.Get(x, 0, 3)};
  }
};

TEST(SelectiveRows, ColourTestOnAlphaScaledPixels) {
  Row8 t(4);
  t.Pixel(0, 200, 100, 50, 255);  // the key itself
  t.Pixel(1, 201, 100, 50, 255);  // distance 1 (sqrt 2)
  t.Pixel(2, 90, 30, 20, 0);      // transparent: tests as black
  t.Pixel(3, 200, 100, 50, 128);  // tests as (100, 50, 25)
  Job job(t.src, t.dst, kRGBA, kRGBA);
  job.AddKey(200, 100, 50, 0);
  // Pixel 2 is kept by this key alone, since alpha 0 scales it to black; without the key it would
  // turn grey 46.
  job.AddKey(0, 0, 0, 0);
  job.Run([](RowRange* r) { return rawfx::SelectiveRows8On(kRef, r); });
  using V = std::vector<uint32_t>;
  EXPECT_EQ(t.Out(0), (V{200, 100, 50, 255}));
  EXPECT_EQ(t.Out(1), (V{124, 124, 124, 255}));  // grey, alpha kept
  EXPECT_EQ(t.Out(2), (V{90, 30, 20, 0}));       // kept with its own values
  // Alpha scaling serves the colour test only: the grey of the scaled (100, 50, 25) would be 62.
  EXPECT_EQ(t.Out(3), (V{124, 124, 124, 128}));  // grey of the unscaled channels
}

TEST(SelectiveRows, ToleranceOneKeepsEveryPixelAndTwoMatchesEqualOne) {
  // 765 is the largest 8-bit limit, so the first key then matches every colour; with 0 it matches
  // only its own.
  for (uint32_t limit : {765u, 0u}) {
    Row8 t(3);
    t.Pixel(0, 0, 0, 0, 255);
    t.Pixel(1, 128, 128, 128, 255);
    t.Pixel(2, 10, 20, 30, 255);
    Job job(t.src, t.dst, kRGBA, kRGBA);
    job.AddKey(10, 20, 30, limit);
    // Repeats the first key's colour, so pixel 2 matches twice under both limits and must still
    // come out unchanged.
    job.AddKey(10, 20, 30, 0);
    job.Run([](RowRange* r) { return rawfx::SelectiveRows8On(kRef, r); });
    EXPECT_EQ(t.Out(2), (std::vector<uint32_t>{10, 20, 30, 255}));
    // Grey 128 turns into 127, which is what tells a converted pixel from a kept one here.
    EXPECT_EQ(t.Out(1)[1], limit == 765 ? 128u : 127u);  // kept, or grey
  }
}

// The blend weighs the source by m and the result by 255 - m, then shifts by 8. The weights add up
// to 255, not 256, so white at mask 128 becomes 65025 >> 8 = 254, alpha included. Masks 0 and 255
// therefore need exact paths of their own.
TEST(SelectiveRows, MaskValues) {
  struct Case {
    uint32_t m;
    bool kept;
    std::vector<uint32_t> out;
  };
  // Source (255, 255, 255, 255); its grey is 255 too, so kept and grey blend alike.
  const Case cases[] = {{255, false, {255, 255, 255, 255}},
                        {0, false, {255, 255, 255, 255}},
                        {128, false, {254, 254, 254, 254}},
                        {128, true, {254, 254, 254, 254}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    Row8 t(1);
    t.Pixel(0, 255, 255, 255, 255);
    t.mask.Fill(c.m);
    Job job(t.src, t.dst, kRGBA, kRGBA, &t.mask);
    // With limit 0 the key is either the white pixel itself or a colour that cannot match. A kept
    // pixel under a partial mask is blended as well, so it also drops to 254.
    job.AddKey(c.kept ? 255 : 0, 255, 255, 0);
    job.Run([](RowRange* r) { return rawfx::SelectiveRowsMasked8On(kRef, r); });
    EXPECT_EQ(t.Out(0), c.out);
  }
  // Mask 0 gives the plain result exactly, mask 255 the source exactly.
  Row8 t(2);
  t.Pixel(0, 10, 200, 30, 77);
  t.Pixel(1, 10, 200, 30, 77);
  // Equal pixels under the two end values. Blending at mask 0 would show in the alpha: 77 * 255 >>
  // 8 is 76.
  t.mask.values8 = {0, 255};
  Job job(t.src, t.dst, kRGBA, kRGBA, &t.mask);
  job.Sepia(55);
  job.AddKey(1, 2, 3, 0);
  job.Run([](RowRange* r) { return rawfx::SelectiveRowsMasked8On(kRef, r); });
  const uint32_t y = static_cast<uint32_t>(rawfx::SepiaLuma(10, 200, 30));
  // The expected colour comes from the library's own helpers, whose numbers GreyAndSepiaValues
  // pins; what is tested here is that mask 0 passes it through unblended.
  EXPECT_EQ(t.Out(0),
            (std::vector<uint32_t>{
                static_cast<uint32_t>(rawfx::SepiaChannel(y, 0.956 * 55, 255.0f)),
                static_cast<uint32_t>(rawfx::SepiaChannel(y, -(0.272 * 55), 255.0f)),
                static_cast<uint32_t>(rawfx::SepiaChannel(y, -(1.105 * 55), 255.0f)), 77}));
  EXPECT_EQ(t.Out(1), (std::vector<uint32_t>{10, 200, 30, 77}));
}

// The positional example of a kept colour on a 6 x 6 image: only the disc keeps its colour.
TEST(SelectiveRows, KeptOnlyInsideTheCircle) {
  for (int32_t valueBytes : {1, 2}) {
    SCOPED_TRACE(valueBytes);
    Image src(6, 6, 3, valueBytes), dst(6, 6, 3, valueBytes);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) src.Set(x, y, 0, src.MaxValue());  // pure red
    Job job(src, dst, kRGB, kRGB);
    // The key is the image's own red with limit 0, so the colour test passes everywhere and only
    // the position decides.
    job.AddCircle(static_cast<uint16_t>(src.MaxValue()), 0, 0, 0, 0, 0, 5.0f);
    job.Run([&](RowRange* r) { return Selective(kRef, valueBytes, false, r); });
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // The edge counts as inside: (5, 0) and (3, 4) keep their red, (5, 1) and (4, 4) do not.
        const bool inside = x * x + y * y <= 25;
        EXPECT_EQ(dst.Get(x, y, 0), inside ? src.MaxValue() : (valueBytes == 1 ? 76u : 19660u));
        EXPECT_EQ(dst.Get(x, y, 1), inside ? 0u : dst.Get(x, y, 0));
      }
    }
  }
}

// In place on a grey layout the blend reads the source as it was, not the grey just written.
TEST(SelectiveRows, InPlaceMaskedRunsEqualApply) {
  for (int32_t valueBytes : {1, 2}) {
    for (const Layout& layout : {kGray, kGrayAlpha, kAlphaGray, kRGBA}) {
      SCOPED_TRACE(::testing::Message() << valueBytes << " " << int(layout.alpha));
      // Derives the values per pixel from the positions: 1 for kGray, 2 for kGrayAlpha and
      // kAlphaGray. kRGBA also gets 2 here, and the next line raises it to 4 because its blue sits
      // at position 2.
      const int32_t channels = layout.alpha == kNone ? (layout.red == 0 ? 1 : 3) : 2;
      const int32_t c = layout.blue == 2 ? 4 : channels;
      Image src(16, 2, c, valueBytes);
      // A fixed seed repeats the same pixels and mask on every run.
      std::mt19937 rng(5);
      rawfx_test::FillRandom(src, rng);
      FakeMask mask(16, 2);
      mask.FillRandom(rng);
      Image applied(16, 2, c, valueBytes);
      // Copied before either run, so both start from the same pixels; the copy's record points at
      // its own buffer.
      Image inPlace = src;
      {
        Job job(src, applied, layout, layout, &mask);
        job.Sepia(55);
        job.AddKey(0, 0, 0, 300);
        job.Run([&](RowRange* r) { return Selective(kRef, valueBytes, true, r); });
      }
      Job job(inPlace, layout, &mask);
      job.Sepia(55);
      job.AddKey(0, 0, 0, 300);
      job.Run([&](RowRange* r) { return Selective(kRef, valueBytes, true, r); });
      // Compares whole buffers, alpha bytes included.
      EXPECT_EQ(inPlace.bytes, applied.bytes);
    }
  }
}

// A layout whose positions reach past the fourth byte: the effect pixel holds them all
// (AddressSanitizer sees a write past a four-byte buffer).
TEST(SelectiveRows, EffectPixelHoldsWideLayouts) {
  Image src(3, 1, 8, 1), dst(3, 1, 8, 1);
  const Layout wide{5, 6, 4, 7};
  // Red is 200, green 240 and blue 160; alpha would be 280, which Set cuts to 24.
  for (int32_t x = 0; x < 3; ++x)
    for (int k = 0; k < 8; ++k) src.Set(x, 0, k, 40 * k);
  FakeMask mask(3, 1);
  mask.values8 = {0, 128, 255};
  Job job(src, dst, wide, wide, &mask);
  job.AddKey(1, 2, 3, 0);
  job.Run([](RowRange* r) { return rawfx::SelectiveRowsMasked8On(kRef, r); });
  const uint32_t g = static_cast<uint32_t>(rawfx::GreyValue(200, 240, 160));
  EXPECT_EQ(dst.Get(0, 0, 5), g);
  EXPECT_EQ(dst.Get(0, 0, 7), 280u & 0xFF);
  // The grey is 219, so green becomes (30720 + 27813) >> 8 = 228.
  EXPECT_EQ(dst.Get(1, 0, 6), (128 * 240 + 127 * g) >> 8);
  EXPECT_EQ(dst.Get(2, 0, 4), 160u);
  EXPECT_EQ(dst.Get(2, 0, 0), 0u);  // no channel: never written
}

// A background function the payload names is called once per background pixel, with the
// destination pixel (plain) or the effect pixel (masked).
struct Recorder {
  // Static because a background function is a plain pointer with no context of its own; each run
  // has to clear it first.
  static inline std::vector<std::string> calls;
  static void Fn(const FilterJob* job, const uint8_t* source, uint8_t* destination) {
    // The effect pixel lies outside the destination buffer, so the address alone tells the two
    // targets apart.
    const bool intoDestination = destination >= job->dstPixels &&
                                 destination < job->dstPixels + job->dstRowBytes * job->height;
    calls.push_back(std::to_string((source - job->srcPixels) / job->srcPixelBytes) +
                    (intoDestination ? " dst" : " effect"));
    // Writes a value no source pixel has in red, so the test can follow it into the destination.
    // The position comes from the destination record, which the effect pixel shares.
    destination[job->dstBitmap->redIndex] = 9;
  }
};

TEST(SelectiveRows, ForeignBackgroundFunction) {
  // The vector path must honour a function it does not know just as the reference path does.
  for (VectorIsa isa : {VectorIsa::kReference, rawfx::BestVectorIsa()}) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rawfx::VectorIsaName(isa) << " " << masked);
      Recorder::calls.clear();
      Row8 t(20);
      t.Pixel(3, 1, 2, 3, 255);
      // Mask 0 takes the effect pixel whole, so the 9 arrives unblended.
      t.mask.Fill(0);
      Job job(t.src, t.dst, kRGBA, kRGBA, masked ? &t.mask : nullptr);
      job.AddKey(1, 2, 3, 0);
      job.P().background8 = &Recorder::Fn;
      job.Run([&](RowRange* r) { return Selective(isa, 1, masked, r); });
      // Twenty pixels less the kept one. It has to be an ASSERT, since the next line indexes the
      // list.
      ASSERT_EQ(Recorder::calls.size(), 19u);
      // Pixel 3 is kept and makes no call, so the fourth entry belongs to pixel 4.
      EXPECT_EQ(Recorder::calls[3], masked ? "4 effect" : "4 dst");
      EXPECT_EQ(t.Out(0)[0], 9u);
      EXPECT_EQ(t.Out(3)[0], 1u);
    }
  }
}

TEST(SelectiveRows, EmptyAndCancelledRanges) {
  Row8 t(4);
  Job job(t.src, t.dst, kRGBA, kRGBA);
  job.AddKey(0, 0, 0, 0);
  // First and last row are equal: the worker must still report the range finished, but count no
  // row.
  RowRange empty{1, 1, 0, &job.job.header};
  EXPECT_EQ(rawfx::SelectiveRows8On(kRef, &empty), 0);
  EXPECT_EQ(empty.finished, 1);
  EXPECT_EQ(job.job.header.rowsDone, 0);
  Image src(4, 3, 4, 1), dst(4, 3, 4, 1);
  Job three(src, dst, kRGBA, kRGBA);
  three.job.header.cancelled = 1;
  for (int32_t (*worker)(RowRange*) : {&rawfx::SelectiveRows8, &rawfx::BackgroundMaskRows8}) {
    // Both workers share this header, so the count of the first must not carry over.
    three.job.header.rowsDone = 0;
    RowRange range{0, 3, 0, &three.job.header};
    EXPECT_EQ(worker(&range), 0);
    EXPECT_EQ(range.finished, 1);
    // The flag is set before the start, yet one row of three is done: cancelling stops the range
    // after a row, not ahead of the first.
    EXPECT_EQ(three.job.header.rowsDone, 1);
  }
}

// The background mask: 255 on the disc, the instance mask's value elsewhere (255 stays 255),
// one byte per pixel from both depths; the 16-bit worker reads 8-bit mask values.
TEST(BackgroundMaskRows, DiscAndMerge) {
  for (int32_t valueBytes : {1, 2}) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(::testing::Message() << valueBytes << " " << masked);
      Image src(7, 5, 4, valueBytes), out = MaskImage(7, 5);
      FakeMask mask(7, 5);
      for (size_t i = 0; i < mask.values8.size(); ++i) {
        // Two distinct values show that the mask is passed on as it is, not reduced to on or off.
        mask.values8[i] = i % 3 == 0 ? 255 : 100;
        mask.values16[i] = 7;  // never read
      }
      Job job(src, out, kRGBA, kGray, masked ? &mask : nullptr);
      job.job.header.dstPixelBytes = 1;
      // The source is all zeros and the key is black, so the colour matches everywhere and only
      // the disc, centred on (3, 2), shapes the mask.
      job.AddCircle(0, 0, 0, 765, 3, 2, 2.0f);
      job.Run([&](RowRange* r) { return BackgroundMask(kRef, valueBytes, masked, r); });
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
          const bool inside = (x - 3) * (x - 3) + (y - 2) * (y - 2) <= 4;
          const uint32_t m = mask.values8[size_t(y) * 7 + x];
          EXPECT_EQ(out.Get(x, y, 0), inside ? 255u : masked ? m : 0u) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace selective_test
