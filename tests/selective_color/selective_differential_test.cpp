// The vector path against the per-pixel reference path, byte for byte, on random jobs: both
// depths, the companion's layouts and random ones (channels anywhere, coinciding, with and
// without alpha), grey and sepia with any strength, up to ten colours whose limits sit at the
// exact distance of some pixel, circles whose radii sit at exact distances (and far-away
// centres, negative and NaN radii), random masks, Apply and in place, the background mask,
// and the rows split into ranges as the engine splits them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "effects/replace_color/color_distance.h"
#include "effects/selective_color/selective_plan.h"
#include "selective_test_support.h"
#include "support/vector_isa_test.h"

namespace selective_test {
namespace {

using rawfx::VectorIsa;

class SelectiveDifferential : public rawfx_test::OnEveryVectorIsa<rawfx::kSelectiveRowDispatch> {};
RAWFX_TEST_ON_EVERY_VECTOR_ISA(SelectiveDifferential);

struct Case {
  int32_t width, height, valueBytes, channels;
  Layout src, dst;
  int32_t padding, lead;
  bool masked, inPlace, maskWork;
};

template <class T>
T Pick(std::mt19937& rng, std::initializer_list<T> values) {
  return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
}

int32_t Uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A layout of `channels` positions: the companion's, or positions anywhere (coinciding too).
Layout RandomLayout(std::mt19937& rng, int32_t channels) {
  if (Uniform(rng, 0, 2) != 0) {
    switch (channels) {
      case 1:
        return kGray;
      case 2:
        return Pick(rng, {kGrayAlpha, kAlphaGray});
      case 3:
        return Pick(rng, {kRGB, Layout{2, 1, 0, kNone}});
      case 4:
        return Pick(rng, {kRGBA, kBGRA, kARGB, Layout{0, 1, 2, kNone}, Layout{1, 2, 3, kNone}});
      default:
        break;
    }
  }
  auto any = [&] { return static_cast<uint8_t>(Uniform(rng, 0, channels - 1)); };
  return Layout{any(), any(), any(), Uniform(rng, 0, 1) ? any() : kNone};
}

// Pixels with few values (so that colours match exactly) or any values; alpha often 0 or max.
void FillPixels(Image& image, std::mt19937& rng) {
  const uint32_t max = image.MaxValue();
  const bool few = Uniform(rng, 0, 1) == 0;
  const uint32_t values[] = {0, max, max / 2, max / 3, 1, max - 1};
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int32_t k = 0; k < image.channels; ++k) {
        image.Set(x, y, k,
                  few ? values[Uniform(rng, 0, 5)]
                      : std::uniform_int_distribution<uint32_t>(0, max)(rng));
      }
}

// The test colour of a pixel, as the workers build it.
std::array<int32_t, 3> TestColour(Image& image, const Layout& l, int32_t x, int32_t y) {
  std::array<int32_t, 3> t{};
  const uint8_t at[3] = {l.red, l.green, l.blue};
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = image.Get(x, y, at[c]);
    if (l.alpha == kNone) {
      t[c] = static_cast<int32_t>(v);
    } else if (image.valueBytes == 1) {
      t[c] = rawfx::ScaledByAlpha<uint8_t>(uint8_t(v), uint8_t(image.Get(x, y, l.alpha)));
    } else {
      t[c] = rawfx::ScaledByAlpha<uint16_t>(uint16_t(v), uint16_t(image.Get(x, y, l.alpha)));
    }
  }
  return t;
}

