#include "companion/table_apply.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "companion_fixture.h"
#include "framework/lookup_job.h"
#include "framework/vector_dispatch.h"

namespace companion_test {
namespace {

using rawcompanion::FormatInfo;
using rawfx::FilterBase;
using rawfx::FilterJob;

int32_t Load(const uint8_t* p, int bits) {
  if (bits == 8) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void StoreValue(uint8_t* p, int bits, uint32_t v) {
  if (bits == 8) {
    *p = static_cast<uint8_t>(v);
  } else {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
}

// Three tables in both widths, different per channel, and a fourth that gives every value
// back (the shuffle rows' slice differences are then the same in every slice but the last).
struct Tables {
  explicit Tables(std::mt19937& rng) {
    for (int c = 0; c < 4; ++c) {
      narrow[c].resize(256);
      wide[c].resize(65536);
      for (size_t v = 0; v < narrow[c].size(); ++v) {
        narrow[c][v] = static_cast<uint8_t>(c == kIdentity ? v : rng());
      }
      for (size_t v = 0; v < wide[c].size(); ++v) {
        wide[c][v] = static_cast<uint16_t>(c == kIdentity ? v : rng());
      }
    }
  }
  static constexpr int kIdentity = 3;
  // The rule for a channel value v of a `bits`-deep image.
  uint32_t Apply(int c, uint32_t v, int bits, bool useWide) const {
    if (bits == 8) return useWide ? wide[c][v * 257] >> 8 : narrow[c][v];
    return useWide ? wide[c][v] : narrow[c][v >> 8] * 257u;
  }
  std::vector<uint8_t> narrow[4];
  std::vector<uint16_t> wide[4];
};

// The table a value at byte `position` goes through, from the format's documented layout.
int TableOf(const FormatInfo& f, int position) {
  if (f.channelCount <= 2) return position == f.redIndex ? 0 : -1;
  if (position == f.redIndex) return 0;
  if (position == f.greenIndex) return 1;
  if (position == f.blueIndex) return 2;
  return -1;
}

enum class Kind { kBytes5, kBytes7, kWide7 };

class TableTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    apply =
        reinterpret_cast<rawfx::TableApplyFn>(base->engine->LookupOperation(rawfx::kTableApply));
    applyInPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
        base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  }
  void TearDown() override {
    host.Unlock(effect);
    CompanionTest::TearDown();
  }

  // A job of the kind's own length with the three tables in it.
  struct Job {
    rawfx::ByteTablesJob bytes{};
    rawfx::LookupTablesJob lookup{};
    Kind kind;
    FilterJob* header() { return kind == Kind::kBytes5 ? &bytes.header : &lookup.header; }
    int32_t jobKind() const { return kind == Kind::kBytes5 ? 5 : 7; }
  };
  // `use` names the table each of red, green and blue gets: the same one for several
  // channels is how exposure and gain build their jobs.
  using TableChoice = std::array<int, 3>;
  static Job MakeJob(Kind kind, Tables& t, TableChoice use = {0, 1, 2}) {
    Job job;
    job.kind = kind;
    if (kind == Kind::kBytes5) {
      job.bytes.redTable = t.narrow[use[0]].data();
      job.bytes.greenTable = t.narrow[use[1]].data();
      job.bytes.blueTable = t.narrow[use[2]].data();
    } else if (kind == Kind::kBytes7) {
      job.lookup.redTable = t.narrow[use[0]].data();
      job.lookup.greenTable = t.narrow[use[1]].data();
      job.lookup.blueTable = t.narrow[use[2]].data();
    } else {
      job.lookup.redTable = t.wide[use[0]].data();
      job.lookup.greenTable = t.wide[use[1]].data();
      job.lookup.blueTable = t.wide[use[2]].data();
      job.lookup.wideTables = 1;
    }
    return job;
  }

  REALobject effect = nullptr;
  FilterBase* base = nullptr;
  rawfx::TableApplyFn apply = nullptr;
  rawfx::TableApplyInPlaceFn applyInPlace = nullptr;
  std::mt19937 rng{5};
};

// Every 8- and 16-bit layout with each table kind: red, green and blue (grey: the one channel)
// through their tables by the depth rules, everything else kept; new image and in place agree.
TEST_F(TableTest, EachLayoutSendsItsColourChannelsThroughTheirTables) {
  Tables tables(rng);
  int32_t count = 0;
  const FormatInfo* formats = rawcompanion::FormatTable(&count);
  for (int32_t i = 0; i < count; ++i) {
    const FormatInfo& f = formats[i];
    if (f.bitsPerChannel == 32) continue;
    for (Kind kind : {Kind::kBytes5, Kind::kBytes7, Kind::kWide7}) {
      SCOPED_TRACE(testing::Message() << f.name << " kind " << static_cast<int>(kind));
      const int32_t rowBytes = 9 * f.pixelBytes + 2 * f.bitsPerChannel / 8;
      REALobject source = rawcompanion::NewRawBitmap(host, 9, 5, f.format, rowBytes);
      Randomise(source, rng);
      const std::vector<uint8_t> before = Bytes(source);
      Job job = MakeJob(kind, tables);
      REALobject result = apply(base, source, nullptr, job.header(), job.jobKind(), 1);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Record(result).format, f.format);
      EXPECT_EQ(Bytes(source), before) << "a new-image run leaves the source alone";
      Job again = MakeJob(kind, tables);
      applyInPlace(base, source, nullptr, again.header(), again.jobKind());
      const bool useWide = kind == Kind::kWide7;
      const int valueBytes = f.bitsPerChannel / 8;
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
          for (int32_t k = 0; k < f.channelCount; ++k) {
            const int position = k * valueBytes;
            const size_t at = static_cast<size_t>(y) * rowBytes + x * f.pixelBytes + position;
            const uint32_t v = Load(&before[at], f.bitsPerChannel);
            const int t = TableOf(f, position);
            const uint32_t want = t < 0 ? v : tables.Apply(t, v, f.bitsPerChannel, useWide);
            ASSERT_EQ(Load(Row(result, y) + x * f.pixelBytes + position, f.bitsPerChannel), want)
                << x << "," << y << " value " << k;
            ASSERT_EQ(Load(Row(source, y) + x * f.pixelBytes + position, f.bitsPerChannel), want)
                << "in place " << x << "," << y << " value " << k;
          }
        }
        for (int32_t pad = 9 * f.pixelBytes; pad < rowBytes; ++pad) {
          ASSERT_EQ(Row(source, y)[pad], before[static_cast<size_t>(y) * rowBytes + pad]);
        }
      }
      host.Unlock(result);
      host.Unlock(source);
    }
  }
}

