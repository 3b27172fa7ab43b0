// The fast range and histogram scans, and the scans on an engine's threads, against the plain
// reference scans, on random images of every layout the companion makes and a few it does
// not: the results must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "effects/lookup/channel_scan.h"
#include "effects/lookup/channel_scan_rows.h"
#include "effects/lookup/engine_scans.h"
#include "framework/filter_engine.h"
#include "support/test_image.h"
#include "support/vector_isa_test.h"

namespace {

using namespace rawfx;
using rawfx_test::ByteLayout;
using rawfx_test::Image;

// Checks scan results by running a plain reference scan and another scan on the same image and
// comparing the two. The first group of tests calls the scans directly, once for each instruction
// set the processor can run, and pins down which layouts the lanes accept. The second group goes
// through a FilterBase whose engine is a function table defined here. That engine takes its
// instructions from globals and leaves its observations in them, so a test must set gSplit and
// clear gSeen before it scans.
const ByteLayout kLayouts[] = {
    rawfx_test::kRGBA8,      rawfx_test::kBGR8,  rawfx_test::kARGB8,  rawfx_test::kGray8,
    rawfx_test::kAlphaGray8, {2, 2, 8, 0, 0, 0},  // grey with alpha after it
    {4, 4, 8, 1, 2, 3},                           // XRGB
    {5, 3, 8, 4, 1, 0},                           // a pixel size without lanes
    rawfx_test::kRGBA16,     rawfx_test::kBGR16, rawfx_test::kGray16, rawfx_test::kGrayAlpha16,
    {8, 4, 16, 6, 4, 2},   // ABGR16
    {6, 3, 16, 1, 3, 0},   // odd offsets: 16-bit reads across samples
    {10, 5, 16, 0, 2, 4},  // a pixel size without lanes
    {16, 4, 32, 0, 4, 8},  // 32-bit channels read as 16-bit values
};

// Random values, each channel confined to a random sub-range so that minima and maxima are
// not simply 0 and full scale, with long runs of equal values now and then.
void Fill(Image& image, std::mt19937& rng) {
  // Random bytes go everywhere first, including alpha, unused samples and row padding, so a scan
  // that strays into them is likely to report a wrong range.
  for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(rng());
  const auto& r = image.record();
  const uint32_t full = r.bitsPerChannel == 8 ? 255 : 65535;
  std::uniform_int_distribution<uint32_t> any(0, full);
  const uint8_t offsets[3] = {r.redIndex, r.greenIndex, r.blueIndex};
  // Each pass writes one channel over the whole image. In a grey layout the three offsets are
  // equal, so only the last pass survives. Where 16-bit channels overlap, as with offsets 1, 3 and
  // 0, blue also overwrites one byte of red, so red may leave its sub-range; that is harmless, as
  // the expected values come from the reference scan and not from a and b.
  for (int c = 0; c < 3; ++c) {
    uint32_t a = any(rng), b = any(rng);
    // The distribution requires its lower bound not to exceed its upper one.
    if (a > b) std::swap(a, b);
    std::uniform_int_distribution<uint32_t> value(a, b);
    uint32_t run = value(rng);
    for (int32_t y = 0; y < r.height; ++y) {
      for (int32_t x = 0; x < r.width; ++x) {
        if (rng() % 4 != 0) run = value(rng);
        // A sample is written only if it ends inside its pixel. At offset 7 of an 8-byte pixel a
        // 16-bit value would end at 9 and spill into the next pixel or past the image.
        if (offsets[c] + (r.bitsPerChannel == 8 ? 1 : 2) <= r.pixelBytes) {
          image.SetAt(x, y, offsets[c], run);
        }
      }
    }
  }
}

// Entries from count on are not looked at. Callers pass channels.count where only the layout's own
// channels matter, and 3 where the unused entries must agree as well.
bool SameRanges(const ChannelRange (&a)[3], const ChannelRange (&b)[3], int count) {
  for (int c = 0; c < count; ++c) {
    if (a[c].low != b[c].low || a[c].high != b[c].high) return false;
  }
  return true;
}

// AVX2 has its own kernels; the other sets run the portable lanes (pinned by kReference).
class RangeKernelsDifferential : public rawfx_test::OnEveryVectorIsa<rawfx::kRangeGroupsDispatch> {
};
RAWFX_TEST_ON_EVERY_VECTOR_ISA(RangeKernelsDifferential);

TEST(ChannelScanDifferential, FastScansEqualTheReferenceScans) {
  std::mt19937 rng(20240611);
  int fastRanges = 0;
  for (const ByteLayout& layout : kLayouts) {
    for (int trial = 0; trial < 40; ++trial) {
      // Widths past a few vector steps, so that every kernel meets whole steps and a tail.
      const int32_t width = static_cast<int32_t>(rng() % 150);
      const int32_t height = static_cast<int32_t>(rng() % 9);
      const int32_t padding = static_cast<int32_t>(rng() % 3) * 2;
      Image image(width, height, layout,
                  width == 0 ? padding : width * layout.pixelBytes + padding);
      Fill(image, rng);
      const RawBitmapRecord& source = image.record();
      SCOPED_TRACE(testing::Message()
                   << "pixelBytes " << layout.pixelBytes << " bits " << layout.bitsPerChannel << " "
                   << width << "x" << height << " padding " << padding);
      const ScanChannels channels = ColourChannelsOf(source);
      ChannelRange reference[3], fast[3], chosen[3];
      if (layout.bitsPerChannel == 8) {
        ChannelRangesReference8(source, channels, reference);
        ChannelRangesFast8(source, channels, fast);
        ChannelRanges8(source, channels, chosen);
        fastRanges += FastRangeScanApplies8(source, channels);
      } else {
        ChannelRangesReference16(source, channels, reference);
        ChannelRangesFast16(source, channels, fast);
        ChannelRanges16(source, channels, chosen);
        fastRanges += FastRangeScanApplies16(source, channels);
      }
      EXPECT_TRUE(SameRanges(reference, fast, channels.count));
      EXPECT_TRUE(SameRanges(reference, chosen, channels.count));
      // The portable lanes, which the best kernels above may have stood in for.
      ChannelRange lanes[3];
      if (layout.bitsPerChannel == 8) {
        ChannelRangesFastOn8(VectorIsa::kReference, source, channels, lanes);
      } else {
        ChannelRangesFastOn16(VectorIsa::kReference, source, channels, lanes);
      }
      EXPECT_TRUE(SameRanges(reference, lanes, channels.count));

      Histograms expected, counted;
      ChannelHistogramsReference(source, channels, expected);
      ChannelHistogramsFast(source, channels, counted);
      for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
          ASSERT_EQ(expected[c][v], counted[c][v]) << "channel " << c << " bin " << v;
        }
      }
    }
  }
  EXPECT_GT(fastRanges, 300) << "the lane scans must have served most layouts";
}

