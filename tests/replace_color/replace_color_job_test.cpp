// The preparation (thresholds, refusals and their order, channel keys by layout) and the row
// workers' pixel rules on hand-made jobs, each on the reference path and the dispatched one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "replace_color_test_support.h"

namespace replace_color_test {
namespace {

using rawfx::ReplaceColorPayload;

// The image exists only inside this function, so the record's pixel pointer is cleared before it
// would dangle. That is enough for the preparation tests, which need the layout fields but no
// pixels; a record from here must not be handed to the row workers.
RawBitmapRecord RecordFor(int32_t format) {
  Image image(1, 1, LayoutOf(format).channels, LayoutOf(format).valueBytes);
  RawBitmapRecord r = RecordOf(image, LayoutOf(format));
  r.pixels = nullptr;
  return r;
}

struct Prepared {
  int32_t status;
  ReplaceColorPayload payload;
};

// The payload starts out empty on each call, so a slot the preparation leaves alone reads as zero.
// The checks on unused channel slots depend on that. A refusal is handed back in `status` rather
// than asserted here, since many cases expect one.
Prepared Prepare(const ReplaceColorData& data, const RawBitmapRecord& record) {
  Prepared p{0, {}};
  p.status = rawfx::PrepareReplaceColor(data, record, p.payload);
  return p;
}

TEST(ReplaceColorPrepare, DefaultToleranceIsTenPercentOfTheLargestDistance) {
  struct Case {
    int32_t method, format;
    uint32_t threshold;
  };
  // Ten percent of the largest distance, truncated. Plain 8-bit: the root of 3 x 255^2 is taken as
  // 442, giving 44.2 -> 44. Weighted 8-bit: the weights 2, 4 and 3 add up to 9, so the largest is
  // 3 x 255 = 765 and 76.5 -> 76. In 16 bits the maxima are 113510 and 196605. Method 7 gives the
  // weighted result, so a number other than 0 and 1 is still accepted.
  const Case cases[] = {{0, rawcompanion::kRGBA8, 44},
                        {1, rawcompanion::kRGBA8, 76},
                        {0, rawcompanion::kRGBA16, 11351},
                        {1, rawcompanion::kRGBA16, 19660},
                        {7, rawcompanion::kRGBA8, 76}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "method " << c.method << " format " << c.format);
    ReplaceColorData data = Parameters(Color8(0, 0, 0), Color8(0, 0, 0));
    data.ColorDifferenceMethod = c.method;
    const Prepared p = Prepare(data, RecordFor(c.format));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.payload.threshold, c.threshold);
  }
}

TEST(ReplaceColorPrepare, ToleranceLimits) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool percent;
    int32_t method, format, status;
    uint32_t threshold;
  };
  // The limit is inclusive and depends on both method and depth: 700 passes against the weighted
  // 765 but not against the plain 442. The comparison comes before the truncation, or 442.5 would
  // become 442 and pass; an accepted 12.9 is cut to 12.
  const Case cases[] = {
      {100.0, true, 0, rawcompanion::kRGBA8, 0, 442},
      {100.5, true, 0, rawcompanion::kRGBA8, 4, 0},
      {100.0, true, 1, rawcompanion::kRGBA16, 0, 196605},
      {442.0, false, 0, rawcompanion::kRGBA8, 0, 442},
      {442.5, false, 0, rawcompanion::kRGBA8, 4, 0},
      {700.0, false, 1, rawcompanion::kRGBA8, 0, 700},
      {700.0, false, 0, rawcompanion::kRGBA8, 4, 0},
      {113510.0, false, 0, rawcompanion::kRGB16, 0, 113510},
      {0.0, false, 0, rawcompanion::kRGBA8, 0, 0},
      {12.9, false, 0, rawcompanion::kRGBA8, 0, 12},
      // Not reachable through the operations, which refuse these first; the preparation on its
      // own must not convert them either.
      {kNaN, true, 0, rawcompanion::kRGBA8, 4, 0},
      {kNaN, false, 0, rawcompanion::kRGBA8, 4, 0},
      {kInf, false, 0, rawcompanion::kRGBA8, 4, 0},
      {-kInf, true, 0, rawcompanion::kRGBA8, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << (c.percent ? "%" : "") << " method " << c.method
                                      << " format " << c.format);
    ReplaceColorData data = Parameters(Color8(1, 2, 3), Color8(4, 5, 6));
    data.toleranceValue = c.value;
    data.toleranceIsPercent = c.percent;
    data.ColorDifferenceMethod = c.method;
    const Prepared p = Prepare(data, RecordFor(c.format));
    EXPECT_EQ(p.status, c.status);
    // A refused case says nothing about the threshold, so the 0 in those table rows is not
    // compared.
    if (c.status == 0) {
      EXPECT_EQ(p.payload.threshold, c.threshold);
    }
  }
}

