/*
 * Deflates an image's rows for a PNG in horizontal strips that can be worked on in parallel.
 * PngStripsOf cuts the height into strips, and CompressPngStrips hands each to CompressStrip,
 * which reads the shared image and writes only its own strip. The strips' outputs, put together in
 * order, form one raw deflate stream; each also carries a checksum of its filtered bytes.
 */
#include "cli/png_deflate.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <new>

#include "cli/strip_threads.h"

namespace rawcli {
namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Each strip starts with an empty deflate history, so very small ones would compress worse.
constexpr int32_t kMinStripRows = 16;

// Up-filters the strip's rows (big-endian samples at 16 bits) and deflates them.
void CompressStrip(const Image& image, PngStrip* strip, bool last) {
  const size_t rowBytes = image.RowBytes();
  const bool swap = image.depth() == 16 && kLittleEndianHost;
  std::vector<uint8_t> filtered(rowBytes + 1);
  z_stream z{};
  // Negative window bits give raw deflate without zlib header or trailer, which would otherwise
  // stand in the middle of the joined stream.
  if (deflateInit2(&z, kFastLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    strip->failed = true;
    return;
  }
  const uLong rows = static_cast<uLong>(strip->endRow - strip->firstRow);
  strip->rawBytes = rows * (rowBytes + 1);
  const uLong bound = deflateBound(&z, strip->rawBytes) + 16;
  strip->data.reset(new uint8_t[bound]);
  z.next_out = strip->data.get();
  z.avail_out = static_cast<uInt>(bound);
  for (int32_t y = strip->firstRow; y < strip->endRow; ++y) {
    const uint8_t* row = image.Row(y);
    // Taken from the image even when that row belongs to the strip before, so strips need not wait
    // for each other.
    const uint8_t* above = y > 0 ? image.Row(y - 1) : nullptr;
    uint8_t* out = filtered.data() + 1;
    filtered[0] = PNG_FILTER_VALUE_UP;
    if (!swap) {
      for (size_t i = 0; i < rowBytes; ++i) {
        // Differences wrap modulo 256, as the filter requires: 3 - 5 is stored as 254.
        out[i] = static_cast<uint8_t>(row[i] - (above != nullptr ? above[i] : 0));
      }
    } else {
      // The filter works on the file's bytes, so each sample is swapped first.
      for (size_t i = 0; i < rowBytes; i += 2) {
        const uint8_t up0 = above != nullptr ? above[i + 1] : 0;
        const uint8_t up1 = above != nullptr ? above[i] : 0;
        out[i] = static_cast<uint8_t>(row[i + 1] - up0);
        out[i + 1] = static_cast<uint8_t>(row[i] - up1);
      }
    }
    strip->adler = adler32(strip->adler, filtered.data(), static_cast<uInt>(filtered.size()));
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    const bool end = y + 1 == strip->endRow;
    // A sync flush ends on a whole byte without marking the final block, so the next strip can
    // follow directly; only the last strip closes the stream.
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    const int status = deflate(&z, flush);
    // Input left over means the output buffer is full.
    if (status == Z_STREAM_ERROR || z.avail_in != 0 ||
        (flush == Z_FINISH && status != Z_STREAM_END)) {
      strip->failed = true;
      break;
    }
  }
  strip->size = bound - z.avail_out;
  deflateEnd(&z);
}

}  // namespace

std::vector<PngStrip> PngStripsOf(int32_t height, int threads) {
  // For 100 rows and 8 threads, min(32, 6) gives 6 strips of 17 rows, the last having 15.
  const int32_t wanted = std::max(1, std::min(threads * 4, height / kMinStripRows));
  const int32_t rowsEach = (height + wanted - 1) / wanted;
  std::vector<PngStrip> strips;
  for (int32_t y = 0; y < height; y += rowsEach) {
    PngStrip strip;
    strip.firstRow = y;
    strip.endRow = std::min(height, y + rowsEach);
    strip.last = strip.endRow == height;
    strips.push_back(std::move(strip));
  }
  return strips;
}

bool CompressPngStrips(const Image& image, int threads, std::span<PngStrip> strips) {
  RunStrips(strips.size(), threads,
            [&](size_t i) { CompressStrip(image, &strips[i], strips[i].last); });
  return std::none_of(strips.begin(), strips.end(), [](const PngStrip& s) { return s.failed; });
}

}  // namespace rawcli
