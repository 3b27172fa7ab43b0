// The filter job shared with the companion's engine: the header the engine fills, the row
// range a worker receives, the mask reader, status codes and the engine constants.
#pragma once

#include <cstdint>

#include "framework/records.h"
#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct MaskReader;

struct FilterJob {
  int32_t width;     // pixels per row to process
  int32_t height;    // rows of the image
  int32_t rowsDone;  // one per finished row, summed over all workers (atomic)
  uint8_t engineWords12[8];
  uint8_t* srcPixels;
  uint8_t* dstPixels;
  uint8_t cancelled;  // non-zero: every worker stops after its current row
  uint8_t engineBytes29[3];
  int32_t srcRowBytes;
  int32_t dstRowBytes;
  int32_t srcPixelBytes;
  int32_t dstPixelBytes;
  RawBitmapRecord* srcBitmap;
  RawBitmapRecord* dstBitmap;
  MaskReader* maskReader;  // null without a mask
};
RAWFX_SIZE_IS(FilterJob, 60);
RAWFX_AT(FilterJob, rowsDone, 8);
RAWFX_AT(FilterJob, srcPixels, 20);
RAWFX_AT(FilterJob, dstPixels, 24);
RAWFX_AT(FilterJob, cancelled, 28);
RAWFX_AT(FilterJob, srcRowBytes, 32);
RAWFX_AT(FilterJob, dstRowBytes, 36);
RAWFX_AT(FilterJob, srcPixelBytes, 40);
RAWFX_AT(FilterJob, dstPixelBytes, 44);
RAWFX_AT(FilterJob, srcBitmap, 48);
RAWFX_AT(FilterJob, dstBitmap, 52);
RAWFX_AT(FilterJob, maskReader, 56);
RAWFX_SIZE_IS64(FilterJob, 88);
RAWFX_AT64(FilterJob, rowsDone, 8);
RAWFX_AT64(FilterJob, srcPixels, 24);
RAWFX_AT64(FilterJob, dstPixels, 32);
RAWFX_AT64(FilterJob, cancelled, 40);
RAWFX_AT64(FilterJob, srcRowBytes, 44);
RAWFX_AT64(FilterJob, dstRowBytes, 48);
RAWFX_AT64(FilterJob, srcPixelBytes, 52);
RAWFX_AT64(FilterJob, dstPixelBytes, 56);
RAWFX_AT64(FilterJob, srcBitmap, 64);
RAWFX_AT64(FilterJob, dstBitmap, 72);
RAWFX_AT64(FilterJob, maskReader, 80);

// An effect's job: the header, then the effect's payload. Job structs begin with
// `FilterJob header;` and are handed to the engine as FilterJob*; this is the one way back
// from the header to the whole record.
template <class Job>
Job& JobAs(FilterJob& header) {
  return reinterpret_cast<Job&>(header);
}
template <class Job>
const Job& JobAs(const FilterJob& header) {
  return reinterpret_cast<const Job&>(header);
}

// The header as the engine fills it before the first row, and as a RunRows caller (or a test
// standing in for the engine) fills it itself: sizes, pixel addresses, strides and records of
// the source and of the destination, which may be the source for a job that writes nothing,
// the mask reader or null, and no row done, nothing cancelled.
inline void FillJobHeader(FilterJob& header, RawBitmapRecord* source, RawBitmapRecord* destination,
                          MaskReader* maskReader) {
  header.width = source->width;
  header.height = source->height;
  header.rowsDone = 0;
  header.srcPixels = source->pixels;
  header.dstPixels = destination->pixels;
  header.cancelled = 0;
  header.srcRowBytes = source->rowBytes;
  header.dstRowBytes = destination->rowBytes;
  header.srcPixelBytes = source->pixelBytes;
  header.dstPixelBytes = destination->pixelBytes;
  header.srcBitmap = source;
  header.dstBitmap = destination;
  header.maskReader = maskReader;
}

struct RowRange {
  int32_t firstRow;
  int32_t endRow;  // one past the last row
  uint8_t finished;
  FilterJob* job;
};
RAWFX_SIZE_IS(RowRange, 16);
RAWFX_AT(RowRange, finished, 8);
RAWFX_AT(RowRange, job, 12);
RAWFX_SIZE_IS64(RowRange, 24);
RAWFX_AT64(RowRange, finished, 8);
RAWFX_AT64(RowRange, job, 16);

using RowWorker = int32_t (*)(RowRange* range);

// The instance data of a RawBitmapMask. Row handles are one word; each function takes the
// reader first. Slots 0 and 3 are not used by the library.
using MaskRowHandle = void*;
using MaskRow8Fn = MaskRowHandle (*)(MaskReader* reader, int32_t y);
using MaskValue8Fn = uint8_t (*)(MaskReader* reader, MaskRowHandle row, int32_t x);
using MaskRow16Fn = MaskRowHandle (*)(MaskReader* reader, int32_t y);
using MaskValue16Fn = uint16_t (*)(MaskReader* reader, MaskRowHandle row, int32_t x);

struct MaskReaderTable {
  HostFunction slot0;
  MaskRow8Fn MaskRow8;
  MaskValue8Fn MaskValue8;
  HostFunction slot3;
  MaskRow16Fn MaskRow16;
  MaskValue16Fn MaskValue16;
};
RAWFX_SIZE_IS(MaskReaderTable, 24);
RAWFX_WORDS_IS(MaskReaderTable, 6);
RAWFX_WORD_AT(MaskReaderTable, MaskRow8, 1);
RAWFX_WORD_AT(MaskReaderTable, MaskValue16, 5);

struct MaskReader {
  const MaskReaderTable* table;
};

// Status codes written into FilterBase::status.
constexpr int32_t StatusInvalidArgument = 4;
constexpr int32_t StatusUnsupportedFormat = 5;
constexpr int32_t StatusUnsupportedDepth = 6;

// Engine constants passed by the effect operations.
namespace engine {
constexpr int32_t kRunModeRows = 3;       // RunRows
constexpr int32_t kRunModeFilter = 2;     // colour replacement, selective colour
constexpr int32_t kRunModeRankOrder = 4;  // rank order
// A table job's kind names its record, and each tone effect passes the kind of its own record
// in all four operations, ApplyInPlaceAsync included (the one place where the interface's
// table gives EqualizeEffectRaw 7 and ExposureEffectRaw 5): 7 would have the engine read a
// wideTables byte past the end of the 72-byte equalisation job, and 5 would apply exposure's
// 65536 two-byte entries as 256 one-byte ones.
constexpr int32_t kJobKindTables = 5;      // ByteTablesJob: 72 bytes, three 256-entry tables
constexpr int32_t kJobKindWideTables = 7;  // LookupTablesJob: 76 bytes, with wideTables
constexpr int32_t kJobKindPixels8 = 5;     // RunFilter jobs on 8-bit sources
constexpr int32_t kJobKindPixels16 = 6;    // RunFilter jobs on 16-bit sources
constexpr int32_t kJobKindRankOrder8 = 13;
constexpr int32_t kJobKindRankOrder16 = 14;
constexpr int32_t kResultNewBitmap = 1;
}  // namespace engine

}  // namespace rawfx
