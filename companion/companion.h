// rawcompanion: a stand-in for the companion plugin. It registers, through the host,
// MPImageFilterRaw (with the filter engine), RawBitmap, RawBitmapMask and
// QuillmarColors.RGBColor, and gives tools and tests typed helpers over them.
//
// What the language sees (declaration strings are exact):
//
//   RawBitmap
//     Constructor(srcBlock as MemoryBlock, width as Integer,height as Integer,rowBytes as
//       Integer,imageFormat as RawBitmap.RawBitmapFormat)
//       nil block: the bitmap allocates its own zeroed pixels. A block: the bitmap uses the
//       block's memory and holds one reference on it. rowBytes 0 means width x pixelBytes.
//       A refused request leaves Valid false and allocates nothing (see Construction rules).
//     Width, Height, RowBytes, ChannelCount, BitsPerChannel (Integer), Format
//       (RawBitmap.RawBitmapFormat), HasAlpha, Valid (Boolean): all read-only.
//     enumeration RawBitmapFormat: "Gray8 = 0" ... "AlphaGray8 = 23" (table below).
//
//   RawBitmapMask
//     Constructor(bitMap as RawBitmap, inverted as Boolean, activeChannel as UInt8)
//       Values come from channel `activeChannel` of the bitmap, counted in pixel order from 0
//       (a number at or beyond the bitmap's channelCount reads channel 0). `inverted` gives
//       max - v. An 8-bit value read from a 16-bit bitmap is v >> 8; a 16-bit value read from
//       an 8-bit bitmap is v x 257. Pixels outside the bitmap (a mask smaller than the image)
//       read 0, the full effect, whether inverted or not. A mask without a usable bitmap (nil,
//       not valid, or a depth other than 8 or 16 bits) reads 0 everywhere.
//     Inverted (Boolean), ActiveChannel (Integer): read-only.
//
//   QuillmarColors.RGBColor
//     Constructor(red as UInt8, green as UInt8, blue as UInt8, alpha as UInt8)
//     Constructor(red as UInt16, green as UInt16, blue as UInt16, alpha as UInt16)
//       Both depths are kept: the 16-bit value of an 8-bit component is v x 257, the 8-bit
//       value of a 16-bit component is v >> 8 (truncated, the rule the engine uses too).
//       A colour whose constructor method never ran is opaque black.
//     Red, Green, Blue, Alpha (Integer, 0 to 255): read-only.
//
//   MPImageFilterRaw (the superclass of every effect; its data is rawfx::FilterBase)
//     Status (Integer), Busy (Boolean), Progress (Double): read-only.
//       Busy: an asynchronous run of this instance is running (false from the moment its
//       completion is delivered).
//       Progress: rowsDone / height of the running or, after it, the last asynchronous run.
//     Cancel(): asks every running asynchronous run of the instance to stop after the rows
//       its workers are on; rows not started are skipped.
//
// Engine rules (FilterEngine slots 0 to 6 and the four table operations):
//   - Every operation refuses a source whose bitsPerChannel is neither 8 nor 16 with status 6
//     (no worker runs, no bitmap is made); a nil or invalid source, a nil job or worker, or a
//     mask that is not a RawBitmapMask gives status 4. The engine never writes status 0.
//   - New-image runs make the destination with the source's size and format through the
//     RawBitmap constructor; the caller receives one reference.
//   - resultFlag and runMode select nothing: every new-image run returns its bitmap.
//   - Table jobs: jobKind 5 is rawfx::ByteTablesJob (72 bytes, its wideTables byte does not
//     exist and is never read), jobKind 7 is rawfx::LookupTablesJob (76 bytes; wideTables 0 or
//     1, anything else is refused with status 4). Other jobKinds: status 4. Red, green and blue
//     (a grey layout's one channel: red) go through their tables, every other channel is kept.
//     Byte tables on a 16-bit source give table[v >> 8] x 257; wide tables on an 8-bit source
//     give table[v x 257] >> 8. A table pointer that the layout needs and that is null: status 4.
//   - Under a mask value m a channel becomes (m x source + (max - m) x value) >> 8 (or >> 16);
//     m = 0 stores the table value itself, as the full effect must.
//   - Asynchronous runs (slots 5 and 6, TableApplyAsync, TableApplyInPlaceAsync) take a
//     reference on the instance, the source, the mask and the target, and return at once.
//     When every range is done an event on the host's queue (main thread) calls
//       completeMethod(target, instance, result, outcome)   (rawfx::CompletionMethod)
//     with result = the new bitmap (new-image runs) or the source (in-place runs), lent for the
//     call, and outcome kCompleted or kCancelled (after Cancel(); the result is then partly
//     processed: rows never reached are zero in a new bitmap, unchanged in place). A nil
//     completeMethod skips the call. Then cleanup(instance, job) runs if it is not null, then
//     the job record is freed, then the references are dropped.
//   - Ownership of an asynchronous job record: from the call on it belongs to the engine,
//     which frees it with std::free (the library allocates it with calloc). This holds also
//     when the call is refused: the engine writes the status, calls cleanup and frees the
//     record before it returns, and no completion is delivered. When the destination bitmap
//     cannot be made (memory) there is no status code for it: the completion arrives with a
//     nil result and kFailed.
//   - A table plan that cannot be made (Host::RefuseAllocation) ends the run as a destination
//     that cannot be made: nil from a synchronous call, kFailed for an asynchronous one.
//   - The host must outlive every asynchronous run: keep running its queue until the
//     completions have arrived.
#pragma once