// Colours whose limits and circles sit on the exact boundaries of some pixel of the image.
void AddColours(Job& job, Image& src, const Layout& l, std::mt19937& rng) {
  const int32_t count = Pick(rng, {0, 1, 2, 3, 10, Uniform(rng, 0, 10)});
  const uint32_t max = src.MaxValue();
  const uint32_t largest = src.valueBytes == 1 ? 765 : 196605;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t px = Uniform(rng, 0, src.width - 1), py = Uniform(rng, 0, src.height - 1);
    const std::array<int32_t, 3> t = TestColour(src, l, px, py);
    std::array<uint16_t, 3> key;
    for (int c = 0; c < 3; ++c) {
      key[c] = Uniform(rng, 0, 2) == 0
                   ? static_cast<uint16_t>(std::uniform_int_distribution<uint32_t>(0, max)(rng))
                   : static_cast<uint16_t>(t[c]);
    }
    // A foreign payload may hold keys above 255 for 8-bit work; only the low byte counts.
    if (src.valueBytes == 1 && Uniform(rng, 0, 9) == 0) key[0] = uint16_t(key[0] + 256 * 3);
    const int32_t d =
        src.valueBytes == 1
            ? rawfx::WeightedColorDistance8(t[0], t[1], t[2], uint8_t(key[0]), uint8_t(key[1]),
                                            uint8_t(key[2]))
            : rawfx::WeightedColorDistance16(t[0], t[1], t[2], key[0], key[1], key[2]);
    const uint32_t limit = Pick(
        rng, {uint32_t(d), uint32_t(d), uint32_t(d > 0 ? d - 1 : 0), uint32_t(d + 1), 0u, largest,
              largest - 1, ~0u, std::uniform_int_distribution<uint32_t>(0, largest)(rng)});
    if (Uniform(rng, 0, 2) != 0) {
      job.AddKey(key[0], key[1], key[2], limit);
      continue;
    }
    // A circle through another pixel, or around a far centre, with its radius at that
    // pixel's exact distance or one step to either side.
    int32_t cx = Uniform(rng, -3, src.width + 3), cy = Uniform(rng, -3, src.height + 3);
    if (Uniform(rng, 0, 4) == 0) {
      cx = Pick(rng, {46341, -46341, 100000, -3000000, INT32_MAX, INT32_MIN});
      cy = Pick(rng, {0, 46341, -70000, INT32_MIN});
    }
    const int32_t qx = Uniform(rng, 0, src.width - 1), qy = Uniform(rng, 0, src.height - 1);
    const float exact = static_cast<float>(
        std::sqrt(static_cast<double>(rawfx::SquaredDistanceToCentre(cx, cy, qx, qy))));
    const float inf = std::numeric_limits<float>::infinity();
    float radius = Pick(rng, {exact, exact, std::nextafter(exact, inf), std::nextafter(exact, -inf),
                              0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), inf,
                              1e30f, static_cast<float>(Uniform(rng, 0, 40)) + 0.5f});
    job.AddCircle(key[0], key[1], key[2], limit, cx, cy, radius);
  }
}

::testing::Message Describe(const Case& c, VectorIsa isa) {
  return ::testing::Message() << rawfx::VectorIsaName(isa) << " " << c.width << "x" << c.height
                              << " bytes " << c.valueBytes << " channels " << c.channels << " src "
                              << int(c.src.red) << int(c.src.green) << int(c.src.blue)
                              << int(c.src.alpha) << " dst " << int(c.dst.red) << int(c.dst.green)
                              << int(c.dst.blue) << int(c.dst.alpha) << " padding " << c.padding
                              << " lead " << c.lead << (c.masked ? " masked" : "")
                              << (c.inPlace ? " in place" : "") << (c.maskWork ? " mask" : "");
}

int streamed = 0;  // runs whose plan streams its stores when asked to

