// The table builders on hand-made records: the curve examples that pin each builder's
// arithmetic, the clamps they write back, and the entries that would otherwise convert NaN or
// an infinity to an integer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/lookup/equalize_tables.h"
#include "effects/lookup/exposure_table.h"
#include "effects/lookup/gain_table.h"
#include "effects/lookup/stretch_tables.h"
#include "effects/lookup/table_cleanup.h"
#include "effects/lookup/table_entry.h"
#include "support/test_image.h"

namespace {

using namespace rawfx;
using rawfx_test::Image;

// A quiet NaN fails every comparison, including equality with itself, so a clamp written as a
// plain less-than or greater-than test can let it through. The cases below feed it in wherever a
// float setting is accepted.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Entries of a builder's table, whatever its width.
struct Table {
  // Samples are widened to 32 bits so that byte and 16-bit tables can be compared by the same
  // code, and so that gtest prints byte entries as numbers and not as characters.
  std::vector<uint32_t> entries;
  uint32_t operator[](size_t i) const { return entries[i]; }
};

// Copies the table out, so the result stays valid after the builder's memory is freed or a local
// array goes out of scope. The flag must match the table's real width: passing true for a byte
// table would read far past its end.
Table Entries(const void* table, bool wide) {
  Table t;
  if (wide) {
    const auto* e = static_cast<const uint16_t*>(table);
    t.entries.assign(e, e + kWideTableEntries);
  } else {
    const auto* e = static_cast<const uint8_t*>(table);
    t.entries.assign(e, e + kByteTableBytes);
  }
  return t;
}

// --- The guarded conversion -------------------------------------------------------------

TEST(TableEntry, TruncatesInsideTheRangeAndLimitsEverythingElse) {
  struct Case {
    double value;
    // Expected results for the limits 255 and 65535. entry8 also serves the float call, so each
    // value must give the same byte after rounding to single precision; 254.999 still truncates to
    // 254 there.
    uint32_t entry8, entry16;
  };
  // The cases separate truncation from limiting: 65534.9 truncates to 65534 at 16 bits but is
  // limited to 255 at 8 bits. Converting NaN, an infinity, or a value whose whole part does not
  // fit the integer type is undefined in C++, so these must be caught before the cast.
  const Case kCases[] = {
      {0.0, 0, 0},       {0.99, 0, 0},      {1.0, 1, 1},           {254.999, 254, 254},
      {255.0, 255, 255}, {255.5, 255, 255}, {65534.9, 255, 65534}, {1e30, 255, 65535},
      {-0.5, 0, 0},      {-1e30, 0, 0},     {kInf, 255, 65535},    {-kInf, 0, 0},
      {kNaN, 0, 0},      {-kNaN, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TableEntry<uint8_t>(c.value, 255), c.entry8);
    EXPECT_EQ(TableEntry<uint16_t>(c.value, 65535), c.entry16);
    EXPECT_EQ(TableEntry<uint8_t>(static_cast<float>(c.value), 255), c.entry8);
  }
}

// --- Contrast stretch --------------------------------------------------------------------

TEST(StretchTable, EntriesFollowTheRangeAtBothDepths) {
  struct Case {
    ChannelRange input;
    bool wide;
    // Only chosen entries are listed; RunsEqualTheRuleEntryByEntry compares whole tables.
    std::vector<std::pair<int, uint32_t>> entries;  // (v, entry)
  };
  // For 10..20 at 8 bits the slope is 255 / 10 = 25.5, so entry 11 is 25.5 truncated to 25 and
  // entry 13 is 76.5 truncated to 76. For 1000..3000 at 16 bits the slope is 65535 / 2000 =
  // 32.7675, so entry 1500 is 500 x 32.7675 = 16383.75, truncated to 16383.
  const Case kCases[] = {
      // 10..20: clipped below and above, the entries between truncated.
      {{10, 20},
       false,
       {{0, 0},
        {10, 0},
        {11, 25},
        {12, 51},
        {13, 76},
        {14, 102},
        {15, 127},
        {16, 153},
        {17, 178},
        {18, 204},
        {19, 229},
        {20, 255},
        {255, 255}}},
      {{10, 20}, true, {{10, 0}, {11, 6553}, {15, 32767}, {19, 58981}, {20, 65535}}},
      {{1000, 3000}, true, {{1001, 32}, {1500, 16383}, {2999, 65502}, {3000, 65535}}},
      // A constant channel: 0 below it, full scale from it up.
      {{100, 100}, false, {{99, 0}, {100, 255}, {255, 255}}},
      {{100, 100}, true, {{99, 0}, {100, 65535}, {65535, 65535}}},
      // The start values of an image without pixels: every entry is full scale.
      {{255, 0}, false, {{0, 255}, {128, 255}, {255, 255}}},
      {{65535, 0}, true, {{0, 65535}, {65535, 65535}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.input.low << ".." << c.input.high << " wide " << c.wide);
    // A buffer sized for the wide table serves both depths; the byte builder fills only its
    // beginning, reached through the cast.
    std::vector<uint16_t> table(kWideTableEntries);
    if (c.wide) {
      StretchTable16(c.input, {0, 65535}, table.data());
    } else {
      StretchTable8(c.input, {0, 255}, reinterpret_cast<uint8_t*>(table.data()));
    }
    const Table t = Entries(table.data(), c.wide);
    for (auto [v, entry] : c.entries) EXPECT_EQ(t[v], entry) << "entry " << v;
  }
}

// The tables are filled in runs; every entry must be the one the rule gives entry by entry:
// from input.high up output.high, else up to input.low output.low, else the line, truncated.
TEST(StretchTable, RunsEqualTheRuleEntryByEntry) {
  // Besides ordinary ranges the list has constant ones, reversed ones, and ones partly or wholly
  // outside the table. With -5..100 at 8 bits the line is already above zero at entry 0: 5 x 255 /
  // 105 = 12.14, giving 12. With -9..-3 every entry is at or above the high end, and with
  // 70000..80000 every entry is below the low end.
  const ChannelRange kInputs[] = {{10, 20}, {0, 65535},     {0, 255}, {300, 40000}, {7, 7},
                                  {255, 0}, {65535, 0},     {50, 10}, {-5, 100},    {10, 70000},
                                  {-9, -3}, {70000, 80000}, {0, 1},   {254, 255},   {65534, 65535}};
  for (bool wide : {false, true}) {
    const int32_t full = wide ? 65535 : 255;
    for (const ChannelRange input : kInputs) {
      SCOPED_TRACE(testing::Message() << input.low << ".." << input.high << " wide " << wide);
      const ChannelRange output{0, full};
      std::vector<uint16_t> table(kWideTableEntries);
      if (wide) {
        StretchTable16(input, output, table.data());
      } else {
        StretchTable8(input, output, reinterpret_cast<uint8_t*>(table.data()));
      }
      const Table t = Entries(table.data(), wide);
      // A constant channel would make the slope's divisor zero. Its slope and offset go unused,
      // because each v is then either at or above high, or below low.
      const bool flat = input.high == input.low;
      // The differences are taken in 64 bits, so subtracting a negative low end cannot overflow,
      // and the division is done in double precision.
      const double slope = flat ? 0.0
                                : static_cast<double>(int64_t{output.high} - output.low) /
                                      static_cast<double>(int64_t{input.high} - input.low);
      const double offset = flat ? 0.0 : output.low - static_cast<double>(input.low) * slope;
      // Holds the first mismatching entry, or -1 while there is none. The loop stops at the first
      // one, so a broken table gives one message per range and not up to 65536.
      int32_t firstWrong = -1;
      for (int32_t v = 0; v <= full && firstWrong < 0; ++v) {
        uint32_t expected;
        // The high end must be tested first. For 7..7, entry 7 meets both conditions and must get
        // output.high; for the reversed 50..10, so do entries 10 to 50.
        if (v >= input.high) {
          expected = static_cast<uint32_t>(output.high);
        } else if (v <= input.low) {
          expected = static_cast<uint32_t>(output.low);
        } else {
          const double value = static_cast<double>(v) * slope + offset;
          // The negated comparison sends NaN to 0 along with zero and negative values, and the
          // upper limit is applied before the cast, so the cast only sees values that fit.
          expected = !(value > 0.0) ? 0 : value >= full ? full : static_cast<uint32_t>(value);
        }
        if (t[v] != expected) firstWrong = v;
      }
      EXPECT_EQ(firstWrong, -1) << "first wrong entry";
    }
  }
}

// With equal input and output ranges the slope is exactly 1 and the offset 0, so truncation must
// not lose a step anywhere. The 16-bit loop uses ASSERT to stop at the first wrong entry.
TEST(StretchTable, FullRangeIsTheIdentity) {
  uint8_t table8[256];
  StretchTable8({0, 255}, {0, 255}, table8);
  std::vector<uint16_t> table16(kWideTableEntries);
  StretchTable16({0, 65535}, {0, 65535}, table16.data());
  for (int v = 0; v < 256; ++v) EXPECT_EQ(table8[v], v);
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(table16[v], v);
}

TEST(BuildStretchTables, EachChannelGetsItsOwnRange) {
  // Red spans 0..200, green 10..20, blue 50..255: three different tables (a colour cast is
  // changed). Alpha, at 3, holds values that would widen every range if it were read.
  Image image(3, 2, rawfx_test::kRGBA8);
  const uint32_t red[] = {0, 100, 200, 150, 50, 7};
  const uint32_t green[] = {10, 20, 15, 12, 18, 11};
  const uint32_t blue[] = {50, 255, 60, 70, 80, 90};
  // Index i runs row by row over the 3 x 2 image: i = 4 is column 1, row 1. The extremes lie at
  // different positions in each channel, so a scan that skips pixels or mixes channels gives a
  // wrong range.
  for (int i = 0; i < 6; ++i) {
    image.SetAt(i % 3, i / 3, 0, red[i]);
    image.SetAt(i % 3, i / 3, 1, green[i]);
    image.SetAt(i % 3, i / 3, 2, blue[i]);
    image.SetAt(i % 3, i / 3, 3, i % 2 == 0 ? 0 : 255);
  }
  // The job starts zeroed, and the builder supplies the tables itself. They have to be released
  // with FreeChannelTables once the comparisons are done.
  LookupTablesJob job{};
  ASSERT_TRUE(BuildStretchTables(image.record(), job));
  EXPECT_EQ(job.wideTables, 0);
  uint8_t expected[3][256];
  StretchTable8({0, 200}, {0, 255}, expected[0]);
  StretchTable8({10, 20}, {0, 255}, expected[1]);
  StretchTable8({50, 255}, {0, 255}, expected[2]);
  void* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(0, std::memcmp(tables[c], expected[c], 256));
  }
  // The channels must not share storage here, unlike in the exposure and gain builders, where one
  // table serves all three.
  EXPECT_NE(job.redTable, job.greenTable);
  FreeChannelTables(nullptr, &job.header);
}

TEST(BuildStretchTables, GreyAndSixteenBitSources) {
  struct Case {
    const char* name;
    rawfx_test::ByteLayout layout;
    uint32_t low, high;
  };
  const Case kCases[] = {
      {"grey 8", rawfx_test::kGray8, 30, 90},
      {"grey with alpha 8", rawfx_test::kAlphaGray8, 30, 90},
      {"grey 16", rawfx_test::kGray16, 3000, 60000},
      {"grey with alpha 16", rawfx_test::kGrayAlpha16, 3000, 60000},
      {"RGBA 16", rawfx_test::kRGBA16, 300, 40000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Image image(2, 2, c.layout);
    // The expected width follows from the layout alone: anything other than 8 bits per channel
    // must produce 16-bit tables and set wideTables.
    const bool wide = c.layout.bitsPerChannel != 8;
    image.SetGrey(0, 0, c.low);
    // The midpoint, 60 for 30..90, lies inside the range and must not move either end.
    image.SetGrey(1, 0, (c.low + c.high) / 2);
    image.SetGrey(0, 1, c.high);
    image.SetGrey(1, 1, c.high);
    LookupTablesJob job{};
    ASSERT_TRUE(BuildStretchTables(image.record(), job));
    EXPECT_EQ(job.wideTables, wide ? 1 : 0);
    std::vector<uint16_t> expected(kWideTableEntries);
    if (wide) {
      StretchTable16({int32_t(c.low), int32_t(c.high)}, {0, 65535}, expected.data());
    } else {
      StretchTable8({int32_t(c.low), int32_t(c.high)}, {0, 255},
                    reinterpret_cast<uint8_t*>(expected.data()));
    }
    const size_t bytes = wide ? kWideTableBytes : kByteTableBytes;
    // Grey layouts have one colour channel, so only redTable is compared. For RGBA all three
    // tables are compared with the same expected one, since each pixel is grey.
    const int colourTables = c.layout.channelCount >= 3 ? 3 : 1;
    void* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
    for (int t = 0; t < colourTables; ++t) {
      EXPECT_EQ(0, std::memcmp(tables[t], expected.data(), bytes)) << "table " << t;
    }
    FreeChannelTables(nullptr, &job.header);
  }
}

// A record whose sizes claim pixels that have no storage (a failed construction): the scans
// must not read through the null address.
void ScanWithoutStorage(const rawfx_test::ByteLayout& layout) {
  Image image(4, 4, layout);
  // The width and height stay at 4 x 4 while the address becomes null, so a scan guarded only by
  // the sizes would still try to read.
  image.record().pixels = nullptr;
  LookupTablesJob job{};
  ASSERT_TRUE(BuildStretchTables(image.record(), job));
  const Table t = Entries(job.redTable, layout.bitsPerChannel != 8);
  // The last index is also the full-scale value: 255 for 256 entries, 65535 for 65536. Entry 0 is
  // enough to tell this from a normal stretch, which would start at 0.
  EXPECT_EQ(t[0], t.entries.size() - 1) << "as for an image without pixels";
  FreeChannelTables(nullptr, &job.header);
  // Left uninitialised, because the builder is expected to write the entries itself. These arrays
  // belong to the caller, so no free call follows, unlike for the stretch tables above.
  uint8_t tables[3][256];
  ByteTablesJob bytes{};
  bytes.redTable = tables[0];
  bytes.greenTable = tables[1];
  bytes.blueTable = tables[2];
  BuildEqualizeTables(image.record(), bytes);
  // With any pixel counted, the last entry would be at or near 255. Zero shows that nothing was
  // counted.
  EXPECT_EQ(tables[0][255], 0);
}

TEST(BuildStretchTables, AnImageWithoutPixelsGivesFullScaleEverywhere) {
  for (const auto& layout : {rawfx_test::kRGBA8, rawfx_test::kRGBA16}) {
    // Zero width with a non-zero height: the pixel count is zero although one of the sizes is not.
    Image image(0, 3, layout);
    ScanWithoutStorage(layout);
    LookupTablesJob job{};
    ASSERT_TRUE(BuildStretchTables(image.record(), job));
    const bool wide = layout.bitsPerChannel == 16;
    for (void* table : {job.redTable, job.greenTable, job.blueTable}) {
      const Table t = Entries(table, wide);
      // No pixel lowers the start value of low or raises that of high, so high stays 0 and every
      // entry is at or above it.
      for (uint32_t e : t.entries) ASSERT_EQ(e, wide ? 65535u : 255u);
    }
    FreeChannelTables(nullptr, &job.header);
  }
}

// --- Equalisation ------------------------------------------------------------------------

// Fills a grey image's pixels with the given values, row by row.
Image GreyImage(int32_t width, int32_t height, const std::vector<uint32_t>& values,
                const rawfx_test::ByteLayout& layout = rawfx_test::kGray8) {
  Image image(width, height, layout);
  for (size_t i = 0; i < values.size(); ++i) {
    // The column is i % width and the row i / width. With width 0 the list of values has to be
    // empty, so that the loop body, and with it the division by zero, is not reached. The list
    // must not hold more values than the image has pixels.
    image.SetGrey(int32_t(i % width), int32_t(i / width), values[i]);
  }
  return image;
}

// Returns the red table only, which is the one that grey images fill. The arrays are local, and
// Entries copies the first of them before they go away.
Table EqualizeRed(const Image& image) {
  uint8_t tables[3][256] = {};
  ByteTablesJob job{};
  job.redTable = tables[0];
  job.greenTable = tables[1];
  job.blueTable = tables[2];
  BuildEqualizeTables(image.record(), job);
  return Entries(tables[0], false);
}

// Checks that entries [first, last] all equal value.
void ExpectRun(const Table& t, int first, int last, uint32_t value) {
  // ASSERT_EQ leaves only this helper at the first mismatch; the calling test carries on with its
  // next check.
  for (int i = first; i <= last; ++i) ASSERT_EQ(t[i], value) << "entry " << i;
}

TEST(EqualizeTable, EntriesAreTheRunningShareInSinglePrecision) {
  {
    SCOPED_TRACE("four pixels 0, 85, 170, 255");
    // Each pixel adds 255 / 4 = 63.75, so the running share is 63.75, 127.5, 191.25 and 255,
    // truncated to 63, 127, 191 and 255. Entries between two occupied values repeat the lower
    // one's share.
    const Table t = EqualizeRed(GreyImage(4, 1, {0, 85, 170, 255}));
    ExpectRun(t, 0, 84, 63);
    ExpectRun(t, 85, 169, 127);
    ExpectRun(t, 170, 254, 191);
    EXPECT_EQ(t[255], 255u);
  }
  {
    SCOPED_TRACE("half at 0, half at 255");
    const Table t = EqualizeRed(GreyImage(2, 2, {0, 255, 255, 0}));
    ExpectRun(t, 0, 254, 127);
    EXPECT_EQ(t[255], 255u);
  }
  {
    SCOPED_TRACE("seven pixels at 100: 255/7 rounds down");
    // The single-precision quotient 255 / 7 lies slightly below the true value, so seven times it
    // falls just short of 255 and truncates to 254. Computing in double or rounding to nearest
    // could change this entry.
    const Table t = EqualizeRed(GreyImage(7, 1, std::vector<uint32_t>(7, 100)));
    ExpectRun(t, 0, 99, 0);
    ExpectRun(t, 100, 255, 254);
  }
  {
    SCOPED_TRACE("640 x 480 pixels at 100");
    // The counterpart to seven pixels: with 307200 pixels the count times the scale still reaches
    // 255 after truncation.
    const Table t = EqualizeRed(GreyImage(640, 480, std::vector<uint32_t>(640 * 480, 100)));
    ExpectRun(t, 0, 99, 0);
    ExpectRun(t, 100, 255, 255);
  }
  {
    SCOPED_TRACE("no pixels: 0 x infinity is NaN, and NaN gives 0");
    const Table t = EqualizeRed(GreyImage(0, 5, {}));
    ExpectRun(t, 0, 255, 0);
  }
}

TEST(BuildEqualizeTables, ColourChannelsCountSeparatelyAndGreyFillsOnlyRed) {
  Image image(2, 1, rawfx_test::kBGR8);  // blue at byte 0, red at byte 2
  image.SetAt(0, 0, 2, 10);
  image.SetAt(1, 0, 2, 200);  // red: 10, 200
  image.SetAt(0, 0, 1, 50);
  image.SetAt(1, 0, 1, 50);  // green: 50, 50
  image.SetAt(0, 0, 0, 255);
  image.SetAt(1, 0, 0, 0);  // blue: 255, 0
  uint8_t tables[3][256];
  // The fill pattern makes an entry that was not written visible: 0xAB is 171, which none of the
  // expected entries equals.
  std::memset(tables, 0xAB, sizeof tables);
  ByteTablesJob job{};
  job.redTable = tables[0];
  job.greenTable = tables[1];
  job.blueTable = tables[2];
  BuildEqualizeTables(image.record(), job);
  // Red has one of two pixels at 10, so entry 9 is 0, entry 10 is 127.5 truncated to 127, and
  // entry 200 is 255. Green has both pixels at 50 and jumps from 0 to 255 there.
  EXPECT_EQ(tables[0][9], 0);
  EXPECT_EQ(tables[0][10], 127);
  EXPECT_EQ(tables[0][200], 255);
  EXPECT_EQ(tables[1][49], 0);
  EXPECT_EQ(tables[1][50], 255);
  EXPECT_EQ(tables[2][0], 127);
  EXPECT_EQ(tables[2][255], 255);

  // Grey with alpha: only redTable is written, from the grey byte at redIndex (1).
  Image grey(2, 1, rawfx_test::kAlphaGray8);
  grey.SetAt(0, 0, 1, 0);
  grey.SetAt(1, 0, 1, 255);
  grey.SetAt(0, 0, 0, 77);  // alpha never counts
  // The earlier call overwrote all three tables, so the pattern has to be restored before the
  // check that green and blue stay untouched. The job still points at the same arrays.
  std::memset(tables, 0xAB, sizeof tables);
  BuildEqualizeTables(grey.record(), job);
  EXPECT_EQ(tables[0][0], 127);
  // Entry 77 must still show the share of the pixel at 0 alone: the alpha value 77 adds no step to
  // the table.
  EXPECT_EQ(tables[0][77], 127);
  EXPECT_EQ(tables[0][255], 255);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(tables[1][i], 0xAB);
    ASSERT_EQ(tables[2][i], 0xAB);
  }
}

TEST(BuildEqualizeTables, SixteenBitSamplesCountByTheirHighOrderByte) {
  // The engine applies a byte table to a 16-bit sample through v >> 8, so that is the byte
  // counted. The low bytes here are noise that would scatter the histogram.
  for (const auto& layout : {rawfx_test::kGray16, rawfx_test::kRGBA16}) {
    SCOPED_TRACE(layout.channelCount);
    // The high bytes are 0x00, 0x55, 0xAA and 0xFF, that is 0, 85, 170 and 255, so the table must
    // match the four-pixel 8-bit case. Counting low bytes would put the steps at 0x07, 0x3C, 0x9E
    // and 0xF1.
    const Image image = GreyImage(4, 1, {0x00F1, 0x553C, 0xAA07, 0xFF9E}, layout);
    const Table t = EqualizeRed(image);
    ExpectRun(t, 0x00, 0x54, 63);
    ExpectRun(t, 0x55, 0xA9, 127);
    ExpectRun(t, 0xAA, 0xFE, 191);
    EXPECT_EQ(t[0xFF], 255u);
  }
}

// --- Exposure ----------------------------------------------------------------------------

struct Built {
  Table table;
  // The setting as the builder left it in the caller's record, which shows whether a clamp was
  // written back.
  float exposureAfter;
};

Built BuildExposure(float exposure, bool wide) {
  // One pixel is enough, since this image is only there to select the table depth.
  Image image(1, 1, wide ? rawfx_test::kRGBA16 : rawfx_test::kRGBA8);
  ExposureData data{nullptr, exposure};
  LookupTablesJob job{};
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so cannot
  // be used in a function that returns one.
  EXPECT_TRUE(BuildExposureTable(data, image.record(), job));
  EXPECT_EQ(job.wideTables, wide ? 1 : 0);
  // All three channels point at one table, so it has to be released once, through FreeSharedTable.
  // FreeChannelTables is for jobs with a table per channel.
  EXPECT_EQ(job.redTable, job.greenTable);
  EXPECT_EQ(job.redTable, job.blueTable);
  // The entries must be copied before the next line frees the table.
  Built built{Entries(job.redTable, wide), data.Exposure};
  FreeSharedTable(nullptr, &job.header);
  return built;
}

TEST(ExposureTable, CurveExamples) {
  struct Case {
    float exposure;
    bool wide;
    std::vector<std::pair<int, uint32_t>> entries;
  };
  // The expected entries agree with full x (1 - e^(-Exposure x i / full)), truncated. For Exposure
  // 1 at 8 bits, entry 255 is 255 x 0.6321 = 161.19, giving 161, and entry 1 is about 0.998,
  // giving 0. For Exposure 2, entry 255 is 220.49, giving 220.
  const Case kCases[] = {
      {1.0f, false, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {255, 161}}},
      {1.0f, true, {{65535, 41426}}},
      {2.0f, false, {{64, 100}, {128, 161}, {192, 198}, {255, 220}}},
      {5.0f, false, {{255, 253}}},
      {5.0f, true, {{65535, 65093}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Exposure " << c.exposure << " wide " << c.wide);
    const Built b = BuildExposure(c.exposure, c.wide);
    for (auto [i, entry] : c.entries) EXPECT_EQ(b.table[i], entry) << "entry " << i;
  }
}

TEST(ExposureTable, ClampIsWrittenBackAndNaNActsAsZero) {
  struct Case {
    float exposure;
    float used;
  };
  // The accepted range is 0 to 5, and both ends are kept as they are. Infinities go to the nearer
  // end, while NaN has no nearer end and becomes 0.
  const Case kCases[] = {{0.0f, 0.0f},  {-3.0f, 0.0f}, {7.0f, 5.0f}, {kInf, 5.0f},
                         {-kInf, 0.0f}, {kNaN, 0.0f},  {2.5f, 2.5f}, {5.0f, 5.0f}};
  for (const auto& c : kCases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "Exposure " << c.exposure << " wide " << wide);
      const Built b = BuildExposure(c.exposure, wide);
      // This also proves that NaN was replaced in the record, since a remaining NaN would not
      // compare equal to anything.
      EXPECT_EQ(b.exposureAfter, c.used);
      // Building again from the clamped value must give the same whole table, so the builder has
      // to compute with the value it writes back and not with the one passed in.
      EXPECT_EQ(b.table.entries, BuildExposure(c.used, wide).table.entries);
      if (c.used == 0.0f) {
        for (uint32_t e : b.table.entries) ASSERT_EQ(e, 0u);
      }
    }
  }
}

