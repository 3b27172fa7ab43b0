#include "cli/image_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "cli/errno_words.h"
#include "cli/format_sniff.h"
#include "cli/input_file.h"
#include "cli/jpeg_write.h"
#include "cli/shown.h"
#include "cli/tiff_exif.h"
#include "cli/tiff_write.h"
#include "cli/vips_io.h"
#include "cli/webp_read.h"
#include "cli/webp_write.h"

namespace rawcli {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Going up and down again gives the same value: 128 becomes 128 * 257 = 32896, and (32896 * 255 +
// 32767) / 65535 is 128 again. Adding 32767, just under half the divisor, does the rounding, and
// the largest sum, 16744192, fits easily in 32 bits.
uint32_t Rescale(uint32_t value, int from, int to) {
  if (from == to) return value;
  // 8 -> 16 repeats the byte (255 -> 65535); 16 -> 8 rounds to the nearest of 255 steps.
  return to == 16 ? value * 257 : (value * 255 + 32767) / 65535;
}

}  // namespace

const char* FileFormatName(FileFormat format) {
  switch (format) {
    case FileFormat::kPng:
      return "png";
    case FileFormat::kJpeg:
      return "jpeg";
    case FileFormat::kTiff:
      return "tiff";
    case FileFormat::kWebp:
      return "webp";
  }
  return "?";
}

const char* FileFormatTitle(FileFormat format) {
  switch (format) {
    case FileFormat::kPng:
      return "PNG";
    case FileFormat::kJpeg:
      return "JPEG";
    case FileFormat::kTiff:
      return "TIFF";
    case FileFormat::kWebp:
      return "WebP";
  }
  return "?";
}

// Each result is also a spelling that FormatOfExtension maps back to the same format.
const char* ExtensionOf(FileFormat format) {
  switch (format) {
    case FileFormat::kPng:
      return ".png";
    case FileFormat::kJpeg:
      return ".jpg";
    case FileFormat::kTiff:
      return ".tif";
    case FileFormat::kWebp:
      return ".webp";
  }
  return "";
}

const char* FileFormatNames() { return "png, jpeg (jpg), tiff (tif), webp"; }

// Expects the bare name without a dot; empty or unknown text gives nullopt.
std::optional<FileFormat> ParseFileFormat(std::string_view text) {
  const std::string name = Lower(text);
  if (name == "png") return FileFormat::kPng;
  if (name == "jpeg" || name == "jpg") return FileFormat::kJpeg;
  if (name == "tiff" || name == "tif") return FileFormat::kTiff;
  if (name == "webp") return FileFormat::kWebp;
  return std::nullopt;
}

// The extension includes its dot, so "a.PNG" gives ".PNG" and, with the dot cut, kPng. "photo."
// gives just "." and stops at the size test, and a file called ".png" has no extension at all by
// std::filesystem's rules.
std::optional<FileFormat> FormatOfExtension(const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  if (extension.size() < 2) return std::nullopt;
  return ParseFileFormat(std::string_view(extension).substr(1));
}

bool Holds16Bits(FileFormat format) {
  return format == FileFormat::kPng || format == FileFormat::kTiff;
}
bool HoldsAlpha(FileFormat format) { return format != FileFormat::kJpeg; }

bool ReadImage(const std::string& path, Image* image, std::string* error, PngMetadata* metadata,
               ReadReport* report) {
  ReadReport unused;
  if (report == nullptr) report = &unused;
  *report = ReadReport();
  auto fail = [&](const std::string& reason) {
    *error = "cannot read " + ShownInput(path) + ": " + reason;
    return false;
  };
  InputFile input;
  std::string reason;
  if (!input.Open(path, &reason)) return fail(reason);
  const std::optional<FileFormat> format = SniffFormat(input.head());
  if (!format) return fail(NotOurFormat(input.head()));
  report->format = *format;
  // A stream is taken into memory once, bounded, and decoded from there: it cannot be read
  // twice, and what the look at its head took is in the bytes too.
  if (!input.seekable() && !input.ReadAll(&reason)) return fail(reason);
  if (*format == FileFormat::kPng) {
    std::unique_ptr<std::FILE, FileCloser> file(input.OpenStream());
    if (!file) return fail(ErrnoWords(errno));
    return ReadPngFrom(file.get(), path, image, error, nullptr, metadata);
  }
  if (!StartVips(&reason)) return fail(reason);
  if (*format == FileFormat::kWebp) {
    if (input.seekable() && !input.ReadAll(&reason)) return fail(reason);
    if (!ReadWebp(input.bytes(), image, metadata, report, &reason)) return fail(reason);
    return true;
  }
  std::unique_ptr<VipsSource, Unref> source = VipsSourceOf(input);
  if (!source) return fail(VipsReason());
  if (!ReadVipsSource(source.get(), *format, image, metadata, report, &reason)) return fail(reason);
  // libvips 8.14 reads no EXIF from TIFF: the file's own first IFD holds it (tiff_exif.h).
  if (*format == FileFormat::kTiff && metadata != nullptr) {
    metadata->exif = ExifOfTiff(ReaderOf(input));
  }
  return true;
}

// libvips reads JPEG and TIFF for the tool, but the tool writes JPEG, TIFF and WebP with its
// own encoders: libvips' savers encode on one thread (a JPEG is one entropy-coded stream there,
// a TIFF's strips are deflated one after another), and libvips 8.14 cannot ask libwebp for
// exact lossless coding. Each writer cuts the image into strips and encodes them on
// options.threads threads. Reading stays one stream where the format makes it one: a JPEG
// without restart markers (what cameras and most tools write) and a WebP can only be decoded
// from their first byte on, so libvips and libwebp decode them on one thread; a TIFF's strips
// could be read apart, but libvips reads a strip file in order.
bool WriteImage(const std::string& path, const Image& image, std::string* error,
                const ImageWriteOptions& options) {
  if (options.format == FileFormat::kPng) {
    PngWriteOptions png;
    png.compression = options.compression;
    png.threads = options.threads;
    png.metadata = options.metadata;
    return WritePng(path, image, error, png);
  }
  if (image.empty()) {
    *error = (path == kStdioName ? std::string("cannot write standard output")
                                 : "cannot write '" + path + "'") +
             ": the image has no pixels";
    return false;
  }
  const auto save = options.format == FileFormat::kJpeg   ? SaveJpeg
                    : options.format == FileFormat::kTiff ? SaveTiff
                                                          : SaveWebp;
  return WriteThrough(
      path,
      [&](std::FILE* file, std::string* reason) { return save(file, image, options, reason); },
      error);
}

bool MetadataBeforePixels(FileFormat input, FileFormat output) {
  if (input == FileFormat::kTiff) return false;
  return input != FileFormat::kPng || output == FileFormat::kPng;
}

// Settles depth first, then alpha, and converts once for both. New notes are appended after "; ",
// so text already in `notes` is kept.
void FitToFormat(Image* image, FileFormat format, int depth, std::string* notes) {
  const int from = image->depth();
  int to = depth != 0 ? depth : from;
  // Used only where the format cannot hold 16 bits, which leaves just JPEG and WebP to tell apart.
  const char* name = format == FileFormat::kJpeg ? "JPEG" : "WebP";
  // A request for depth 8 makes `to` 8 beforehand, so that reduction passes without a note; a
  // 16-bit image with depth 0 going to WebP gets one.
  if (to == 16 && !Holds16Bits(format)) {
    to = 8;
    *notes += std::string(notes->empty() ? "" : "; ") + name +
              " holds 8 bits per channel: the 16-bit result is written at 8 bits";
  }
  ColorModel model = image->model();
  if (HasAlpha(model) && !HoldsAlpha(format)) {
    model = model == ColorModel::kRGBA ? ColorModel::kRGB : ColorModel::kGray;
    *notes += std::string(notes->empty() ? "" : "; ") +
              "JPEG has no alpha channel: the result's alpha is dropped";
  }
  // An image that already fits keeps its pixels, without a second buffer.
  if (to == from && model == image->model()) return;
  Image out(image->width(), image->height(), model, to, Image::kUninitialized);
  const int channels = out.channels();
  for (int32_t y = 0; y < out.height(); ++y) {
    for (int32_t x = 0; x < out.width(); ++x) {
      // Running over the output's channels is what drops alpha: it comes last, so RGBA to RGB
      // copies channels 0 to 2 and leaves 3 behind. Colours are not blended with anything.
      for (int c = 0; c < channels; ++c) out.Set(x, y, c, Rescale(image->Get(x, y, c), from, to));
    }
  }
  *image = std::move(out);
}

}  // namespace rawcli