// Runs one case on every instruction set; returns how many runs took the vector path.
int RunCase(VectorIsa isa, const Case& c, std::mt19937& rng) {
  Image src(c.width, c.height, c.channels, c.valueBytes, c.padding, c.lead);
  FillPixels(src, rng);
  FakeMask mask(c.width, c.height);
  mask.FillRandom(rng);
  // Destinations start as the same garbage, so a byte written by one path only shows too.
  // Rows of a whole number of 16-byte blocks often enough for the streaming stores.
  const int32_t rowLength = c.width * c.channels * c.valueBytes;
  const int32_t dstPadding = Uniform(rng, 0, 1) ? (16 - rowLength % 16) % 16 : c.padding + 1;
  Image garbage = c.maskWork ? Image(c.width, c.height, 1, 1, c.padding)
                             : Image(c.width, c.height, c.channels, c.valueBytes, dstPadding);
  for (uint8_t& b : garbage.bytes) b = static_cast<uint8_t>(rng());
  const bool sepia = Uniform(rng, 0, 1) == 0;
  const int32_t strength =
      Pick(rng, {55, 14135, 10, 0, -40, 1000000, INT32_MAX, INT32_MIN, Uniform(rng, -500, 3000)});
  const uint32_t seed = static_cast<uint32_t>(rng());

  auto run = [&](VectorIsa isa, Image& image, Image& out, bool split) {
    Job job = c.inPlace
                  ? Job(image, c.src, c.masked ? &mask : nullptr)
                  : Job(image, out, c.src, c.maskWork ? kGray : c.dst, c.masked ? &mask : nullptr);
    std::mt19937 colours(seed);
    AddColours(job, image, c.src, colours);
    if (sepia) job.Sepia(strength);
    rawfx::VectorPlan plan;
    rawfx::CircleRows circles;
    const bool vector = rawfx::PlanVectorRows(
        rawfx::kSelectiveRowDispatch.On(isa), job.job.header,
        c.maskWork ? rawfx::VectorWork::kBackgroundMask : rawfx::VectorWork::kSelective,
        c.valueBytes, plan, circles, rawfx::Stores::kStreaming);
    streamed += vector && plan.streamStores ? 1 : 0;
    // Streaming stores are what large images get; these small ones take both kinds.
    const rawfx::Stores stores =
        Uniform(rng, 0, 1) ? rawfx::Stores::kStreaming : rawfx::Stores::kCached;
    // Up to three ranges in row order, as the engine's threads would get them.
    int32_t a = split ? Uniform(rng, 0, c.height) : 0, b = split ? Uniform(rng, 0, c.height) : 0;
    if (a > b) std::swap(a, b);
    const int32_t bounds[] = {0, a, b, c.height};
    for (int i = 0; i < 3; ++i) {
      RowRange range{bounds[i], bounds[i + 1], 0, &job.job.header};
      const int32_t result = c.maskWork ? BackgroundMask(isa, c.valueBytes, c.masked, &range)
                                        : Selective(isa, c.valueBytes, c.masked, &range, stores);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(range.finished, 1);
    }
    EXPECT_EQ(job.job.header.rowsDone, c.height);
    return vector;
  };

  Image expectedSrc = src, expected = garbage;
  run(VectorIsa::kReference, expectedSrc, expected, false);
  int fast = 0;
  {
    SCOPED_TRACE(Describe(c, isa));
    Image actualSrc = src, actual = garbage;
    fast += run(isa, actualSrc, actual, true) ? 1 : 0;
    const Image& want = c.inPlace ? expectedSrc : expected;
    const Image& got = c.inPlace ? actualSrc : actual;
    if (got.bytes != want.bytes) {
      for (size_t i = 0; i < got.bytes.size(); ++i) {
        if (got.bytes[i] != want.bytes[i]) {
          const size_t at = i - (c.inPlace ? c.lead : 0);
          ADD_FAILURE() << "first difference at row " << at / got.rowBytes << " byte "
                        << at % got.rowBytes << ": " << int(got.bytes[i]) << " instead of "
                        << int(want.bytes[i]);
          break;
        }
      }
    }
    EXPECT_EQ(actualSrc.bytes, c.inPlace ? actualSrc.bytes : src.bytes);
  }
  return fast;
}

Case RandomCase(int n, std::mt19937& rng) {
  Case c{};
  c.valueBytes = n % 2 == 0 ? 1 : 2;
  c.channels = n % 5 == 0 ? Uniform(rng, 1, 8) : Uniform(rng, 1, 4);
  c.src = RandomLayout(rng, c.channels);
  // A destination of another layout keeps the source's alpha or lack of it, as the engine's
  // destinations do (the alpha copy goes wherever the destination says alpha is).
  c.dst = c.src;
  if (Uniform(rng, 0, 4) == 0) {
    const Layout other = RandomLayout(rng, c.channels);
    if ((other.alpha == kNone) == (c.src.alpha == kNone)) c.dst = other;
  }
  const bool large = n % 20 == 0;
  c.width = Uniform(rng, 1, large ? 300 : 70);
  c.height = Uniform(rng, 1, large ? 40 : 8);
  c.padding = Uniform(rng, 0, 5);
  c.lead = Uniform(rng, 0, 3);
  c.masked = Uniform(rng, 0, 2) == 0;
  c.maskWork = n % 4 == 3;
  c.inPlace = !c.maskWork && Uniform(rng, 0, 3) == 0;
  if (c.inPlace) c.dst = c.src;
  return c;
}

