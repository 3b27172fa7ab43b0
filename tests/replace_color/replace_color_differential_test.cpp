// The exact-bound path (vector rows and per-pixel sums) against the per-pixel reference path,
// byte for byte, on random images: companion layouts and random ones of 1 to 8 positions,
// grey and colour matching, both depths, both methods, every option, thresholds on and next to
// the distance of a pixel of the image, random masks, padded and misaligned rows, ranges as the
// engine splits them, new images and in place.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "replace_color_test_support.h"
#include "support/vector_isa_test.h"

namespace replace_color_test {
namespace {

struct Case {
  Layout layout;
  int32_t width, height, padding, lead;
  bool masked, inPlace;
};

class ReplaceColorDifferential : public rawfx_test::OnEveryVectorIsa<rawfx::kReplaceRowDispatch> {};
RAWFX_TEST_ON_EVERY_VECTOR_ISA(ReplaceColorDifferential);

Layout RandomLayout(std::mt19937& rng, int n) {
  // The companion's layouts that the effect runs on, half of the time.
  static const int32_t kFormats[] = {0,  1,  2,  3,  4,  5,  6,  7,  8, 9,
                                     10, 11, 12, 17, 18, 19, 20, 22, 23};
  if (n % 2 == 0) return LayoutOf(kFormats[rng() % std::size(kFormats)]);
  Layout l{};
  l.valueBytes = rng() % 2 == 0 ? 1 : 2;
  l.channels =
      n % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 8) : 1 + static_cast<int32_t>(rng() % 4);
  const auto position = [&](bool mayMiss) {
    return mayMiss && rng() % 4 == 0 ? kNone : static_cast<uint8_t>(rng() % l.channels);
  };
  l.red = position(false);
  l.green = position(true);
  l.blue = position(true);
  l.alpha = position(true);
  l.format = rng() % 3 == 0 ? 2 : 5;  // grey or colour matching
  return l;
}

// Values near the key make matches and boundary cases common; extremes test the clamps.
void FillNear(Image& image, const rawfx::ReplaceColorPayload& p, int32_t spread,
              std::mt19937& rng) {
  const uint32_t max = image.MaxValue();
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t kind = rng() % 8;
      for (int32_t k = 0; k < image.channels; ++k) {
        const int64_t key = max == 255 ? (p.sourceChannel[k] & 0xFF) : p.sourceChannel[k];
        int64_t v;
        if (kind == 0) {
          v = rng() % 2 == 0 ? 0 : max;
        } else if (kind == 1) {
          v = rng() % (max + 1);
        } else {
          v = key + static_cast<int64_t>(rng() % (2 * spread + 1)) - spread;
        }
        image.Set(x, y, k, static_cast<uint32_t>(v < 0 ? 0 : v > max ? max : v));
      }
    }
  }
}