// m x source + (max - m) x table value, shifted; m = 0 is the table value itself; outside a
// smaller mask the full effect.
TEST_F(TableTest, MaskBlendsColourChannelsOnly) {
  struct Case {
    int32_t imageFormat, maskFormat;
    uint32_t source, mask, want;
  };
  // Tables map v to max - v. Alpha is stored as 77 (8 bits) or 7777 and must stay.
  const Case cases[] = {
      {rawcompanion::kRGBA8, rawcompanion::kGray8, 200, 0, 55},
      {rawcompanion::kRGBA8, rawcompanion::kGray8, 255, 255, 254},  // (255 x 255) >> 8
      {rawcompanion::kRGBA8, rawcompanion::kGray8, 1, 255, 0},      // (255 x 1) >> 8
      {rawcompanion::kRGBA8, rawcompanion::kGray8, 200, 128, (128 * 200 + 127 * 55) >> 8},
      {rawcompanion::kRGBA16, rawcompanion::kGray16, 50000, 0, 15535},
      {rawcompanion::kRGBA16, rawcompanion::kGray16, 65535, 65535, 65534},
      {rawcompanion::kRGBA16, rawcompanion::kGray16, 50000, 32768,
       (32768u * 50000 + 32767u * 15535) >> 16},
      {rawcompanion::kRGBA16, rawcompanion::kGray8, 50000, 128,  // 8-bit mask read as 128 x 257
       (32896u * 50000 + (65535u - 32896) * 15535) >> 16},
  };
  std::vector<uint8_t> invert8(256);
  std::vector<uint16_t> invert16(65536);
  for (size_t v = 0; v < 256; ++v) invert8[v] = static_cast<uint8_t>(255 - v);
  for (size_t v = 0; v < 65536; ++v) invert16[v] = static_cast<uint16_t>(65535 - v);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.imageFormat << ": source " << c.source << " mask " << c.mask);
    const auto* f = rawcompanion::FindFormat(c.imageFormat);
    const int bits = f->bitsPerChannel;
    const uint32_t alpha = bits == 8 ? 77 : 7777;
    // 2 x 2 image; the mask covers only its first column.
    REALobject source = rawcompanion::NewRawBitmap(host, 2, 2, c.imageFormat);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        uint8_t* p = Row(source, y) + x * f->pixelBytes;
        for (uint8_t index : {f->redIndex, f->greenIndex, f->blueIndex}) {
          StoreValue(p + index, bits, c.source);
        }
        StoreValue(p + f->alphaIndex, bits, alpha);
      }
    }
    REALobject maskBitmap = rawcompanion::NewRawBitmap(host, 1, 2, c.maskFormat);
    const int maskBits = rawcompanion::FindFormat(c.maskFormat)->bitsPerChannel;
    for (int32_t y = 0; y < 2; ++y) StoreValue(Row(maskBitmap, y), maskBits, c.mask);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    rawfx::LookupTablesJob job{};
    job.redTable = job.greenTable = job.blueTable =
        bits == 8 ? static_cast<void*>(invert8.data()) : invert16.data();
    job.wideTables = bits == 8 ? 0 : 1;
    REALobject result = apply(base, source, mask, &job.header, 7, 1);
    ASSERT_NE(result, nullptr);
    const uint32_t full = (bits == 8 ? 255u : 65535u) - c.source;
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        const uint8_t* p = Row(result, y) + x * f->pixelBytes;
        for (uint8_t index : {f->redIndex, f->greenIndex, f->blueIndex}) {
          EXPECT_EQ(Load(p + index, bits), static_cast<int32_t>(x == 0 ? c.want : full))
              << x << "," << y;
        }
        EXPECT_EQ(Load(p + f->alphaIndex, bits), static_cast<int32_t>(alpha));
      }
    }
    for (REALobject o : {result, mask, maskBitmap, source}) host.Unlock(o);
  }
}

