// Reading and writing images in the formats people hand around: PNG through our own libpng
// path (the fastest, and it keeps every descriptive chunk), JPEG, TIFF and WebP through
// libvips. The colour profile and the metadata travel with the pixels from any format to any
// other where the output format can hold them. As for PNG, "-" names standard input or
// output, and a regular output file is replaced only once the new one is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/image.h"
#include "cli/png_io.h"

namespace rawcli {

enum class FileFormat { kPng, kJpeg, kTiff, kWebp };

// "png", "jpeg", "tiff", "webp".
const char* FileFormatName(FileFormat format);
// As people write them: "PNG", "JPEG", "TIFF", "WebP".
const char* FileFormatTitle(FileFormat format);
// A --format value: png, jpeg or jpg, tiff or tif, webp (any case).
std::optional<FileFormat> ParseFileFormat(std::string_view text);
// The format an output path names by its extension (.png, .jpg, .jpeg, .tif, .tiff, .webp).
std::optional<FileFormat> FormatOfExtension(const std::string& path);
// The extension written for a format in a batch with --format (".png", ".jpg", ...).
const char* ExtensionOf(FileFormat format);
// "png, jpeg (jpg), tiff (tif), webp"
const char* FileFormatNames();
// Whether the format stores 16 bits per channel, and an alpha channel.
bool Holds16Bits(FileFormat format);
bool HoldsAlpha(FileFormat format);

// What reading a file found besides its pixels and metadata.
struct ReadReport {
  FileFormat format = FileFormat::kPng;  // as its first bytes name it
  bool lossless = true;                  // false for JPEG and lossy WebP
  // Said to the user with the file: what reading changed or left out (only the first page of a
  // multi-page file was read, a CMYK image was converted to sRGB).
  std::vector<std::string> notes;
};

// Reads a PNG, JPEG, TIFF or WebP file into 8- or 16-bit grey, grey+alpha, RGB or RGBA. The
// file is opened once; its first bytes, not its name, pick the format, and only that format's
// loader sees it: anything else is refused (format_sniff.h). A damaged file is refused at the
// decoder's first warning. `metadata` gets the ICC profile, the text, EXIF and XMP; `report`
// the format, whether it was lossless, and notes (CMYK converted to sRGB, pages left out).
// Errors read "cannot read 'PATH': REASON" as ReadPng's do.
bool ReadImage(const std::string& path, Image* image, std::string* error,
               PngMetadata* metadata = nullptr, ReadReport* report = nullptr);

struct ImageWriteOptions {
  FileFormat format = FileFormat::kPng;
  int compression = kDefaultCompression;  // PNG only
  int quality = 0;                        // JPEG and WebP, 1..100; 0 the default (90 and 80)
  int threads = 0;                        // PNG encoding; 0: one a processor the process may use
  bool lossless = false;  // WebP without a quality: lossless (a lossless input stays lossless)
  const PngMetadata* metadata = nullptr;
};
constexpr int kDefaultJpegQuality = 90;
constexpr int kDefaultWebpQuality = 80;

// Writes `image` in `options.format`. The image must already fit the format (8 bits and no
// alpha for JPEG, 8 bits for WebP: see FitToFormat); false with "cannot write 'PATH': REASON".
bool WriteImage(const std::string& path, const Image& image, std::string* error,
                const ImageWriteOptions& options);

// Whether a file of format `input` gives every piece of metadata that an `output` file's
// header carries before its pixels: a TIFF's EXIF is read only once its pixels have been, and
// a PNG's chunks after its pixels (text, time, EXIF, XMP) can follow a PNG output's pixels
// but belong in the header of any other format.
bool MetadataBeforePixels(FileFormat input, FileFormat output);

// Makes `image` storable in `format` at `depth` (8, 16, or 0 for the image's own): samples
// scaled to the depth with rounding, the alpha channel dropped where the format has none.
// Each change a user did not ask for is described in `notes`.
void FitToFormat(Image* image, FileFormat format, int depth, std::string* notes);

}  // namespace rawcli