// --- Gain and bias -----------------------------------------------------------------------

struct GainBuilt {
  Table table;
  // Both settings are read back after the build, because each is clamped separately.
  float gainAfter, biasAfter;
};

// Works like BuildExposure but with grey layouts, so the shared table is also checked for images
// with a single colour channel. The entries are copied before the table is freed.
GainBuilt BuildGain(float gain, float bias, bool wide) {
  Image image(1, 1, wide ? rawfx_test::kGray16 : rawfx_test::kGray8);
  GainData data{nullptr, gain, bias};
  LookupTablesJob job{};
  EXPECT_TRUE(BuildGainTable(data, image.record(), job));
  EXPECT_EQ(job.wideTables, wide ? 1 : 0);
  EXPECT_EQ(job.redTable, job.blueTable);
  GainBuilt built{Entries(job.redTable, wide), data.Gain, data.Bias};
  FreeSharedTable(nullptr, &job.header);
  return built;
}

TEST(GainTable, CurveExamples) {
  const int kInputs[] = {32, 64, 96, 128, 160, 192, 224};
  struct Case {
    float gain, bias;
    uint32_t expected[7];
  };
  // Each row leaves one setting at its neutral 0.5 to isolate the other. The second row agrees
  // with t / (2 x (1 - t) + 1) for t = i / 255: entry 128 has t = 0.50196, giving 0.25147 x 255 =
  // 64.1, truncated to 64.
  const Case kCases[] = {
      {0.25f, 0.5f, {12, 32, 64, 128, 192, 223, 242}},
      {0.5f, 0.25f, {11, 25, 42, 64, 91, 128, 180}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Gain " << c.gain << " Bias " << c.bias);
    const GainBuilt b = BuildGain(c.gain, c.bias, false);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(b.table[kInputs[k]], c.expected[k]) << kInputs[k];
  }
}

// Truncation makes this strict: a result even slightly below a whole number would lose one step,
// so every entry at both depths is checked.
TEST(GainTable, DefaultsAreTheIdentityAtBothDepths) {
  const GainBuilt narrow = BuildGain(0.5f, 0.5f, false);
  const GainBuilt wide = BuildGain(0.5f, 0.5f, true);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(narrow.table[i], i);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(wide.table[i], i);
}

TEST(GainTable, NotANumberAndInfiniteValuesBecomeNumbers) {
  {
    SCOPED_TRACE("Gain 1: 0/0 at both ends, 127 between");
    const GainBuilt b = BuildGain(1.0f, 0.5f, false);
    EXPECT_EQ(b.table[0], 0u);
    EXPECT_EQ(b.table[255], 0u);
    // The value between the ends is one half of full scale, 127.5, truncated to 127.
    ExpectRun(b.table, 1, 254, 127);
  }
  for (bool wide : {false, true}) {
    SCOPED_TRACE(testing::Message() << "Gain 0 or Bias 0 give 0 everywhere, wide " << wide);
    // Either setting at 0 alone has to blank the table, including entries where the arithmetic
    // would otherwise meet a division by zero.
    for (const GainBuilt& b : {BuildGain(0.0f, 0.5f, wide), BuildGain(0.5f, 0.0f, wide)}) {
      for (uint32_t e : b.table.entries) ASSERT_EQ(e, 0u);
    }
  }
  {
    SCOPED_TRACE("Bias 1: 0 at 0, full scale or one below elsewhere");
    const GainBuilt b = BuildGain(0.5f, 1.0f, false);
    EXPECT_EQ(b.table[0], 0u);
    // Rounding can leave the quotient just below 1, which truncates to 254, so the test accepts
    // both values and does not pin which entries fall short.
    for (int i = 1; i < 256; ++i) ASSERT_GE(b.table[i], 254u) << i;
  }
  {
    // The bias step divides by a denominator that rounds to 0: +infinity, full scale.
    SCOPED_TRACE("Gain 1e-6, Bias 1");
    const GainBuilt b16 = BuildGain(1e-6f, 1.0f, true);
    EXPECT_EQ(b16.table[0], 0u);  // 0/0
    EXPECT_EQ(b16.table[1], 65535u);
    EXPECT_EQ(b16.table[2], 65535u);
    const GainBuilt b8 = BuildGain(1e-6f, 1.0f, false);
    // At 8 bits only entries 1 to 7 are pinned to full scale; the rest of this table is not
    // checked.
    ExpectRun(b8.table, 1, 7, 255);
  }
}

TEST(GainTable, BothClampsAreWrittenBack) {
  struct Case {
    float gain, bias, gainUsed, biasUsed;
  };
  // Both settings are limited to 0..1, and NaN becomes 0. The mixed cases show that a NaN in one
  // setting leaves the other at 0.5, and the last that values inside the range come back
  // unchanged.
  const Case kCases[] = {
      {2.0f, -1.0f, 1.0f, 0.0f}, {kNaN, 0.5f, 0.0f, 0.5f}, {0.5f, kNaN, 0.5f, 0.0f},
      {kInf, -kInf, 1.0f, 0.0f}, {0.3f, 0.7f, 0.3f, 0.7f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Gain " << c.gain << " Bias " << c.bias);
    const GainBuilt b = BuildGain(c.gain, c.bias, false);
    EXPECT_EQ(b.gainAfter, c.gainUsed);
    EXPECT_EQ(b.biasAfter, c.biasUsed);
    // As with exposure, the table must equal the one built from the clamped settings, which ties
    // the written-back values to the ones used in the arithmetic.
    EXPECT_EQ(b.table.entries, BuildGain(c.gainUsed, c.biasUsed, false).table.entries);
  }
}

}  // namespace
