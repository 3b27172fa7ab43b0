#include "effects/selective_color/selective_plan.h"

#include <cmath>
#include <cstring>

#include "effects/replace_color/color_distance.h"
#include "effects/selective_color/selective_color_job.h"
#include "effects/selective_color/selective_pixels.h"

namespace rawfx {
namespace {

constexpr int64_t LargestSum(int32_t valueBytes) {
  const int64_t max = valueBytes == 1 ? 255 : 65535;
  return 9 * max * max;
}

// The bytes [lo, hi) an image's rows cover, whatever the sign of its row step.
struct Span {
  uintptr_t lo, hi;
};
Span SpanOf(const uint8_t* pixels, int32_t rowBytes, int32_t height, int32_t rowLength) {
  const intptr_t last = static_cast<intptr_t>(height - 1) * rowBytes;
  const uintptr_t base = reinterpret_cast<uintptr_t>(pixels);
  const uintptr_t first = last < 0 ? base + last : base;
  return {first, first + (last < 0 ? -last : last) + static_cast<uintptr_t>(rowLength)};
}

// The vectors read a whole group of pixels before writing any, which the reference's pixel
// order cannot tell apart only when each pixel's writes stay in its own bytes and the two
// images are the same pixels or do not meet.
bool ImagesAllowGroups(const FilterJob& job, int32_t srcRowLength, int32_t dstRowLength) {
  if (job.srcPixels == job.dstPixels) {
    return job.srcRowBytes == job.dstRowBytes && job.srcPixelBytes == job.dstPixelBytes;
  }
  const Span s = SpanOf(job.srcPixels, job.srcRowBytes, job.height, srcRowLength);
  const Span d = SpanOf(job.dstPixels, job.dstRowBytes, job.height, dstRowLength);
  return s.hi <= d.lo || d.hi <= s.lo;
}

bool Inside(const int32_t* at, int32_t count, int32_t valueBytes, int32_t step) {
  for (int32_t c = 0; c < count; ++c) {
    if (at[c] < 0 || at[c] + valueBytes > step) return false;
  }
  return true;
}

// 8-bit pixels of 1 to 4 bytes, 16-bit pixels of 1 to 4 values: a block of 16 bytes holds 4
// or 2 whole pixels.
bool Shuffles(int32_t step, int32_t valueBytes) {
  return valueBytes == 1 ? step >= 1 && step <= 4 : step >= 2 && step <= 8 && step % 2 == 0;
}

int32_t ShuffleSpan(int32_t step, int32_t valueBytes) {
  return (valueBytes == 1 ? 4 : 6) * step + 16;
}

void PlanShuffles(VectorPlan& plan) {
  const int32_t vb = plan.valueBytes;
  const int32_t perBlock = vb == 1 ? 4 : 2;
  std::memset(plan.loadControl, 0x80, sizeof plan.loadControl);
  std::memset(plan.storeControl, 0x80, sizeof plan.storeControl);
  std::memset(plan.storeKeep, 0xFF, sizeof plan.storeKeep);
  const int32_t channels = plan.hasAlpha ? 4 : 3;
  for (int32_t c = 0; c < channels; ++c) {
    // Block pixel i goes to lane i of the first block's pattern, and (16-bit) to lane 2 + i
    // of the second's.
    for (int32_t half = 0; half < (vb == 1 ? 1 : 2); ++half) {
      for (int32_t i = 0; i < perBlock; ++i) {
        const int32_t lane = half * 2 + i;
        for (int32_t b = 0; b < vb; ++b) {
          plan.loadControl[c][half][4 * lane + b] =
              static_cast<uint8_t>(i * plan.srcStep + plan.srcAt[c] + b);
          if (plan.shuffleStores && plan.wins[c]) {
            const int32_t at = i * plan.dstStep + plan.dstAt[c] + b;
            plan.storeControl[c][half][at] = static_cast<uint8_t>(4 * lane + b);
            plan.storeKeep[at] = 0;
          }
        }
      }
    }
  }
  plan.storeKeepsBytes = false;
  for (uint8_t keep : plan.storeKeep) plan.storeKeepsBytes |= keep != 0;
}

template <class Sample>
bool PlanColors(const SelectiveColorPayload& p, VectorPlan& plan, CircleRows& circles) {
  constexpr int32_t vb = sizeof(Sample);
  const int64_t largest = LargestSum(vb);
  plan.colorCount = 0;
  plan.keepsAll = false;
  circles.count = 0;
  for (int32_t k = 0; k < TestedColors(p); ++k) {
    const int64_t kr = vb == 1 ? static_cast<uint8_t>(p.keyRed[k]) : p.keyRed[k];
    const int64_t kg = vb == 1 ? static_cast<uint8_t>(p.keyGreen[k]) : p.keyGreen[k];
    const int64_t kb = vb == 1 ? static_cast<uint8_t>(p.keyBlue[k]) : p.keyBlue[k];
    const int64_t bound = SquaredDistanceBound(p.distanceLimit[k], vb);
    VectorColor& c = plan.colors[plan.colorCount];
    c.circle = -1;
    if (p.positional[k] != 0) {
      uint64_t circleBound = 0;
      switch (ClassifyCircle(p.radius[k], &circleBound)) {
        case CircleKind::kNever:
          continue;
        case CircleKind::kAlways:
          break;
        case CircleKind::kBounded:
          c.circle = circles.count;
          circles.bound[circles.count] = circleBound;
          circles.centerX[circles.count] = p.centerX[k];
          circles.centerY[circles.count] = p.centerY[k];
          ++circles.count;
          break;
        case CircleKind::kBeyond64Bits:
          return false;
      }
    }
    if (bound >= largest && c.circle < 0) plan.keepsAll = true;
    const int64_t own = WeightedSquaredDistance(kr, kg, kb);
    c.pairWeight8 = static_cast<int32_t>((8 * kg) << 16 | 4 * kr);
    c.blueWeight8 = static_cast<int32_t>(6 * kb);
    c.boundPlus1 = static_cast<int32_t>(vb == 1 ? bound - own + 1 : 0);
    c.weight16[0] = static_cast<double>(4 * kr);
    c.weight16[1] = static_cast<double>(8 * kg);
    c.weight16[2] = static_cast<double>(6 * kb);
    c.bound16 = static_cast<double>(bound - own);
    constexpr int64_t kMargin = int64_t{1} << 17;
    for (int i = 0; i < 3; ++i) c.weight16f[i] = static_cast<float>(c.weight16[i]);
    c.passBelow16 = static_cast<float>(bound - own - kMargin);
    c.failAbove16 = static_cast<float>(bound - own + kMargin);
    ++plan.colorCount;
  }
  return true;
}

// Streaming stores pay for destinations too large to stay in the caches: they skip reading
// the lines before writing them. They need whole blocks (no byte of the destination kept),
// 16-byte aligned. In place there is no read to skip: the worker has just loaded every line it
// writes, and a streamed store evicts that line instead; an 8-bit step writes half a line, so
// the next step loads the other half of a line being evicted. Cached stores are therefore the
// default in place (4096 x 4096 RGBA8 on the EPYC the benchmarks ran on, one thread: 16.3 ms
// cached, 21.4 ms streamed, BM_SelectiveRowsInPlace).
bool Streams(const VectorPlan& plan, const FilterJob& job, Stores stores) {
  if (!plan.shuffleStores || plan.storeKeepsBytes || stores == Stores::kCached) return false;
  const bool wholeBlocks = plan.dstStep * (plan.valueBytes == 1 ? 4 : 2) == 16;
  const bool aligned =
      reinterpret_cast<uintptr_t>(job.dstPixels) % 16 == 0 && job.dstRowBytes % 16 == 0;
  if (!wholeBlocks || !aligned) return false;
  if (stores == Stores::kStreaming) return true;
  return LargeDestination(job) && job.dstPixels != job.srcPixels;
}

template <class Sample>
bool PlanOf(const VectorRowFns& fns, const FilterJob& job, VectorWork work, VectorPlan& plan,
            CircleRows& circles, Stores stores) {
  constexpr int32_t vb = sizeof(Sample);
  const SelectiveColorPayload& p = PayloadOf(job);
  const bool selective = work == VectorWork::kSelective;
  plan.fns = &fns;
  plan.lanes = fns.lanes;
  plan.valueBytes = vb;
  plan.sampleMax = static_cast<float>(vb == 1 ? 255 : 65535);
  if (selective) {
    const BackgroundFunction bg = vb == 1 ? p.background8 : p.background16;
    if (bg == (vb == 1 ? &GreyPixel8 : &GreyPixel16)) {
      plan.background = VectorBackground::kGrey;
    } else if (bg == (vb == 1 ? &SepiaPixel8 : &SepiaPixel16)) {
      plan.background = VectorBackground::kSepia;
    } else {
      return false;  // a function of its own is called per pixel, as the reference does
    }
    const double s = p.sepiaStrength;
    plan.sepiaOffset[0] = 0.956 * s;
    plan.sepiaOffset[1] = -(0.272 * s);
    plan.sepiaOffset[2] = -(1.105 * s);
    if (vb == 1 && plan.background == VectorBackground::kSepia) {
      for (int32_t y = 0; y < 256; ++y) {
        plan.sepiaTable[y] = SepiaChannel(y, plan.sepiaOffset[0], 255.0f) |
                             SepiaChannel(y, plan.sepiaOffset[1], 255.0f) << 8 |
                             SepiaChannel(y, plan.sepiaOffset[2], 255.0f) << 16;
      }
    }
  }
  const PixelLayout layout = LayoutOf<Sample>(job);
  plan.hasAlpha = layout.hasAlpha;
  plan.srcStep = static_cast<int32_t>(job.srcPixelBytes / vb * vb);
  plan.dstStep = selective ? static_cast<int32_t>(job.dstPixelBytes / vb * vb) : job.dstPixelBytes;
  const ChannelOffsets& s = layout.src;
  const ChannelOffsets& d = layout.dst;
  const int32_t srcAt[4] = {s.red, s.green, s.blue, s.alpha};
  const int32_t dstAt[4] = {d.red, d.green, d.blue, d.alpha};
  std::memcpy(plan.srcAt, srcAt, sizeof srcAt);
  std::memcpy(plan.dstAt, dstAt, sizeof dstAt);
  const int32_t channels = plan.hasAlpha ? 4 : 3;
  for (int32_t c = 0; c < 4; ++c) {
    plan.wins[c] = c < channels;
    for (int32_t later = c + 1; later < channels; ++later) {
      if (plan.dstAt[later] == plan.dstAt[c]) plan.wins[c] = false;
    }
  }
  if (job.width <= 0 || plan.srcStep <= 0 || plan.dstStep <= 0) return false;
  if (!Inside(plan.srcAt, channels, vb, plan.srcStep)) return false;
  if (selective && !Inside(plan.dstAt, channels, vb, plan.dstStep)) return false;
  // The mask's pixels are one byte each, whatever their step.
  const int32_t dstRowLength =
      selective ? job.width * plan.dstStep : (job.width - 1) * plan.dstStep + 1;
  if (!ImagesAllowGroups(job, job.width * plan.srcStep, dstRowLength)) return false;
  if (!PlanColors<Sample>(p, plan, circles)) return false;
  plan.shuffleLoads = fns.shuffles && Shuffles(plan.srcStep, vb);
  plan.shuffleStores = selective && plan.shuffleLoads && plan.dstStep == plan.srcStep;
  plan.storeKeepsBytes = true;
  if (plan.shuffleLoads) PlanShuffles(plan);
  plan.streamStores = Streams(plan, job, stores);
  return true;
}

}  // namespace

int64_t SquaredDistanceBound(uint32_t limit, int32_t valueBytes) {
  const int64_t largest = LargestSum(valueBytes);
  auto within = [&](int64_t sum) {
    const int32_t d =
        valueBytes == 1 ? DistanceOfSum8(static_cast<int32_t>(sum)) : DistanceOfSum16(sum);
    return static_cast<uint32_t>(d) <= limit;
  };
  if (within(largest)) return largest;
  // The distance never falls as the sum grows: bisect between a sum that passes (0 always
  // does) and one that does not.
  int64_t pass = 0, fail = largest;
  while (fail - pass > 1) {
    const int64_t mid = pass + (fail - pass) / 2;
    (within(mid) ? pass : fail) = mid;
  }
  return pass;
}

CircleKind ClassifyCircle(float radius, uint64_t* bound) {
  // Every sum of two squares of int32 differences lies below 2^65, so its rounding is at
  // most 2^65; the test depends on the sum only through that rounding, and never passes a
  // larger sum after failing a smaller one.
  if (!RadiusReaches(radius, 0.0f)) return CircleKind::kNever;
  if (RadiusReaches(radius, 36893488147419103232.0f)) return CircleKind::kAlways;
  auto passes = [&](uint64_t sum) { return RadiusReaches(radius, static_cast<float>(sum)); };
  if (passes(~uint64_t{0})) return CircleKind::kBeyond64Bits;
  uint64_t pass = 0, fail = ~uint64_t{0};
  while (fail - pass > 1) {
    const uint64_t mid = pass + (fail - pass) / 2;
    (passes(mid) ? pass : fail) = mid;
  }
  *bound = pass;
  return CircleKind::kBounded;
}

uint64_t IntegerSquareRoot(uint64_t n) {
  constexpr uint64_t kLargest = 0xFFFFFFFFu;  // the root of any 64-bit n
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  if (r > kLargest) r = kLargest;
  while (r * r > n) --r;
  while (r < kLargest && (r + 1) * (r + 1) <= n) ++r;
  return r;
}

void CircleRows::ForRow(int32_t y, int32_t width) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t dy = int64_t{centerY[i]} - y;
    const uint64_t ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t dy2 = ady * ady;
    if (dy2 > bound[i]) {
      first[i] = 0;
      last[i] = -1;
      continue;
    }
    const int64_t h = static_cast<int64_t>(IntegerSquareRoot(bound[i] - dy2));
    const int64_t lo = int64_t{centerX[i]} - h, hi = int64_t{centerX[i]} + h;
    first[i] = static_cast<int32_t>(lo < 0 ? 0 : lo > width ? width : lo);
    last[i] = static_cast<int32_t>(hi < -1 ? -1 : hi >= width ? width - 1 : hi);
  }
}