TEST_P(SelectiveDifferential, RandomJobs) {
  std::mt19937 rng(20261225);
  int fast = 0, runs = 0;
  streamed = 0;
  for (int n = 0; n < 3000; ++n) {
    const Case c = RandomCase(n, rng);
    fast += RunCase(GetParam(), c, rng);
    ++runs;
  }
  // The comparison means something only if the vector path ran in most of them, and, where the
  // set writes whole blocks (its shuffles), streamed in some: a few dozen, fewer where the
  // allocator aligns less (32-bit Windows).
  EXPECT_GT(fast, runs * 3 / 4);
  if (rawfx::kSelectiveRowDispatch.On(GetParam())->shuffles) {
    EXPECT_GT(streamed, 20);
  }
}

// Every width up to where the vectors leave a tail of every length, for the companion's
// layouts: the ends of the row are where the blocks of a shuffle go wrong.
TEST_P(SelectiveDifferential, EveryNarrowWidth) {
  std::mt19937 rng(7);
  const Layout layouts[] = {kGray, kGrayAlpha, kRGB, kRGBA, kARGB, Layout{0, 1, 2, kNone}};
  const int32_t channels[] = {1, 2, 3, 4, 4, 4};
  for (int i = 0; i < 6; ++i) {
    for (int32_t valueBytes : {1, 2}) {
      for (int32_t width = 1; width <= 40; ++width) {
        for (bool masked : {false, true}) {
          RunCase(GetParam(),
                  Case{width, 2, valueBytes, channels[i], layouts[i], layouts[i], 0, 0, masked,
                       width % 3 == 0, false},
                  rng);
        }
      }
    }
  }
}

// By default a large destination is written past the caches, but never the source itself: in
// place every line written has just been loaded, and a streamed store only evicts it.
TEST_P(SelectiveDifferential, LargeJobsStreamOnlyIntoAnotherImage) {
  const rawfx::VectorRowFns* fns = rawfx::kSelectiveRowDispatch.On(GetParam());
  if (!fns->shuffles) GTEST_SKIP() << "this set writes no whole blocks, so it never streams";
  struct StoreCase {
    int32_t valueBytes;
    bool inPlace;
  };
  const StoreCase kCases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.valueBytes << (c.inPlace ? " in place" : " apart"));
    // 16 MiB each: the size from which streaming is the default.
    const int32_t height = c.valueBytes == 1 ? 2048 : 1024;
    Image src(2048, height, 4, c.valueBytes), dst(2048, height, 4, c.valueBytes);
    auto job = c.inPlace ? std::make_unique<Job>(src, kRGBA)
                         : std::make_unique<Job>(src, dst, kRGBA, kRGBA);
    job->AddKey(200, 40, 90, 60);
    rawfx::VectorPlan plan;
    rawfx::CircleRows circles;
    ASSERT_TRUE(rawfx::PlanVectorRows(fns, job->job.header, rawfx::VectorWork::kSelective,
                                      c.valueBytes, plan, circles));
    EXPECT_EQ(plan.streamStores, !c.inPlace);
  }
}