// One lowest and one highest value planted at every position of an otherwise flat image: a
// kernel that drops a lane, a vector or the tail, or folds a lane onto the wrong channel,
// misses one of them: the set's kernels and the portable lanes.
TEST_P(RangeKernelsDifferential, EveryPositionReachesItsChannelsRange) {
  const ByteLayout kLaned[] = {rawfx_test::kRGBA8,  rawfx_test::kBGR8,    rawfx_test::kGray8,
                               {2, 2, 8, 0, 0, 0},  rawfx_test::kRGBA16,  rawfx_test::kBGR16,
                               rawfx_test::kGray16, {12, 6, 16, 0, 2, 4}, {6, 6, 8, 3, 4, 5}};
  constexpr int32_t kWidth = 97;
  for (const ByteLayout& layout : kLaned) {
    const uint32_t full = layout.bitsPerChannel == 8 ? 255 : 65535;
    Image image(kWidth, 2, layout);
    const RawBitmapRecord& source = image.record();
    const ScanChannels channels = ColourChannelsOf(source);
    for (int32_t c = 0; c < channels.count; ++c) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t y = 0; y < 2; ++y) {
          for (int32_t at = 0; at < kWidth; ++at) {
            for (int32_t k = 0; k < channels.count; ++k) {
              image.SetAt(at, y, channels.offset[k], full / 2);
            }
          }
        }
        image.SetAt(x, 1, channels.offset[c], full / 2 - 1 - x);
        image.SetAt(kWidth - 1 - x, 0, channels.offset[c], full / 2 + 1 + x);
        ChannelRange reference[3];
        if (layout.bitsPerChannel == 8) {
          ChannelRangesReference8(source, channels, reference);
        } else {
          ChannelRangesReference16(source, channels, reference);
        }
        for (VectorIsa isa : {GetParam(), VectorIsa::kReference}) {
          ChannelRange on[3];
          if (layout.bitsPerChannel == 8) {
            ChannelRangesFastOn8(isa, source, channels, on);
          } else {
            ChannelRangesFastOn16(isa, source, channels, on);
          }
          ASSERT_TRUE(SameRanges(reference, on, channels.count))
              << VectorIsaName(isa) << " pixelBytes " << layout.pixelBytes << " bits "
              << layout.bitsPerChannel << " channel " << c << " x " << x;
        }
      }
    }
  }
}