TEST(ReplaceColorPrepare, ToleranceCheckBeforeAnySource) {
  struct Case {
    double value;
    int32_t status;
  };
  // This check is given only the parameters, so it has no depth or method from which to derive a
  // largest distance. It can turn away negative and non-finite values, while 1e300 has to pass.
  // Negative zero passes because it compares equal to zero.
  const Case cases[] = {{-1.0, 4},
                        {-0.0, 0},
                        {0.0, 0},
                        {1e300, 0},  // refused later, against the largest distance
                        {std::numeric_limits<double>::quiet_NaN(), 4},
                        {std::numeric_limits<double>::infinity(), 4},
                        {-std::numeric_limits<double>::infinity(), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ReplaceColorData data = Parameters(Color8(0, 0, 0), Color8(0, 0, 0));
    data.toleranceValue = c.value;
    EXPECT_EQ(rawfx::CheckTolerance(data), c.status);
  }
}

// The format is refused before the tolerance is looked at; 12 and 17 are colour layouts.
TEST(ReplaceColorPrepare, FormatRefusedFirst) {
  // `LayoutOf` dereferences what `FindFormat` returns, so every number in this range has to be a
  // known format. Extending the range past the known ones would crash the test instead of failing
  // it.
  for (int32_t format = 0; format <= 23; ++format) {
    SCOPED_TRACE(format);
    // The second tolerance is over 100 percent and would give status 4 by itself. Formats 13 to 16
    // must still answer 5 with it, which is what proves the order of the two refusals.
    for (double tolerance : {10.0, 100.5}) {
      ReplaceColorData data = Parameters(Color8(0, 0, 0), Color8(0, 0, 0));
      data.toleranceValue = tolerance;
      const bool premultiplied = format >= 13 && format <= 16;
      EXPECT_EQ(Prepare(data, RecordFor(format)).status, premultiplied     ? 5
                                                         : tolerance > 100 ? 4
                                                                           : 0);
    }
  }
}

// Positions past the payload's eight would be written past its colour arrays.
TEST(ReplaceColorPrepare, MoreThanEightPositionsRefused) {
  const ReplaceColorData data = Parameters(Color8(1, 2, 3), Color8(4, 5, 6));
  for (int32_t valueBytes : {1, 2}) {
    for (int32_t channels : {8, 9, 12}) {
      SCOPED_TRACE(::testing::Message() << channels << " x " << valueBytes);
      Image image(1, 1, channels, valueBytes);
      // The layout is built by hand to reach channel counts past eight. Red, green and blue stay
      // at the front and alpha takes the last position, so with 9 or 12 channels the alpha key
      // would land at index 8 or 11, outside the payload's arrays.
      const RawBitmapRecord r =
          RecordOf(image, Layout{5, channels, valueBytes, 0, 1, 2, uint8_t(channels - 1)});
      const Prepared p = Prepare(data, r);
      EXPECT_EQ(p.status, channels > 8 ? 5 : 0);
    }
  }
  // Other depths are the operations' to refuse (status 6), after the preparation.
  EXPECT_EQ(Prepare(data, RecordFor(rawcompanion::kRGBA32F)).status, 0);
  // No component of the source colour is zero (1, 2, 3 and alpha 255), so a zero here means that
  // no key was filled in for this depth.
  EXPECT_EQ(Prepare(data, RecordFor(rawcompanion::kRGBA32F)).payload.sourceChannel[0], 0);
}

TEST(ReplaceColorPrepare, ChannelKeysByLayout) {
  struct Case {
    int32_t format;
    std::vector<uint16_t> source, fill;
    uint8_t red, green, blue;
  };
  // The colours are chosen so that reading the wrong depth shows. `Color8` widens by 257, so its
  // red of 10 is 2570 in the 16-bit field; `Color16` keeps the high byte, so its red of 10 is 0 in
  // the 8-bit field.
  const ColorRecord source8 = Color8(10, 20, 31, 200);
  const ColorRecord fill8 = Color8(100, 150, 255, 7);
  const ColorRecord source16 = Color16(10, 20, 31, 40000);
  const ColorRecord fill16 = Color16(1000, 2000, 65535, 3);
  // Keys are listed in the order the channels lie in the pixel, not as red, green, blue. The
  // fill's grey is (100 + 150 + 255) / 3 = 168.33 -> 168 in 8 bits and 68535 / 3 = 22845 in 16. An
  // unused X channel gets key 0. Grey layouts point all three colour positions at the one grey
  // channel, which is position 1 when alpha comes first.
  const Case cases[] = {
      // Grey: the mean of red, green and blue, truncated (20.33 -> 20).
      {rawcompanion::kGray8, {20}, {168}, 0, 0, 0},
      {rawcompanion::kGrayAlpha8, {20, 200}, {168, 7}, 0, 0, 0},
      {rawcompanion::kAlphaGray8, {200, 20}, {7, 168}, 1, 1, 1},
      {rawcompanion::kGray16, {20}, {22845}, 0, 0, 0},
      {rawcompanion::kGrayAlpha16, {20, 40000}, {22845, 3}, 0, 0, 0},
      {rawcompanion::kRGB8, {10, 20, 31}, {100, 150, 255}, 0, 1, 2},
      {rawcompanion::kBGRA8, {31, 20, 10, 200}, {255, 150, 100, 7}, 2, 1, 0},
      {rawcompanion::kRGBX8, {10, 20, 31, 0}, {100, 150, 255, 0}, 0, 1, 2},
      {rawcompanion::kXRGB8, {0, 10, 20, 31}, {0, 100, 150, 255}, 1, 2, 3},
      {rawcompanion::kARGB16, {40000, 10, 20, 31}, {3, 1000, 2000, 65535}, 1, 2, 3},
      {rawcompanion::kBGR16, {31, 20, 10}, {65535, 2000, 1000}, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const bool bytes = LayoutOf(c.format).valueBytes == 1;
    const Prepared p = Prepare(Parameters(bytes ? source8 : source16, bytes ? fill8 : fill16),
                               RecordFor(c.format));
    ASSERT_EQ(p.status, 0);
    // All eight slots are compared, not just those the layout uses, so a key written past the
    // channel count is caught as well.
    for (size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(p.payload.sourceChannel[k], k < c.source.size() ? c.source[k] : 0) << k;
      EXPECT_EQ(p.payload.fillChannel[k], k < c.fill.size() ? c.fill[k] : 0) << k;
    }
    EXPECT_EQ(p.payload.redPosition, c.red);
    EXPECT_EQ(p.payload.greenPosition, c.green);
    EXPECT_EQ(p.payload.bluePosition, c.blue);
  }
}

TEST(ReplaceColorPrepare, OptionsAndDistanceCopied) {
  ReplaceColorData data = Parameters(Color8(0, 0, 0), Color8(0, 0, 0));
  data.OuterFill = 1;
  data.Shading = 1;
  data.replaceAlpha = 1;
  Prepared p = Prepare(data, RecordFor(rawcompanion::kRGBA8));
  EXPECT_EQ(p.payload.outerFill, 1);
  EXPECT_EQ(p.payload.shading, 1);
  EXPECT_EQ(p.payload.replaceAlpha, 1);
  // Both distance functions are expected whatever the record's depth: the 16-bit one is set for an
  // 8-bit format here, and the 8-bit one for a 16-bit format below.
  EXPECT_EQ(p.payload.distance8, &rawfx::ColorDistance8);
  EXPECT_EQ(p.payload.distance16, &rawfx::ColorDistance16);
  data.ColorDifferenceMethod = 7;
  p = Prepare(data, RecordFor(rawcompanion::kRGBA16));
  EXPECT_EQ(p.payload.distance8, &rawfx::WeightedColorDistance8);
  EXPECT_EQ(p.payload.distance16, &rawfx::WeightedColorDistance16);
}

// ---- Workers ------------------------------------------------------------------------------

std::vector<VectorIsa> Isas() {
  // The reference path is in the list on every machine; the vector paths join only where the
  // processor can run them. On a machine without AVX2 these tests therefore pass without having
  // exercised that path.
  std::vector<VectorIsa> isas{VectorIsa::kReference};
  for (VectorIsa isa : {VectorIsa::kSse2, VectorIsa::kAvx2})
    if (rawfx::VectorIsaRuns(isa)) isas.push_back(isa);
  return isas;
}

using Pixels = std::vector<std::vector<uint32_t>>;

// One row of the given pixels through a job of `data`, on one instruction set; the mask (one
// value per pixel) when given.
Pixels RunRow(VectorIsa isa, int32_t format, const ReplaceColorData& data, const Pixels& pixels,
              const std::vector<uint32_t>* maskValues = nullptr) {
  const Layout layout = LayoutOf(format);
  const auto width = static_cast<int32_t>(pixels.size());
  Image src(width, 1, layout.channels, layout.valueBytes);
  for (int32_t x = 0; x < width; ++x)
    for (int32_t k = 0; k < layout.channels; ++k) src.Set(x, 0, k, pixels[x][k]);
  Image dst(width, 1, layout.channels, layout.valueBytes);
  FakeMask mask(width, 1);
  // The mask value is stored in both widths so that the helper need not choose by format. A 16-bit
  // value is narrowed in the 8-bit copy, 32768 becoming 0, so such masks belong with 16-bit
  // formats only.
  if (maskValues != nullptr) {
    for (int32_t x = 0; x < width; ++x) {
      mask.values8[x] = static_cast<uint8_t>((*maskValues)[x]);
      mask.values16[x] = static_cast<uint16_t>((*maskValues)[x]);
    }
  }
  Job job(src, dst, layout, data, maskValues != nullptr ? &mask : nullptr);
  EXPECT_EQ(job.status, 0);
  job.Run(isa, maskValues != nullptr);
  Pixels out(width, std::vector<uint32_t>(layout.channels));
  for (int32_t x = 0; x < width; ++x)
    for (int32_t k = 0; k < layout.channels; ++k) out[x][k] = dst.Get(x, 0, k);
  return out;
}

// Every worker test runs each case on every path; the pixels are repeated so that a vector
// path sees whole vectors and a tail.
void ExpectRow(int32_t format, const ReplaceColorData& data, const Pixels& in,
               const Pixels& expected, const std::vector<uint32_t>* mask = nullptr) {
  // The odd repeat count moves each pixel through different places in a vector and leaves a
  // remainder. Five pixels make a row of 185, which is 1 more than a multiple of 8 and 9 more than
  // a multiple of 16. Input, expectation and mask must be repeated together to stay aligned.
  Pixels longIn, longExpected;
  std::vector<uint32_t> longMask;
  for (int rep = 0; rep < 37; ++rep) {
    longIn.insert(longIn.end(), in.begin(), in.end());
    longExpected.insert(longExpected.end(), expected.begin(), expected.end());
    if (mask != nullptr) longMask.insert(longMask.end(), mask->begin(), mask->end());
  }
  for (VectorIsa isa : Isas()) {
    SCOPED_TRACE(rawfx::VectorIsaName(isa));
    EXPECT_EQ(RunRow(isa, format, data, longIn, mask != nullptr ? &longMask : nullptr),
              longExpected);
  }
}

// With the percent flag off, the tolerance is the distance itself, so a test can name the exact
// threshold it wants to probe.
ReplaceColorData Absolute(double tolerance, const ColorRecord& source, const ColorRecord& fill) {
  ReplaceColorData d = Parameters(source, fill);
  d.toleranceValue = tolerance;
  d.toleranceIsPercent = 0;
  return d;
}

// A pixel whose distance equals the threshold matches; one more does not. The 8-bit root of a
// sum between squares is truncated.
TEST(ReplaceColorRows, DistanceAtTheThresholdMatches) {
  // Differences of 44 in one channel match and 45 does not. Two channels off by 31 give 1922 ->
  // 43, a match; two off by 32 give 2048 -> 45, no match. The alpha of 9 stays because
  // `replaceAlpha` is off.
  const ReplaceColorData data = Absolute(44, Color8(100, 100, 100), Color8(1, 2, 3, 4));
  ExpectRow(rawcompanion::kRGBA8, data,
            {{144, 100, 100, 9},
             {145, 100, 100, 9},
             {131, 131, 100, 9},
             {100, 100, 56, 9},
             {132, 132, 100, 9}},
            {{1, 2, 3, 9}, {145, 100, 100, 9}, {1, 2, 3, 9}, {1, 2, 3, 9}, {132, 132, 100, 9}});
  ReplaceColorData weighted = data;
  // The middle pixel below matches only through truncation: the root of 1939 is about 44.03, which
  // is above 44 until the fraction is dropped.
  weighted.ColorDifferenceMethod = rawfx::kEuclideanWeighted;
  // 2 x 31^2 = 1922 -> 43; 4 x 22^2 + 3 x 1 = 1939 -> 44; 3 x 26^2 = 2028 -> 45.
  ExpectRow(rawcompanion::kRGBA8, weighted,
            {{131, 100, 100, 0}, {100, 122, 101, 0}, {100, 100, 126, 0}},
            {{1, 2, 3, 0}, {1, 2, 3, 0}, {100, 100, 126, 0}});
  // 600^2 + 800^2 is exactly 1000^2 and matches. The last pixel uses 802 because 801 would not be
  // enough: 360000 + 641601 = 1001601 still truncates to 1000, while 1003204 truncates to 1001.
  const ReplaceColorData data16 = Absolute(1000, Color16(30000, 30000, 30000), Color16(1, 2, 3));
  ExpectRow(
      rawcompanion::kRGB16, data16,
      {{31000, 30000, 30000}, {31001, 30000, 30000}, {30600, 30800, 30000}, {30600, 30802, 30000}},
      {{1, 2, 3}, {31001, 30000, 30000}, {1, 2, 3}, {30600, 30802, 30000}});
}

TEST(ReplaceColorRows, OuterFillReplacesTheOthers) {
  // The second pixel is at distance 5, within the tolerance, and is kept just like the exact
  // colour. The third is at 176 and takes the fill.
  ReplaceColorData data = Absolute(10, Color8(50, 60, 70), Color8(1, 2, 3));
  data.OuterFill = 1;
  ExpectRow(rawcompanion::kRGB8, data, {{50, 60, 70}, {55, 60, 70}, {200, 0, 0}},
            {{50, 60, 70}, {55, 60, 70}, {1, 2, 3}});
}

TEST(ReplaceColorRows, ShadesAreClamped) {
  ReplaceColorData inner = Parameters(Color8(90, 90, 90), Color8(200, 200, 200));
  // At 100 percent every pixel matches, so only the shade is under test. The inner shade is s +
  // fill - source, here s + 110: 100 -> 210, 0 -> 110, and 250 -> 360, clamped to 255.
  inner.toleranceValue = 100;
  inner.Shading = 1;
  ExpectRow(rawcompanion::kRGB8, inner, {{100, 90, 0}, {250, 90, 90}},
            {{210, 200, 110}, {255, 200, 200}});
  // A tolerance of 0 leaves only the exact source colour as a match, and with the outer fill on
  // that pixel is the one kept, unshaded.
  ReplaceColorData outer = Absolute(0, Color8(90, 90, 90), Color8(200, 50, 200));
  outer.Shading = 1;
  outer.OuterFill = 1;
  // Outer shade: source + fill - s: 90 + 200 - 10 = 280 -> 255; 90 + 50 - 250 = -110 -> 0.
  ExpectRow(rawcompanion::kRGB8, outer, {{10, 250, 90}, {90, 90, 90}},
            {{255, 0, 200}, {90, 90, 90}});
  ReplaceColorData inner16 = Parameters(Color16(50000, 100, 0), Color16(60000, 0, 0));
  inner16.toleranceValue = 100;
  inner16.Shading = 1;
  ExpectRow(rawcompanion::kRGB16, inner16, {{65000, 50, 7}},
            {{65535, 0, 7}});  // 65000 + 10000 -> 65535; 50 - 100 -> 0
}

TEST(ReplaceColorRows, AlphaKeptUnlessReplaced) {
  // The pixel's alpha is 250 against a key of 40, yet the pixel matches: alpha takes no part in
  // the distance. It only decides, through `replaceAlpha`, what is written.
  ReplaceColorData data = Parameters(Color8(10, 20, 30, 40), Color8(1, 2, 3, 99));
  ExpectRow(rawcompanion::kRGBA8, data, {{10, 20, 30, 250}}, {{1, 2, 3, 250}});
  data.replaceAlpha = 1;
  ExpectRow(rawcompanion::kRGBA8, data, {{10, 20, 30, 250}}, {{1, 2, 3, 99}});
  data.Shading = 1;  // the alpha's shade: 250 + 99 - 40, clamped
  ExpectRow(rawcompanion::kRGBA8, data, {{10, 20, 30, 250}, {10, 20, 30, 41}},
            {{1, 2, 3, 255}, {1, 2, 3, 100}});
  // With alpha in front the result has to follow the layout: 41 + 99 - 40 = 100 goes to position
  // 0, and the colours come after it.
  ExpectRow(rawcompanion::kARGB8, data, {{41, 10, 20, 30}}, {{100, 1, 2, 3}});
}

// m weights the source in every channel, alpha included, kept pixels too; 0 is the effect.
TEST(ReplaceColorRows, MaskBlendsEveryChannel) {
  const ReplaceColorData data = Parameters(Color8(10, 20, 30, 40), Color8(200, 100, 0, 99));
  const std::vector<uint32_t> mask = {128, 0, 255, 128};
  // The weights add up to 255 but the sum is divided by 256, so a blend can lose one: 250 under a
  // full mask becomes 63750 >> 8 = 249, and a kept 255 becomes 254. A mask of 0 does not follow
  // this formula, which would turn 200 into 199; the table expects the effect's value untouched
  // there.
  const auto blend = [](uint32_t m, uint32_t s, uint32_t r) {
    return (m * s + (255 - m) * r) >> 8;
  };
  ExpectRow(rawcompanion::kRGBA8, data,
            {{10, 20, 30, 250}, {10, 20, 30, 250}, {10, 20, 30, 250}, {255, 255, 255, 255}},
            {{blend(128, 10, 200), blend(128, 20, 100), blend(128, 30, 0), blend(128, 250, 250)},
             {200, 100, 0, 250},
             {blend(255, 10, 200), blend(255, 20, 100), blend(255, 30, 0), 249},
             {254, 254, 254, 254}},
            &mask);
  // The same rule in 16 bits, with weights adding up to 65535 and a shift of 16. The literals must
  // be unsigned: for alpha the products add up to 65535^2 = 4294836225, which fits 32 unsigned
  // bits but not signed ones. The result is 65534.
  const std::vector<uint32_t> mask16 = {32768};
  const ReplaceColorData data16 = Parameters(Color16(10, 20, 30), Color16(60000, 0, 7, 1));
  ExpectRow(rawcompanion::kRGBA16, data16, {{10, 20, 30, 65535}},
            {{(32768u * 10 + 32767u * 60000) >> 16, (32768u * 20) >> 16,
              (32768u * 30 + 32767u * 7) >> 16, (32768u * 65535 + 32767u * 65535) >> 16}},
            &mask16);
}

TEST(ReplaceColorRows, GreyMatchesTheMeanOfTheColour) {
  // The grey key is 61 / 3 -> 20 and the grey fill is 151 / 3 -> 50. Dropping the factor of three
  // would still reject 21, but it would change the results at the tolerance of 3 further down.
  const ReplaceColorData data = Absolute(0, Color8(10, 20, 31), Color8(40, 50, 61, 7));
  // The grey difference d counts three times: (21 - 20)^2 x 3 = 3 -> 1, no match at 0.
  ExpectRow(rawcompanion::kGrayAlpha8, data, {{20, 9}, {21, 9}}, {{50, 9}, {21, 9}});
  ReplaceColorData two = data;
  two.toleranceValue = 3;  // 3 x 2^2 = 12 -> 3 matches, 3 x 3^2 = 27 -> 5 does not
  ExpectRow(rawcompanion::kGray8, two, {{22}, {23}, {18}, {17}}, {{50}, {23}, {50}, {17}});
}

// The mended fault: in place, every channel of a pixel is read before any is written.
TEST(ReplaceColorRows, InPlaceEqualsANewImage) {
  for (int32_t format : {rawcompanion::kGray8, rawcompanion::kGrayAlpha8, rawcompanion::kAlphaGray8,
                         rawcompanion::kGrayAlpha16, rawcompanion::kRGBA8, rawcompanion::kBGR16}) {
    for (bool masked : {false, true}) {
      for (VectorIsa isa : Isas()) {
        SCOPED_TRACE(::testing::Message()
                     << format << " masked " << masked << " " << rawfx::VectorIsaName(isa));
        const Layout layout = LayoutOf(format);
        // Seeding by format gives every path, masked or not, the same pixels and mask for that
        // format, so a failure can be repeated.
        std::mt19937 rng(static_cast<uint32_t>(format));
        Image src(29, 3, layout.channels, layout.valueBytes);
        rawfx_test::FillRandom(src, rng);
        FakeMask mask(29, 3);
        mask.FillRandom(rng);
        ReplaceColorData data = Parameters(Color8(128, 128, 128), Color8(255, 0, 0, 3));
        data.toleranceValue = 40;
        // With shading and alpha replacement on, each channel written to a matching pixel depends
        // on that channel's old value, while the match depends on the old colour. A read that came
        // after a write would therefore change the result.
        data.Shading = 1;
        data.replaceAlpha = 1;
        Image apart(29, 3, layout.channels, layout.valueBytes);
        Job(src, apart, layout, data, masked ? &mask : nullptr).Run(isa, masked);
        // The copy is taken from `src`, which the first run only read, so both runs start from
        // identical pixels. Here one image serves as both source and destination.
        Image inPlace = src;
        Job(inPlace, inPlace, layout, data, masked ? &mask : nullptr).Run(isa, masked);
        EXPECT_EQ(inPlace.bytes, apart.bytes);
      }
    }
  }
}

TEST(ReplaceColorRows, EmptyAndCancelledRangesFinish) {
  const Layout layout = LayoutOf(rawcompanion::kRGBA8);
  Image src(5, 4, 4, 1), dst(5, 4, 4, 1);
  const ReplaceColorData data = Parameters(Color8(0, 0, 0), Color8(9, 9, 9));
  for (VectorIsa isa : Isas()) {
    for (bool masked : {false, true}) {
      FakeMask mask(5, 4);
      // A new job for each combination resets the row counter and the cancel flag; otherwise the
      // flag set further down would carry into the next round.
      Job job(src, dst, layout, data, &mask);
      RowRange empty{2, 2, 0, &job.job.header};
      EXPECT_EQ(job.Worker(isa, masked, &empty), 0);
      EXPECT_EQ(empty.finished, 1);
      EXPECT_EQ(job.job.header.rowsDone, 0);
      // The worker is called directly for these ranges because `Run` expects every row to be
      // counted. A cancelled range still reports status 0 and `finished`, so neither tells a
      // caller that rows 2 and 3 were skipped; `rowsDone` does.
      job.job.header.cancelled = 1;
      RowRange cancelled{1, 4, 0, &job.job.header};
      EXPECT_EQ(job.Worker(isa, masked, &cancelled), 0);
      EXPECT_EQ(cancelled.finished, 1);
      EXPECT_EQ(job.job.header.rowsDone, 1);  // the first row, counted, then the stop
    }
  }
}

// Every path asks the mask reader as the reference does: the row handle first, then one value
// per pixel in column order, for every layout the vector rows take and one they do not.
TEST(ReplaceColorRows, MaskReadPerPixelInColumnOrder) {
  for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kRGB16, rawcompanion::kGray8}) {
    for (VectorIsa isa : Isas()) {
      SCOPED_TRACE(::testing::Message() << format << " " << rawfx::VectorIsaName(isa));
      const Layout layout = LayoutOf(format);
      // A width of 300 is not a multiple of 8 or 16, so the order is checked across the change
      // from whole vectors to the tail too.
      Image src(300, 2, layout.channels, layout.valueBytes), dst = src;
      std::vector<std::string> log, expected;
      FakeMask mask(300, 2);
      mask.log = &log;
      Job job(src, dst, layout, Parameters(Color8(0, 0, 0), Color8(1, 1, 1)), &mask);
      job.Run(isa, true);
      // The log must hold 2 x 301 entries. One range covers both rows in a single worker call,
      // which is why the order across rows is fixed as well.
      for (int32_t y = 0; y < 2; ++y) {
        expected.push_back("row " + std::to_string(y));
        for (int32_t x = 0; x < 300; ++x) expected.push_back("mask " + std::to_string(x));
      }
      EXPECT_EQ(log, expected);
    }
  }
}