#include <cstdint>

#include "framework/filter_engine.h"
#include "framework/records.h"
#include "host/host.h"

namespace rawcompanion {

using rawfx::REALobject;

// Registers the companion's classes; call before the plugin starts.
void Register(rawhost::Host& host);

// RawBitmap.RawBitmapFormat values. Index fields are byte offsets in both depths; 255 (no
// channel) in alphaIndex means the layout has no alpha.
//
//  value name                  ch bits bytes  red green blue alpha  notes
//   0    Gray8                  1   8    1     0    0    0   255   grey
//   1    Gray16                 1  16    2     0    0    0   255   grey
//   2    GrayAlpha8             2   8    2     0    0    0     1   grey
//   3    RGB8                   3   8    3     0    1    2   255
//   4    BGR8                   3   8    3     2    1    0   255
//   5    RGBA8                  4   8    4     0    1    2     3
//   6    BGRA8                  4   8    4     2    1    0     3
//   7    ARGB8                  4   8    4     1    2    3     0
//   8    ABGR8                  4   8    4     3    2    1     0
//   9    RGB16                  3  16    6     0    2    4   255
//  10    BGR16                  3  16    6     4    2    0   255
//  11    RGBA16                 4  16    8     0    2    4     6
//  12    BGRA16                 4  16    8     4    2    0     6
//  13    PremultipliedRGBA8     4   8    4     0    1    2     3   premultiplied
//  14    PremultipliedBGRA8     4   8    4     2    1    0     3   premultiplied
//  15    PremultipliedARGB8     4   8    4     1    2    3     0   premultiplied
//  16    PremultipliedRGBA16    4  16    8     0    2    4     6   premultiplied
//  17    ARGB16                 4  16    8     2    4    6     0
//  18    ABGR16                 4  16    8     6    4    2     0
//  19    RGBX8                  4   8    4     0    1    2   255   byte 3 unused
//  20    XRGB8                  4   8    4     1    2    3   255   byte 0 unused
//  21    RGBA32F                4  32   16     0    4    8    12   float; no operation runs
//  22    GrayAlpha16            2  16    4     0    0    0     2   grey
//  23    AlphaGray8             2   8    2     1    1    1     0   grey
//
// ch (channelCount) counts the values of a pixel, alpha and unused bytes included, in units
// of the channel depth; bytes (pixelBytes) = ch x bits / 8. Grey layouts repeat the grey
// offset in greenIndex and blueIndex.
enum RawBitmapFormat : int32_t {
  kGray8 = 0,
  kGray16 = 1,
  kGrayAlpha8 = 2,
  kRGB8 = 3,
  kBGR8 = 4,
  kRGBA8 = 5,
  kBGRA8 = 6,
  kARGB8 = 7,
  kABGR8 = 8,
  kRGB16 = 9,
  kBGR16 = 10,
  kRGBA16 = 11,
  kBGRA16 = 12,
  kPremultipliedRGBA8 = 13,  // formats 13 to 16 are premultiplied layouts
  kPremultipliedBGRA8 = 14,
  kPremultipliedARGB8 = 15,
  kPremultipliedRGBA16 = 16,
  kARGB16 = 17,
  kABGR16 = 18,
  kRGBX8 = 19,  // colour with an unused fourth byte: no alpha
  kXRGB8 = 20,
  kRGBA32F = 21,  // 32-bit float channels: neither 8 nor 16 bits
  kGrayAlpha16 = 22,
  kAlphaGray8 = 23,
};

struct FormatInfo {
  int32_t format;
  const char* name;
  int32_t channelCount;
  int32_t bitsPerChannel;
  int32_t pixelBytes;
  uint8_t redIndex, greenIndex, blueIndex, alphaIndex;  // 255: no such channel
  bool hasAlpha;
};
constexpr uint8_t kNoChannel = 255;

const FormatInfo* FindFormat(int32_t format);  // nullptr when unknown
const FormatInfo* FormatTable(int32_t* count);

// Construction rules of a RawBitmap: width and height 1 to kMaxBitmapSide; rowBytes 0 (packed)
// or at least width x pixelBytes and a whole number of channel values; rowBytes x height at
// most kMaxBitmapBytes; a known format; a MemoryBlock (when given) of at least
// rowBytes x height bytes. All sizes are computed in 64 bits.
constexpr int32_t kMaxBitmapSide = 65536;
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

// New RawBitmap through its declared constructor with a nil MemoryBlock: pixels owned by the
// bitmap, zeroed. rowBytes 0 means width x pixelBytes. Returns nil when the request is refused
// (the constructed object is released) or the host refuses the object or its pixels
// (Host::RefuseAllocation). The caller owns one reference.
REALobject NewRawBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format,
                        int32_t rowBytes = 0);