TEST_F(TableTest, JobKindsAndTablesAreCheckedBeforeAnythingIsRead) {
  uint8_t table[256] = {};
  REALobject colour = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGB8);
  REALobject grey = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kGrayAlpha16);

  // jobKind 5 is 72 bytes long: a record of exactly that size from the heap, so a read of a
  // width byte behind it would be caught.
  auto* bytes = static_cast<rawfx::ByteTablesJob*>(std::malloc(sizeof(rawfx::ByteTablesJob)));
  std::memset(bytes, 0, sizeof *bytes);
  bytes->redTable = bytes->greenTable = bytes->blueTable = table;
  REALobject result = apply(base, colour, nullptr, &bytes->header, 5, 1);
  EXPECT_NE(result, nullptr);
  host.Unlock(result);
  std::free(bytes);

  struct Case {
    const char* what;
    REALobject source;
    int32_t jobKind;
    uint8_t wideTables;
    bool green, blue;
    bool runs;
  };
  const Case cases[] = {
      {"jobKind 6", colour, 6, 0, true, true, false},
      {"jobKind 0", colour, 0, 0, true, true, false},
      {"jobKind 13", colour, 13, 0, true, true, false},
      {"width byte 2", colour, 7, 2, true, true, false},
      {"no green table for colour", colour, 7, 0, false, true, false},
      {"no blue table for colour", colour, 5, 0, true, false, false},
      {"grey needs only red", grey, 7, 0, false, false, true},
      {"grey needs only red, byte job", grey, 5, 0, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base->status = 0;
    rawfx::LookupTablesJob job{};
    job.redTable = table;
    job.greenTable = c.green ? table : nullptr;
    job.blueTable = c.blue ? table : nullptr;
    job.wideTables = c.wideTables;
    result = apply(base, c.source, nullptr, &job.header, c.jobKind, 1);
    EXPECT_EQ(result != nullptr, c.runs);
    EXPECT_EQ(base->status, c.runs ? 0 : rawfx::StatusInvalidArgument);
    host.Unlock(result);
  }
  host.Unlock(grey);
  host.Unlock(colour);
}