// The refusals have three causes: pixel sizes of 5 and 10 bytes, 16-bit channels at odd offsets,
// and channels that leave the pixel. Offset 4 lies outside a 4-byte pixel, and a 16-bit value at
// offset 7 ends at byte 9 of 8. A single pixel is enough, so the answer must not depend on the
// image being wide.
TEST(ChannelScanDifferential, FastRangesNeedChannelsInsideAPixelOfALaneSize) {
  struct Case {
    ByteLayout layout;
    bool applies;
  };
  const Case kCases[] = {
      {rawfx_test::kRGBA8, true},    {rawfx_test::kBGR8, true},        {rawfx_test::kGray8, true},
      {{5, 3, 8, 4, 1, 0}, false},   {{4, 4, 8, 0, 1, 4}, false},      {rawfx_test::kRGBA16, true},
      {rawfx_test::kBGR16, true},    {{6, 3, 16, 1, 3, 0}, false},     {{8, 4, 16, 0, 2, 7}, false},
      {{10, 5, 16, 0, 2, 4}, false}, {rawfx_test::kGrayAlpha16, true},
  };
  for (const auto& c : kCases) {
    Image image(1, 1, c.layout);
    const ScanChannels channels = ColourChannelsOf(image.record());
    const bool applies = c.layout.bitsPerChannel == 8
                             ? FastRangeScanApplies8(image.record(), channels)
                             : FastRangeScanApplies16(image.record(), channels);
    EXPECT_EQ(applies, c.applies) << "pixelBytes " << c.layout.pixelBytes << " offsets "
                                  << int(c.layout.red) << int(c.layout.green) << int(c.layout.blue);
  }
}

}  // namespace

// ---- The scans on an engine's threads ------------------------------------------------------
//
// Stand-in engines whose RunRows splits the rows in odd ways, or fails to run them all. The
// scans through any of them must equal the reference scans, leave the status word as it was
// and write no pixel.

namespace engines {

enum class Split {
  kWhole,        // one range of every row
  kRowByRow,     // a range per row, last row first
  kRandom,       // random cuts (empty ranges too) in random order
  kFourThreads,  // random cuts taken by four threads at once
  kRefuses,      // writes status 6 and runs nothing
  kCancels,      // cancels after the first range; later ranges are finished unrun
  kTwice,        // runs every row twice
};

// The two flags start true and are only ever lowered, so one bad call stays visible after later
// good ones. They also stay true if RunRows is never called, which is why calls has to be checked
// with them.
struct Seen {
  int calls = 0;
  bool headerRight = true;
  bool everyRangeFinished = true;
};

// RunRows is reached through a plain function pointer, so the test passes the split and gets its
// findings through globals. Workers don't touch them; only the thread that calls RunRows does, so
// they need no lock.
Split gSplit = Split::kWhole;
Seen gSeen;
// Kept apart from the test's own generator, so that the cuts drawn here don't change which images
// are made.
std::mt19937 gRng(7);

// A scan only reads, so source and destination must both describe the same bitmap, with no mask,
// no rows done and no cancellation yet.
bool HeaderDescribes(const FilterJob& job, const RawBitmapRecord& r) {
  return job.width == r.width && job.height == r.height && job.rowsDone == 0 &&
         job.srcPixels == r.pixels && job.dstPixels == r.pixels && job.cancelled == 0 &&
         job.srcRowBytes == r.rowBytes && job.dstRowBytes == r.rowBytes &&
         job.srcPixelBytes == r.pixelBytes && job.dstPixelBytes == r.pixelBytes &&
         job.maskReader == nullptr && job.srcBitmap != nullptr && job.srcBitmap == job.dstBitmap;
}

// Cuts the rows into one to six ranges that together cover each row once. Zero and the height are
// present from the start and up to five more cuts join them. With height 10 and two extra cuts at
// 4, the sorted list 0, 4, 4, 10 gives rows 0 to 3, an empty range, and rows 4 to 9. Shuffling
// changes the order but not the coverage.
std::vector<RowRange> Cut(FilterJob* job, bool shuffle) {
  std::vector<int32_t> cuts{0, job->height};
  const int n = static_cast<int>(gRng() % 6);
  for (int i = 0; i < n; ++i) cuts.push_back(static_cast<int32_t>(gRng() % (job->height + 1)));
  std::sort(cuts.begin(), cuts.end());  // repeated cuts make empty ranges
  std::vector<RowRange> ranges;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) ranges.push_back({cuts[i], cuts[i + 1], 0, job});
  if (shuffle) std::shuffle(ranges.begin(), ranges.end(), gRng);
  return ranges;
}