// A distance the library does not know is called once per pixel, in column order, with the
// pixel's red, green and blue and the key's; its answer decides the match.
struct Recorder {
  // The payload takes a plain function pointer, which leaves no place for a context, so the calls
  // are collected in static storage. It has to be cleared before each run or earlier calls would
  // be compared again.
  static inline std::vector<std::vector<int32_t>> calls;
  static int32_t Distance(int32_t r, int32_t g, int32_t b, int32_t cr, int32_t cg, int32_t cb) {
    calls.push_back({r, g, b, cr, cg, cb});
    return r == 7 ? 5 : -1;  // -1 is above every threshold as an unsigned value
  }
};

TEST(ReplaceColorRows, ForeignDistanceCalledPerPixel) {
  for (VectorIsa isa : Isas()) {
    for (bool sixteen : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rawfx::VectorIsaName(isa) << (sixteen ? " 16" : " 8"));
      const int32_t format = sixteen ? rawcompanion::kBGRA16 : rawcompanion::kBGRA8;
      const Layout layout = LayoutOf(format);
      Image src(3, 2, 4, layout.valueBytes), dst(3, 2, 4, layout.valueBytes);
      // Position 2 is red in BGRA, so only the middle pixel of each row has red 7. The other reds
      // are 2, 4, 12 and 14, so no other pixel can match by accident.
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
          for (int32_t k = 0; k < 4; ++k) src.Set(x, y, k, x == 1 && k == 2 ? 7 : 10 * y + x + k);
      ReplaceColorData data = Absolute(5, Color8(1, 2, 3), Color8(50, 60, 70, 80));
      Job job(src, dst, layout, data);
      // The preparation has already stored a library distance, so the replacement must come after
      // the job is built and before it runs. Both widths are set because the loop covers both
      // depths.
      job.job.payload.distance8 = job.job.payload.distance16 = &Recorder::Distance;
      Recorder::calls.clear();
      job.Run(isa, false);
      const std::vector<std::vector<int32_t>> expected = {
          {2, 1, 0, 1, 2, 3},    {7, 2, 1, 1, 2, 3},   {4, 3, 2, 1, 2, 3},
          {12, 11, 10, 1, 2, 3}, {7, 12, 11, 1, 2, 3}, {14, 13, 12, 1, 2, 3}};
      // `Color8` widens its components by 257, so the 16-bit run must pass the key as 257, 514,
      // 771 and write a blue of 70 x 257 = 17990. The pixel values were set directly and are not
      // scaled.
      const uint32_t key = sixteen ? 257 : 1;
      std::vector<std::vector<int32_t>> scaled = expected;
      for (auto& call : scaled)
        for (int i = 3; i < 6; ++i) call[i] *= static_cast<int32_t>(key);
      EXPECT_EQ(Recorder::calls, scaled);
      EXPECT_EQ(dst.Get(1, 0, 0), 70u * key);  // BGRA: blue first
      EXPECT_EQ(dst.Get(0, 0, 0), 0u);
    }
  }
}

}  // namespace
}  // namespace replace_color_test

