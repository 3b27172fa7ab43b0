// The result a set of channel tables must give on a companion bitmap: red, green and blue (a
// grey layout's one channel) through their tables, every other channel kept, under a mask the
// blend towards the source; and bitmaps whose channels give the tables work.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "companion/companion.h"
#include "framework/lookup_job.h"
#include "framework/row_worker.h"
#include "host/host.h"
#include "support/bitmaps.h"

namespace lookup_test {

using rawfx::REALobject;

// How a job's tables apply: the 72-byte job's byte tables (a 16-bit sample through its high
// byte, the entry scaled by 257), or the 76-byte job's tables of the source's own depth.
enum class TableKind { kByteTables, kDepthTables };

struct Tables {
  TableKind kind = TableKind::kDepthTables;
  std::vector<uint16_t> channel[3];  // entries as numbers, 256 or 65536 of them
};

// A bitmap whose colour channels take values inside a band of their own (so that a stretch or
// an equalisation has work to do) and whose other bytes are random.
inline REALobject PatternBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format,
                                uint32_t seed) {
  REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format);
  rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  std::mt19937 rng(seed);
  const bool wide = r.bitsPerChannel != 8;
  const uint32_t full = wide ? 65535 : 255;
  const uint8_t offsets[3] = {r.redIndex, r.greenIndex, r.blueIndex};
  for (int32_t y = 0; y < r.height; ++y) {
    uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
    for (int32_t i = 0; i < r.width * r.pixelBytes; ++i) row[i] = static_cast<uint8_t>(rng());
    for (int c = 0; c < 3; ++c) {
      const uint32_t low = full / 8 * (c + 1), high = full - full / 6 * c;
      for (int32_t x = 0; x < r.width; ++x) {
        const uint32_t v = low + rng() % (high - low + 1);
        uint8_t* at = row + static_cast<intptr_t>(x) * r.pixelBytes + offsets[c];
        if (wide) {
          const auto v16 = static_cast<uint16_t>(v);
          std::memcpy(at, &v16, 2);
        } else {
          *at = static_cast<uint8_t>(v);
        }
      }
    }
  }
  return bitmap;
}

// The table index of the channel at a byte position of a pixel, or -1 for one kept as it is.
inline int TableOf(const rawfx::RawBitmapRecord& r, int32_t position) {
  if (r.channelCount < 3) return position == r.redIndex ? 0 : -1;
  if (position == r.redIndex) return 0;
  if (position == r.greenIndex) return 1;
  if (position == r.blueIndex) return 2;
  return -1;
}

// What the source's pixels become under the tables and, when not nil, the mask.
inline std::vector<uint8_t> Expected(rawhost::Host& host, REALobject source, const Tables& tables,
                                     REALobject mask) {
  const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, source);
  rawfx::MaskReader* reader = mask != nullptr ? &rawcompanion::MaskReaderOf(host, mask) : nullptr;
  const bool wide = r.bitsPerChannel != 8;
  const int32_t valueBytes = wide ? 2 : 1;
  std::vector<uint8_t> bytes = rawfx_test::PixelRows(host, source);
  for (int32_t y = 0; y < r.height; ++y) {
    rawfx::MaskRowHandle row = nullptr;
    if (reader != nullptr) {
      row = wide ? reader->table->MaskRow16(reader, y) : reader->table->MaskRow8(reader, y);
    }
    for (int32_t x = 0; x < r.width; ++x) {
      uint32_t m = 0;
      if (reader != nullptr) {
        m = wide ? reader->table->MaskValue16(reader, row, x)
                 : reader->table->MaskValue8(reader, row, x);
      }
      uint8_t* pixel = bytes.data() + (static_cast<size_t>(y) * r.width + x) * r.pixelBytes;
      for (int32_t position = 0; position < r.pixelBytes; position += valueBytes) {
        const int t = TableOf(r, position);
        if (t < 0) continue;
        uint32_t s = pixel[position];
        if (wide) {
          uint16_t v16;
          std::memcpy(&v16, pixel + position, 2);
          s = v16;
        }
        uint32_t e = 0;
        if (tables.kind == TableKind::kByteTables && wide) {
          e = tables.channel[t][s >> 8] * 257u;
        } else {
          e = tables.channel[t][s];
        }
        if (reader != nullptr && m != 0) {
          e = wide ? rawfx::BlendMask16(m, s, e) : rawfx::BlendMask8(m, s, e);
        }
        if (wide) {
          const auto e16 = static_cast<uint16_t>(e);
          std::memcpy(pixel + position, &e16, 2);
        } else {
          pixel[position] = static_cast<uint8_t>(e);
        }
      }
    }
  }
  return bytes;
}

}  // namespace lookup_test