// Ranges are taken by reference because the worker marks the element itself as finished, and
// RunRows reads that mark afterwards.
void Run(std::vector<RowRange>& ranges, RowWorker worker) {
  for (RowRange& range : ranges) worker(&range);
}

// Notes the call, checks the job header before any worker can change it, then runs the chosen
// split and checks that the ranges were finished. A refusal returns before that last check, as it
// has no ranges.
void RunRows(FilterBase* base, FilterJob* job, RowWorker worker, int32_t runMode) {
  ++gSeen.calls;
  gSeen.headerRight = gSeen.headerRight && runMode == engine::kRunModeRows &&
                      HeaderDescribes(*job, *job->srcBitmap);
  std::vector<RowRange> ranges;
  switch (gSplit) {
    case Split::kWhole:
      ranges.push_back({0, job->height, 0, job});
      Run(ranges, worker);
      break;
    case Split::kRowByRow:
      for (int32_t y = job->height - 1; y >= 0; --y) ranges.push_back({y, y + 1, 0, job});
      Run(ranges, worker);
      break;
    case Split::kRandom:
      ranges = Cut(job, true);
      Run(ranges, worker);
      break;
    case Split::kFourThreads: {
      for (int32_t y = 0; y < job->height; ++y) ranges.push_back({y, y + 1, 0, job});
      // The counter gives each index to one thread, so no range runs twice. The list must be
      // complete before the threads start, because workers get pointers into it.
      std::atomic<size_t> next{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
          for (size_t i; (i = next.fetch_add(1)) < ranges.size();) worker(&ranges[i]);
        });
      }
      // The threads use ranges and next by reference, so they must end before either goes out of
      // scope and before the finished marks are read.
      for (std::thread& t : threads) t.join();
      break;
    }
    case Split::kRefuses:
      base->status = StatusUnsupportedDepth;
      return;
    // Leaves a job in which each range is marked finished though rows may never have been scanned,
    // so those marks alone can't prove a complete result. If Cut returns a single range, all rows
    // have run and the job is still cancelled.
    case Split::kCancels:
      ranges = Cut(job, false);
      for (RowRange& range : ranges) {
        if (job->cancelled != 0) {
          range.finished = 1;
          continue;
        }
        worker(&range);
        job->cancelled = 1;
      }
      break;
    // Doubling rows leaves minima and maxima as they are, but a histogram that simply adds up
    // would count 20 for a bin that holds 10.
    case Split::kTwice:
      ranges.push_back({0, job->height, 0, job});
      ranges.push_back({0, job->height, 0, job});
      Run(ranges, worker);
      break;
  }
  for (const RowRange& range : ranges) {
    gSeen.everyRangeFinished = gSeen.everyRangeFinished && range.finished == 1;
  }
}