bool PlanVectorRows(const VectorRowFns* fns, const FilterJob& job, VectorWork work,
                    int32_t valueBytes, VectorPlan& plan, CircleRows& circles, Stores stores) {
  // Only the x86 sets have forms here; elsewhere the reference path runs.
  if (fns == nullptr) return false;
  return valueBytes == 1 ? PlanOf<uint8_t>(*fns, job, work, plan, circles, stores)
                         : PlanOf<uint16_t>(*fns, job, work, plan, circles, stores);
}

int32_t VectorPixels(const VectorPlan& plan, const FilterJob& job) {
  const int64_t width = job.width;
  int64_t n = width / plan.lanes * plan.lanes;
  // The last group's blocks must end inside the row, on both sides.
  auto fits = [&](int64_t groups, bool shuffled, int32_t step) {
    if (!shuffled || groups == 0) return true;
    const int64_t start = (groups - 1) * plan.lanes * int64_t{step};
    return start + ShuffleSpan(step, plan.valueBytes) <= width * step;
  };
  int64_t groups = n / plan.lanes;
  while (groups > 0 && !(fits(groups, plan.shuffleLoads, plan.srcStep) &&
                         fits(groups, plan.shuffleStores, plan.dstStep))) {
    --groups;
  }
  return static_cast<int32_t>(groups * plan.lanes);
}

}  // namespace rawfx