namespace replace_color_test {
namespace {

// The exact-bound path rests on this: the distance of a sum never falls as the sum grows, over
// every sum the pixels can give (every 8-bit sum, and each 16-bit step, where the root of
// k^2 - 1 is still below k).
TEST(ReplaceColorDistance, DistanceOfSumNeverFalls) {
  int32_t previous = 0;
  // 9 x 255^2 is the largest weighted 8-bit sum, and the plain sums lie within the same range, so
  // one pass covers both methods.
  for (int32_t sum = 0; sum <= 9 * 255 * 255; ++sum) {
    const int32_t d = rawfx::DistanceOfSum8(sum);
    ASSERT_GE(d, previous) << sum;
    previous = d;
  }
  // The 16-bit sums reach 196605^2, too many to visit, so only the two sides of each square are
  // tested: for k = 3, 8 -> 2 and 9 -> 3. Running to 196606 covers the upper side of the last
  // step. The counter is 64-bit because these squares overflow 32 bits.
  for (int64_t k = 1; k <= 196606; ++k) {
    ASSERT_EQ(rawfx::DistanceOfSum16(k * k - 1), k - 1) << k;
    ASSERT_EQ(rawfx::DistanceOfSum16(k * k), k) << k;
  }
}

}  // namespace
}  // namespace replace_color_test