// The fast rows against the reference rows, byte for byte, on random layouts, sizes,
// row strides, tables (one shared by all channels, by two of them, or three of their own),
// masks (smaller, larger, inverted, 8 or 16 bits) and in place.
TEST_F(TableTest, FastRowsEqualTheReferenceRows) {
  // The reference first: every other set is held to its bytes. A set without vector rows of
  // its own runs the portable rows, which the first such set shows; a set this processor does
  // not run is said so at the end.
  using rawfx::VectorIsa;
  std::vector<VectorIsa> sets = {VectorIsa::kReference};
  std::vector<std::string> notes;
  bool portable = false;
  for (const VectorIsa isa : rawfx::kEveryVectorIsa) {
    if (isa == VectorIsa::kReference) continue;
    const char* name = rawfx::VectorIsaName(isa);
    const bool own = rawcompanion::kTableRowDispatch.Has(isa);
    if (!rawfx::VectorIsaRuns(isa)) {
      notes.push_back(std::string(name) + ": not run by this processor");
    } else if (own) {
      sets.push_back(isa);
      notes.push_back(std::string(name) + ": its vector rows, held to the reference");
    } else if (!portable) {
      portable = true;
      sets.push_back(isa);
      notes.push_back(std::string(name) + ": the portable rows, held to the reference");
    } else {
      notes.push_back(std::string(name) + ": no rows of its own (the portable rows)");
    }
  }
  std::vector<int32_t> formats;
  int32_t count = 0;
  const FormatInfo* table = rawcompanion::FormatTable(&count);
  for (int32_t i = 0; i < count; ++i) {
    if (table[i].bitsPerChannel != 32) formats.push_back(table[i].format);
  }
  const int32_t maskFormats[] = {rawcompanion::kGray8, rawcompanion::kGray16, rawcompanion::kRGBA8};
  Tables tables(rng);
  for (int round = 0; round < 1000; ++round) {
    const FormatInfo& f = *rawcompanion::FindFormat(formats[rng() % formats.size()]);
    const int32_t width = 1 + static_cast<int32_t>(rng() % 70);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 6);
    const int32_t rowBytes = width * f.pixelBytes + static_cast<int32_t>(rng() % 4) * 2;
    const Kind kind = static_cast<Kind>(rng() % 3);
    // A row that reads one table for all channels must not be chosen when only some share it.
    const TableChoice choices[] = {{0, 1, 2}, {0, 0, 0}, {0, 0, 2}, {0, 1, 1},
                                   {2, 1, 2}, {3, 3, 3}, {3, 1, 3}};
    const TableChoice use = choices[rng() % std::size(choices)];
    const bool inPlace = rng() % 2 == 0;
    const bool masked = rng() % 3 != 0;
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ": " << f.name << " " << width << "x" << height
                 << " rowBytes " << rowBytes << " kind " << static_cast<int>(kind) << " tables "
                 << use[0] << use[1] << use[2] << (inPlace ? " in place" : "")
                 << (masked ? " masked" : ""));
    REALobject source = rawcompanion::NewRawBitmap(host, width, height, f.format, rowBytes);
    Randomise(source, rng);
    // One value in eight at an end of its range or of a byte, where index arithmetic slips.
    const uint32_t edges[] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF, 0x100, 0x7FFF, 0xFF00, 0xFFFF};
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t i = 0; i < width * f.pixelBytes; i += f.bitsPerChannel / 8) {
        if (rng() % 8 == 0) {
          StoreValue(Row(source, y) + i, f.bitsPerChannel, edges[rng() % std::size(edges)]);
        }
      }
    }
    REALobject fast = rawcompanion::NewRawBitmap(host, width, height, f.format, rowBytes);
    REALobject reference = rawcompanion::NewRawBitmap(host, width, height, f.format, rowBytes);
    // Half the rounds move the channels to other places of the pixel, so that every place of
    // the kept byte (alpha, unused) and of grey is met, beyond the formats' own layouts.
    if (rng() % 2 == 0) {
      std::vector<uint8_t> places;
      for (int32_t k = 0; k < f.channelCount; ++k) {
        places.push_back(static_cast<uint8_t>(k * f.bitsPerChannel / 8));
      }
      std::shuffle(places.begin(), places.end(), rng);
      const bool grey = f.channelCount <= 2;
      for (REALobject o : {source, fast, reference}) {
        auto& r = Record(o);
        r.redIndex = places[0];
        r.greenIndex = grey ? places[0] : places[1];
        r.blueIndex = grey ? places[0] : places[2];
        if (r.alphaIndex != rawcompanion::kNoChannel) r.alphaIndex = places.back();
      }
    }
    // Same starting bytes (padding included) in both destinations; in place: the source's.
    std::vector<uint8_t> start = Bytes(source);
    if (!inPlace) {
      for (auto& b : start) b = static_cast<uint8_t>(rng());
    }

    REALobject maskBitmap = nullptr;
    REALobject mask = nullptr;
    if (masked) {
      maskBitmap =
          rawcompanion::NewRawBitmap(host, 1 + static_cast<int32_t>(rng() % 80),
                                     1 + static_cast<int32_t>(rng() % 8), maskFormats[rng() % 3]);
      Randomise(maskBitmap, rng);
      // Some values at the two ends, where the blend has its shortcut and its rounding.
      Row(maskBitmap, 0)[0] = 0;
      Row(maskBitmap, 0)[Record(maskBitmap).pixelBytes - 1] = 255;
      mask =
          rawcompanion::NewMask(host, maskBitmap, rng() % 2 == 0, static_cast<uint8_t>(rng() % 5));
    }

    // Every row set this processor runs, each into a fresh copy of the starting bytes.
    std::vector<uint8_t> expected;
    for (const VectorIsa isa : sets) {
      SCOPED_TRACE(rawfx::VectorIsaName(isa));
      const REALobject dst = isa == VectorIsa::kReference ? reference : fast;
      std::memcpy(Record(dst).pixels, start.data(), start.size());
      Job job = MakeJob(kind, tables, use);
      FilterJob& h = *job.header();
      const REALobject src = inPlace ? dst : source;
      rawfx::FillJobHeader(h, &Record(src), &Record(dst),
                           mask != nullptr ? &rawcompanion::MaskReaderOf(host, mask) : nullptr);
      auto plan = std::make_unique<rawcompanion::TablePlan>();
      ASSERT_EQ(rawcompanion::PrepareTablePlan(*plan, h, job.jobKind(), Record(src), isa), 0);
      if (isa != VectorIsa::kReference) {
        auto slow = std::make_unique<rawcompanion::TablePlan>();
        rawcompanion::PrepareTablePlan(*slow, h, job.jobKind(), Record(src), VectorIsa::kReference);
        ASSERT_NE(plan->plainRow, slow->plainRow) << "a fast row exists for this layout";
        ASSERT_NE(plan->maskedRow, slow->maskedRow);
        // Byte tables, and every table at 8 bits, have a vector row.
        if (rawcompanion::kTableRowDispatch.Has(isa) &&
            (kind != Kind::kWide7 || f.bitsPerChannel == 8)) {
          ASSERT_GT(plan->vectorTables, 0) << "a vector row exists for this layout";
        }
      }
      rawfx::RowRange range{0, height, 0, &h};
      // A range that starts inside the image, as the pool's ranges do.
      rawfx::RowRange first{0, height / 2, 0, &h};
      rawfx::RowRange second{height / 2, height, 0, &h};
      rawcompanion::AttachPlan(h, plan.get());
      const auto run = mask != nullptr ? &rawcompanion::TableRowsMasked : &rawcompanion::TableRows;
      if (height > 1 && rng() % 2 == 0) {
        run(&second);
        run(&first);
        EXPECT_EQ(first.finished + second.finished, 2);
      } else {
        run(&range);
        EXPECT_EQ(range.finished, 1);
      }
      EXPECT_EQ(h.rowsDone, height);
      if (isa == VectorIsa::kReference) {
        expected = Bytes(reference);
      } else {
        ASSERT_EQ(Bytes(fast), expected);
      }
    }
    for (REALobject o : {mask, maskBitmap, fast, reference, source}) host.Unlock(o);
  }
  for (const std::string& note : notes) std::cout << "[ rows     ] " << note << "\n";
}

}  // namespace
}  // namespace companion_test