// The same over a MemoryBlock's bytes (the bitmap holds a reference on the block).
REALobject NewRawBitmapOver(rawhost::Host& host, REALobject block, int32_t width, int32_t height,
                            int32_t format, int32_t rowBytes = 0);
rawfx::RawBitmapRecord& RecordOf(rawhost::Host& host, REALobject bitmap);

// New RawBitmapMask over a bitmap (one reference for the caller; the mask holds one on the
// bitmap); nil when the host refuses the object. The same for the colours.
REALobject NewMask(rawhost::Host& host, REALobject bitmap, bool inverted = false,
                   uint8_t activeChannel = 0);
rawfx::MaskReader& MaskReaderOf(rawhost::Host& host, REALobject mask);

// New QuillmarColors.RGBColor (opaque black when constructed without components).
REALobject NewColor8(rawhost::Host& host, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
REALobject NewColor16(rawhost::Host& host, uint16_t r, uint16_t g, uint16_t b, uint16_t a = 65535);
rawfx::ColorRecord& ColorOf(rawhost::Host& host, REALobject color);

// The engine's thread pool: one thread per processor the process may use (its affinity mask
// and CPU quota, usable_cpus.h) unless set. Threads start on the
// first run and are joined at process exit. A synchronous run uses the calling thread as one
// of its threads, so with 1 it runs entirely on the caller. Call between runs.
void SetThreadCount(int threads);  // 0: back to the default
int ThreadCount();

// The engine's view of an effect instance (status, busy, progress, cancel), as the
// MPImageFilterRaw methods and properties expose them to the language.
rawfx::FilterBase& FilterBaseOf(rawhost::Host& host, REALobject effect);

// The header exactly as the engine fills it before a run, for tools that drive row workers
// through RunRows themselves.
void FillJobHeader(rawfx::FilterJob& job, rawfx::RawBitmapRecord* source,
                   rawfx::RawBitmapRecord* destination, rawfx::MaskReader* reader);

// The engine table that every MPImageFilterRaw instance points to.
const rawfx::FilterEngine& Engine();

}  // namespace rawcompanion
