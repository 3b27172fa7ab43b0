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

#include "cli/tiff_exif.h"
#include "cli/vips_io.h"
#include "cli/webp_read.h"

namespace rawcli {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Shown(const std::string& path) {
  return path == kStdioName ? "standard input" : "'" + path + "'";
}

bool IsPngSignature(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= 1 && std::memcmp(bytes, kSignature, std::min(size, sizeof kSignature)) == 0;
}

uint32_t Rescale(uint32_t value, int from, int to) {
  if (from == to) return value;
  // 8 -> 16 repeats the byte (255 -> 65535); 16 -> 8 rounds to the nearest of 255 steps.
  return to == 16 ? value * 257 : (value * 255 + 32767) / 65535;
}

bool IsWebp(const uint8_t* bytes, size_t size) {
  return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}
bool IsTiff(const uint8_t* bytes, size_t size) {
  return size >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0);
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

std::optional<FileFormat> ParseFileFormat(std::string_view text) {
  const std::string name = Lower(text);
  if (name == "png") return FileFormat::kPng;
  if (name == "jpeg" || name == "jpg") return FileFormat::kJpeg;
  if (name == "tiff" || name == "tif") return FileFormat::kTiff;
  if (name == "webp") return FileFormat::kWebp;
  return std::nullopt;
}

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
    *error = "cannot read " + Shown(path) + ": " + reason;
    return false;
  };
  const bool stdio = path == kStdioName;
  uint8_t head[12] = {};
  size_t got = 0;
  if (stdio) {
    // One byte tells PNG (0x89) from JPEG, TIFF and WebP, and one byte can be pushed back.
    const int c = std::getc(stdin);
    if (c != EOF) {
      head[0] = static_cast<uint8_t>(c);
      got = 1;
      std::ungetc(c, stdin);
    }
  } else if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
  }
  // An empty, missing or unreadable file, and PNG itself, get ReadPng's own words.
  if (got == 0 || IsPngSignature(head, got)) {
    return ReadPng(path, image, error, nullptr, metadata);
  }
  std::string reason;
  if (!StartVips(&reason)) return fail(reason);
  VipsHandle in;
  std::vector<uint8_t> piped;  // outlives `in`, which reads from it
  if (stdio) {
    // stdin's buffer already holds what the peek read ahead, so the rest comes through it too.
    try {
      uint8_t chunk[1 << 16];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        piped.insert(piped.end(), chunk, chunk + n);
      }
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    if (IsWebp(piped.data(), piped.size())) {
      return ReadWebp(piped, image, metadata, report, &reason) || fail(reason);
    }
    in.reset(vips_image_new_from_buffer(piped.data(), piped.size(), "", "access",
                                        VIPS_ACCESS_SEQUENTIAL, nullptr));
  } else if (IsWebp(head, got)) {
    // A WebP file is decoded from memory whole (webp_read.h).
    std::vector<uint8_t> whole;
    try {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) return fail(std::strerror(errno));
      uint8_t chunk[1 << 16];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        whole.insert(whole.end(), chunk, chunk + n);
      }
      std::fclose(file);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    return ReadWebp(whole, image, metadata, report, &reason) || fail(reason);
  } else {
    if (vips_foreign_find_load(path.c_str()) == nullptr) {
      vips_error_clear();
      return fail("not a PNG, JPEG, TIFF or WebP file");
    }
    in.reset(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  }
  if (!in) return fail(VipsReason());
  try {
    if (!ReadVips(in.get(), image, metadata, &reason)) return fail(reason);
    // libvips 8.14 reads no EXIF from TIFF: the file's own first IFD holds it (tiff_exif.h).
    const bool tiff = stdio ? IsTiff(piped.data(), piped.size()) : IsTiff(head, got);
    if (tiff && metadata != nullptr) {
      if (stdio) {
        metadata->exif = ExifOfTiff(ReaderOf(piped));
      } else if (const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        metadata->exif = ExifOfTiff(ReaderOfFile(fd));
        close(fd);
      }
    }
    report->format = tiff ? FileFormat::kTiff : FileFormat::kJpeg;
    report->lossless = tiff;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return true;
}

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
  return WriteThrough(
      path,
      [&](std::FILE* file, std::string* reason) { return SaveVips(file, image, options, reason); },
      error);
}

void FitToFormat(Image* image, FileFormat format, int depth, std::string* notes) {
  const int from = image->depth();
  int to = depth != 0 ? depth : from;
  const char* name = format == FileFormat::kJpeg ? "JPEG" : "WebP";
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
  if (to == from && model == image->model()) return;
  Image out(image->width(), image->height(), model, to, Image::kUninitialized);
  const int channels = out.channels();
  for (int32_t y = 0; y < out.height(); ++y) {
    for (int32_t x = 0; x < out.width(); ++x) {
      for (int c = 0; c < channels; ++c) out.Set(x, y, c, Rescale(image->Get(x, y, c), from, to));
    }
  }
  *image = std::move(out);
}

}  // namespace rawcli
