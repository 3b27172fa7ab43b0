// Reading and writing PNG files with libpng. Every libpng failure comes back as a sentence,
// never as a crash: files are untrusted input. The name "-" stands for standard input when
// reading and standard output when writing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/image.h"
#include "cli/image_limits.h"
#include "cli/output_file.h"
#include "cli/row_source.h"

namespace rawcli {

// What the file itself held before expansion, for `rawfx info`.
struct PngFileFormat {
  std::string colorType;  // "palette", "grey", "grey+alpha", "RGB", "RGBA"
  int bitDepth = 0;       // as stored: 1, 2, 4, 8 or 16
  bool transparencyChunk = false;
  bool interlaced = false;
};

// The header of a file and the image it reads as.
struct PngHeader {
  uint32_t width = 0, height = 0;
  ColorModel model = ColorModel::kRGBA;  // after expansion, as ReadPng delivers it
  int depth = 8;                         // 8 or 16, after expansion
  PngFileFormat stored;
};

// The chunks besides the pixels that describe the image rather than encode it: its colour
// space, its pixel size, its text and its time. An effect changes the values, not what they
// mean, so the result carries them on.
struct PngMetadata {
  struct Icc {
    std::string name;
    std::vector<uint8_t> profile;
  };
  struct Text {
    int compression = -1;  // libpng's: -1 tEXt, 0 zTXt, 1 iTXt, 2 compressed iTXt
    std::string key, text, language, translatedKey;
  };
  struct Resolution {
    uint32_t x = 0, y = 0;
    int unit = 0;
  };
  struct Time {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  std::optional<Icc> icc;
  std::optional<int32_t> gamma;                          // gAMA, times 100000
  std::optional<std::array<int32_t, 8>> chromaticities;  // cHRM white, red, green, blue x,y
  std::optional<int> srgbIntent;
  std::optional<Resolution> resolution;  // pHYs
  std::vector<Text> texts;
  std::optional<Time> time;
  // EXIF as a TIFF structure (no "Exif\0\0" prefix), as PNG's eXIf chunk holds it; the XMP
  // packet, read from and written to the iTXt chunk that PNG files carry it in.
  std::vector<uint8_t> exif;
  std::vector<uint8_t> xmp;
  // What of this a PNG held after its pixels, known only once its last row was read: the
  // texts from `firstTextAfterPixels` on, and the time, EXIF or XMP where flagged. A PNG
  // result puts them after its own pixels too, so that a file streamed (its header written
  // before the input's end was read) and one written whole are the same bytes.
  size_t firstTextAfterPixels = SIZE_MAX;
  bool timeAfterPixels = false;
  bool exifAfterPixels = false;
  bool xmpAfterPixels = false;
};

// `all` cut into what a PNG writes before its pixels and what after them (see above).
void SplitAtPixels(const PngMetadata& all, PngMetadata* before, PngMetadata* after);

// Reads `path` into `image`: palette images become RGB (RGBA with a transparency chunk),
// grey below 8 bits becomes 8-bit grey, 16-bit samples land in host byte order. On failure
// returns false and sets `error` to "cannot read 'PATH': REASON" ("cannot read standard
// input: ..." for "-"); an image too large for memory reads "out of memory".
bool ReadPng(const std::string& path, Image* image, std::string* error,
             PngFileFormat* fileFormat = nullptr, PngMetadata* metadata = nullptr);

// The same from a stream already open at the file's first byte (a file opened once and
// looked at, a pipe's bytes held in memory); `path` names the file in the messages only.
bool ReadPngFrom(std::FILE* file, const std::string& path, Image* image, std::string* error,
                 PngFileFormat* fileFormat = nullptr, PngMetadata* metadata = nullptr);

class InputFile;
class StripFormat;
struct ImageWriteOptions;

// The same a band of rows at a time (row_source.h), from `file` standing at the first byte
// of `input` (which it may read from memory, so the source keeps both): the header and the
// chunks before the pixels are read here, the rest by the source. An interlaced file, whose
// rows come whole only with its last pass, is decoded whole here.
std::unique_ptr<RowSource> OpenPngRows(std::unique_ptr<InputFile> input,
                                       std::unique_ptr<std::FILE, FileCloser> file,
                                       const std::string& path, PngMetadata* metadata,
                                       std::string* error);

// Reads only the header (and the chunks before it, into `metadata` when given), not the pixels.
bool ReadPngHeader(const std::string& path, PngHeader* header, std::string* error,
                   PngMetadata* metadata = nullptr);

// zlib level 1 with the "up" filter on every row: on the test card at 4096 x 4096 it encodes
// three times faster than libpng's defaults (level 6, filters chosen row by row) at 8 bits
// for a file 8% larger, and five times faster at 16 bits for a file 10% smaller.
constexpr int kDefaultCompression = -1;

struct PngWriteOptions {
  // kDefaultCompression: level 1 and the up filter, deflated on `threads` threads (0: one a
  // processor the process may use); or a zlib level 0..9 with libpng's own filters, on one thread.
  int compression = kDefaultCompression;
  int threads = 0;
  const PngMetadata* metadata = nullptr;  // chunks to carry on, if any
};

// Writes `image` as a PNG of its own channels and depth. A regular file (or one behind a
// symbolic link) is written to a fresh temporary file in its folder and renamed over the
// old one only once complete, so a failure leaves the old file as it was. On failure returns
// false and sets `error` to "cannot write 'PATH': REASON".
bool WritePng(const std::string& path, const Image& image, std::string* error,
              const PngWriteOptions& options = {});

// The default encoding strip by strip (strip_writer.h); nullptr for a zlib level of the
// user's, which libpng codes as one stream.
std::unique_ptr<StripFormat> PngStrips(const ImageWriteOptions& options, int32_t width,
                                       int32_t height, ColorModel model, int depth);

// Test seam: the function that puts the encoded bytes into the file, std::fwrite unless
// replaced (nullptr restores it), so that a full disk can be staged. It must set errno when
// it fails.
using FileWriter = size_t (*)(const void* data, size_t size, size_t count, std::FILE* file);
void SetFileWriterForTesting(FileWriter writer);

}  // namespace rawcli