// The exact bounds themselves: each is the last sum the reference's own test passes.
TEST(SelectiveBounds, DistanceAndCircleBoundsAreExact) {
  for (int32_t vb : {1, 2}) {
    for (uint32_t limit : {0u, 1u, 2u, 44u, 441u, 764u, 765u, 19660u, 196604u, 196605u}) {
      const int64_t b = rawfx::SquaredDistanceBound(limit, vb);
      auto d = [&](int64_t s) {
        return static_cast<uint32_t>(vb == 1 ? rawfx::DistanceOfSum8(int32_t(s))
                                             : rawfx::DistanceOfSum16(s));
      };
      const int64_t largest = vb == 1 ? 9 * 255 * 255 : int64_t{9} * 65535 * 65535;
      EXPECT_LE(d(b), limit);
      if (b < largest) {
        EXPECT_GT(d(b + 1), limit) << limit;
      }
    }
  }
  for (float radius : {0.0f, 1.0f, 5.0f, 46341.0f, 1e6f, 3.5e9f, 1e-3f}) {
    uint64_t bound = 0;
    ASSERT_EQ(rawfx::ClassifyCircle(radius, &bound), rawfx::CircleKind::kBounded) << radius;
    EXPECT_TRUE(rawfx::RadiusReaches(radius, static_cast<float>(bound)));
    EXPECT_FALSE(rawfx::RadiusReaches(radius, static_cast<float>(bound + 1)));
  }
  // The single-precision form of the 16-bit test stays within 2^15 of the exact P - D (the
  // vectors' margin is 2^17), in the vectors' own order of operations.
  std::mt19937 rng(3);
  int64_t worst = 0;
  for (int n = 0; n < 2000000; ++n) {
    auto any = [&] {
      const int pick = Uniform(rng, 0, 3);
      return pick == 0 ? 65535 : pick == 1 ? Uniform(rng, 65000, 65535) : Uniform(rng, 0, 65535);
    };
    const int64_t t[3] = {any(), any(), any()}, k[3] = {any(), any(), any()};
    const float f[3] = {float(t[0]), float(t[1]), float(t[2])};
    const float w[3] = {float(4 * k[0]), float(8 * k[1]), float(6 * k[2])};
    const float p = ((f[0] * f[0]) * 2.0f + (f[1] * f[1]) * 4.0f) + (f[2] * f[2]) * 3.0f;
    const float e = p - ((f[0] * w[0] + f[1] * w[1]) + f[2] * w[2]);
    const int64_t exact = 2 * t[0] * t[0] + 4 * t[1] * t[1] + 3 * t[2] * t[2] -
                          (4 * k[0] * t[0] + 8 * k[1] * t[1] + 6 * k[2] * t[2]);
    const int64_t error = static_cast<int64_t>(e) - exact;
    worst = std::max(worst, error < 0 ? -error : error);
  }
  EXPECT_LT(worst, int64_t{1} << 15);
  uint64_t unused = 0;
  EXPECT_EQ(rawfx::ClassifyCircle(-1.0f, &unused), rawfx::CircleKind::kNever);
  EXPECT_EQ(rawfx::ClassifyCircle(std::nanf(""), &unused), rawfx::CircleKind::kNever);
  EXPECT_EQ(rawfx::ClassifyCircle(1e30f, &unused), rawfx::CircleKind::kAlways);
  EXPECT_EQ(rawfx::ClassifyCircle(5e9f, &unused), rawfx::CircleKind::kBeyond64Bits);
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{24}, uint64_t{25}, ~uint64_t{0},
                     (uint64_t{1} << 52) + 1, uint64_t{0xFFFFFFFE00000001}}) {
    const uint64_t r = rawfx::IntegerSquareRoot(n);
    EXPECT_LE(r * r, n);
    if (r < 0xFFFFFFFFu) {
      EXPECT_GT((r + 1) * (r + 1), n);
    }
  }
}

}  // namespace
}  // namespace selective_test

namespace selective_test {
namespace {

// Every 8-bit colour once (2^24 pixels of a 4096 x 4096 image), with alphas of every value
// spread over them: grey and sepia and the colour tests on all of them, vectors against the
// reference.
TEST_P(SelectiveDifferential, EveryEightBitColour) {
  Image src(4096, 4096, 4, 1);
  for (int32_t y = 0; y < 4096; ++y) {
    for (int32_t x = 0; x < 4096; ++x) {
      const uint32_t rgb = static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
      uint8_t* p = src.At(x, y, 0);
      p[0] = static_cast<uint8_t>(rgb >> 16);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb);
      p[3] = static_cast<uint8_t>(x % 5 == 0 ? 255 : (rgb * 2654435761u) >> 24);
    }
  }
  for (bool sepia : {false, true}) {
    SCOPED_TRACE(sepia);
    Image expected(4096, 4096, 4, 1);
    auto run = [&](VectorIsa isa, Image& dst) {
      Job job(src, dst, kRGBA, kRGBA);
      if (sepia) job.Sepia(55);
      job.AddKey(200, 40, 90, 60);
      job.AddKey(10, 250, 10, 150);
      job.AddCircle(128, 128, 128, 200, 2048, 2048, 1500.5f);
      job.Run([&](RowRange* r) { return Selective(isa, 1, false, r); });
    };
    run(VectorIsa::kReference, expected);
    Image actual(4096, 4096, 4, 1);
    run(GetParam(), actual);
    EXPECT_TRUE(actual.bytes == expected.bytes);
  }
}

}  // namespace
}  // namespace selective_test