// Runs one case on every instruction set; returns how many runs took the vector rows.
int RunCase(VectorIsa isa, const Case& c, std::mt19937& rng, int n) {
  const Layout& l = c.layout;
  const uint32_t max = l.valueBytes == 1 ? 255 : 65535;
  const auto value = [&] { return static_cast<uint16_t>(rng() % (max + 1)); };
  ReplaceColorData data{};
  data.sourceColor = l.valueBytes == 1 ? Color8(uint8_t(value()), uint8_t(value()),
                                                uint8_t(value()), uint8_t(value()))
                                       : Color16(value(), value(), value(), value());
  data.fillColor = l.valueBytes == 1 ? Color8(uint8_t(value()), uint8_t(value()), uint8_t(value()),
                                              uint8_t(value()))
                                     : Color16(value(), value(), value(), value());
  data.OuterFill = rng() % 2;
  data.Shading = rng() % 2;
  data.replaceAlpha = rng() % 2;
  const int32_t methods[] = {0, 1, 7};
  data.ColorDifferenceMethod = methods[rng() % 3];
  data.toleranceIsPercent = rng() % 2;
  data.toleranceValue = data.toleranceIsPercent ? (rng() % 1001) / 10.0 : 0.0;

  Image src(c.width, c.height, l.channels, l.valueBytes, c.padding, c.lead);
  Image probe(1, 1, l.channels, l.valueBytes);
  Job prepared(probe, probe, l, data);
  EXPECT_EQ(prepared.status, 0);
  const int32_t spread = static_cast<int32_t>(rng() % (max == 255 ? 40 : 6000)) + 1;
  FillNear(src, prepared.job.payload, spread, rng);
  FakeMask mask(c.width, c.height);
  mask.FillRandom(rng);

  // The threshold on, just below or just above the distance of one of the image's pixels,
  // or what the preparation made of the tolerance, or at its extremes.
  uint32_t threshold = prepared.job.payload.threshold;
  const int choice = n % 6;
  if (choice < 3) {
    const int32_t x = static_cast<int32_t>(rng() % c.width),
                  y = static_cast<int32_t>(rng() % c.height);
    const rawfx::ReplaceColorPayload& p = prepared.job.payload;
    const auto fn = l.valueBytes == 1 ? p.distance8 : p.distance16;
    const auto key = [&](uint8_t pos) {
      return int32_t(l.valueBytes == 1 ? p.sourceChannel[pos] & 0xFF : p.sourceChannel[pos]);
    };
    const int32_t d =
        fn(int32_t(src.Get(x, y, p.redPosition)), int32_t(src.Get(x, y, p.greenPosition)),
           int32_t(src.Get(x, y, p.bluePosition)), key(p.redPosition), key(p.greenPosition),
           key(p.bluePosition));
    threshold = static_cast<uint32_t>(d + choice - 1 < 0 ? 0 : d + choice - 1);
  } else if (choice == 4) {
    threshold = rng() % 2 == 0 ? 0u : (rng() % 2 == 0 ? 0xFFFFFFFFu : 250000u);
  }

  // Destinations start as the same garbage, so a byte written by one path only shows too.
  Image expected(c.width, c.height, l.channels, l.valueBytes, c.padding + 1);
  for (uint8_t& b : expected.bytes) b = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> garbage = expected.bytes;
  Image expectedSource = src;
  {
    Image& dst = c.inPlace ? expectedSource : expected;
    Job job(expectedSource, dst, l, data, c.masked ? &mask : nullptr);
    job.job.payload.threshold = threshold;
    job.Run(VectorIsa::kReference, c.masked);
  }
  int fast = 0;
  {
    SCOPED_TRACE(::testing::Message()
                 << rawfx::VectorIsaName(isa) << " case " << n << ": " << c.width << "x" << c.height
                 << "x" << l.channels << " bytes " << l.valueBytes << " format " << l.format
                 << " rgba " << int(l.red) << int(l.green) << int(l.blue) << int(l.alpha)
                 << " threshold " << threshold << " outer " << int(data.OuterFill) << " shading "
                 << int(data.Shading) << " alpha " << int(data.replaceAlpha) << " method "
                 << data.ColorDifferenceMethod << (c.masked ? " masked" : "")
                 << (c.inPlace ? " in place" : ""));
    Image actual = expected;
    actual.bytes = garbage;
    Image actualSource = src;
    Image& dst = c.inPlace ? actualSource : actual;
    Job job(actualSource, dst, l, data, c.masked ? &mask : nullptr);
    job.job.payload.threshold = threshold;
    fast += rawfx::VectorLayout(job.job, l.valueBytes) ? 1 : 0;
    EXPECT_TRUE(rawfx::UsesOwnDistance(job.job, l.valueBytes));
    const int32_t a = static_cast<int32_t>(rng() % (c.height + 1)),
                  b = static_cast<int32_t>(rng() % (c.height + 1));
    const int32_t bounds[] = {0, a < b ? a : b, a < b ? b : a, c.height};
    for (int i = 0; i < 3; ++i) {
      RowRange range{bounds[i], bounds[i + 1], 0, &job.job.header};
      EXPECT_EQ(job.Worker(isa, c.masked, &range), 0);
      EXPECT_EQ(range.finished, 1);
    }
    EXPECT_EQ(job.job.header.rowsDone, c.height);
    const std::vector<uint8_t>& want = c.inPlace ? expectedSource.bytes : expected.bytes;
    const std::vector<uint8_t>& got = c.inPlace ? actualSource.bytes : actual.bytes;
    if (got != want) {
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
          ADD_FAILURE() << "first difference at byte " << i << ": " << int(got[i]) << " instead of "
                        << int(want[i]);
          break;
        }
      }
    }
  }
  return fast;
}

TEST_P(ReplaceColorDifferential, RandomImages) {
  std::mt19937 rng(20261225);
  int fast = 0, runs = 0;
  for (int n = 0; n < 3000; ++n) {
    Case c{};
    c.layout = RandomLayout(rng, n);
    const bool large = n % 25 == 0;
    c.width = 1 + static_cast<int32_t>(rng() % (large ? 700 : 90));
    c.height = 1 + static_cast<int32_t>(rng() % (large ? 20 : 6));
    // Odd 16-bit row steps misalign every other row.
    c.padding = static_cast<int32_t>(rng() % 5);
    c.lead = static_cast<int32_t>(rng() % 4);
    c.masked = n % 3 == 1;
    c.inPlace = n % 4 == 3;
    fast += RunCase(GetParam(), c, rng, n);
    ++runs;
  }
  // The comparison means something only if the vector rows ran in a good share of them.
  EXPECT_GT(fast, runs / 2);
}

// Every width up to where the vectors leave a tail of every length, for the layouts of the
// companion's formats, with and without a mask: the ends of the row are where vectors go wrong.
TEST_P(ReplaceColorDifferential, EveryNarrowWidth) {
  std::mt19937 rng(7);
  int n = 0;
  for (int32_t format : {0, 1, 2, 5, 11, 22, 3}) {
    for (int32_t width = 1; width <= 70; ++width) {
      for (bool masked : {false, true}) {
        RunCase(GetParam(), Case{LayoutOf(format), width, 2, 0, 1, masked, width % 3 == 0}, rng,
                n++);
      }
    }
  }
}

}  // namespace
}  // namespace replace_color_test