// Only the first slot is filled, so a scan that called any other would jump through a null
// pointer.
const FilterEngine kEngine = {&RunRows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const FilterEngine kNoRunRows = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace engines

// Each image is scanned twice on one FilterBase, first for histograms and then for ranges. The
// results must match the reference even when the engine refuses, cancels or repeats work, so the
// scans have to notice an incomplete or doubled job and still deliver the right answer.
TEST(EngineScanDifferential, ScansThroughAnyRowSplitEqualTheReferenceScans) {
  struct SplitCase {
    engines::Split split;
    const FilterEngine* engine;
    const char* name;
  };
  const SplitCase kSplits[] = {
      {engines::Split::kWhole, &engines::kEngine, "whole"},
      {engines::Split::kRowByRow, &engines::kEngine, "row by row, last first"},
      {engines::Split::kRandom, &engines::kEngine, "random cuts in random order"},
      {engines::Split::kFourThreads, &engines::kEngine, "a range per row on four threads"},
      {engines::Split::kRefuses, &engines::kEngine, "refuses the job"},
      {engines::Split::kCancels, &engines::kEngine, "cancels after one range"},
      {engines::Split::kTwice, &engines::kEngine, "runs every row twice"},
      {engines::Split::kWhole, &engines::kNoRunRows, "no RunRows slot"},
  };
  std::mt19937 rng(20241225);
  for (const SplitCase& split : kSplits) {
    engines::gSplit = split.split;
    for (const ByteLayout& layout : kLayouts) {
      for (int trial = 0; trial < 12; ++trial) {
        // Some images taller than the job has partials, so that workers share them.
        static_assert(kScanPartials < 40);
        const int32_t width = static_cast<int32_t>(rng() % 90);
        // Every third trial has 40 to 69 rows, more than kScanPartials; the others have 0 to 11,
        // so empty images occur as well.
        const int32_t height = static_cast<int32_t>(trial % 3 == 0 ? 40 + rng() % 30 : rng() % 12);
        const int32_t padding = static_cast<int32_t>(rng() % 3) * 2;
        Image image(width, height, layout,
                    width == 0 ? padding : width * layout.pixelBytes + padding);
        Fill(image, rng);
        const std::vector<uint8_t> before = image.bytes;
        const RawBitmapRecord& source = image.record();
        SCOPED_TRACE(testing::Message()
                     << split.name << ": pixelBytes " << layout.pixelBytes << " bits "
                     << layout.bitsPerChannel << " " << width << "x" << height);
        FilterBase base{};
        base.engine = split.engine;
        // A value other than zero reveals a scan that clears the status as well as one that leaves
        // the engine's refusal in it.
        base.status = 123;
        engines::gSeen = {};
        const ScanChannels channels = ColourChannelsOf(source);

        Histograms expected, counted;
        ChannelHistogramsReference(source, channels, expected);
        ScanHistograms(&base, source, channels, counted);
        for (int c = 0; c < 3; ++c) {
          for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(expected[c][v], counted[c][v]) << "channel " << c << " bin " << v;
          }
        }
        ChannelRange reference[3], scanned[3];
        if (layout.bitsPerChannel == 8) {
          ChannelRangesReference8(source, channels, reference);
          ScanRanges8(&base, source, channels, scanned);
        } else {
          ChannelRangesReference16(source, channels, reference);
          ScanRanges16(&base, source, channels, scanned);
        }
        // All three entries are compared here, so channels the layout lacks must be filled as the
        // reference fills them.
        EXPECT_TRUE(SameRanges(reference, scanned, 3));

        // Two calls are expected, one for each scan, even if the first was refused. Without a
        // RunRows slot, with an empty image or with 32-bit channels the engine must not be called
        // at all.
        const bool onEngine = split.engine->RunRows != nullptr && width > 0 && height > 0 &&
                              layout.bitsPerChannel <= 16;
        EXPECT_EQ(engines::gSeen.calls, onEngine ? 2 : 0);
        EXPECT_TRUE(engines::gSeen.headerRight);
        EXPECT_TRUE(engines::gSeen.everyRangeFinished);
        EXPECT_EQ(base.status, 123) << "a scan writes no status";
        EXPECT_TRUE(image.bytes == before) << "a scan writes no pixel";
      }
    }
  }
}
