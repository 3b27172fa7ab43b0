/*
 * Moves pixels and metadata between image files and Image. ReadImage peeks at the first bytes and
 * hands PNG, and anything it gets no byte from, to ReadPng; other input goes through libvips,
 * where ReadVips checks the image before it allocates and then copies rows and metadata.
 * WriteImage sends PNG to WritePng and the other formats to SaveVips by way of WriteThrough, and
 * FitToFormat has to run before it when the depth or alpha does not suit the format. StartVips
 * must succeed before any other libvips call, and the libvips helpers share its error buffer,
 * which VipsReason reads and empties.
 */
#include "cli/image_io.h"

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace rawcli {
namespace {

namespace fs = std::filesystem;

// libvips' EXIF blobs carry the JPEG APP1 prefix; PngMetadata keeps the bare TIFF structure.
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The text key that TIFF's ImageDescription tag is read into and written from.
constexpr const char* kDescriptionKey = "Description";

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// libvips starts once per process; a failure to start is reported by every later call.
bool StartVips(std::string* reason) {
  static std::once_flag once;
  static bool started = false;
  // Callers that arrive during the first start wait here until it is finished, so the plain bool
  // can be read afterwards without a lock. A failed start is not tried again: `started` stays
  // false for the rest of the process.
  std::call_once(once, [] {
    started = vips_init("rawfx") == 0;
    // libvips caches what it opened by file name; a file rewritten in the same run must be
    // read anew.
    if (started) vips_cache_set_max(0);
  });
  if (!started) *reason = "libvips could not start";
  return started;
}

// The message libvips left, in one line, and the buffer cleared for the next call.
std::string VipsReason() {
  // The text is copied before the clear, since the buffer belongs to libvips. A buffer of "a\nb\n"
  // loses its last newline and comes back as "libvips: a;b"; an empty one gives the fixed wording.
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ';';
  }
  return text.empty() ? std::string("libvips failed") : "libvips: " + text;
}

// Drops one GObject reference. Taking void* lets the same deleter serve images, regions and
// targets.
struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using VipsHandle = std::unique_ptr<VipsImage, Unref>;

// Suits read errors only: on the write side the same "-" means standard output, so WriteImage
// words its own message.
std::string Shown(const std::string& path) {
  return path == kStdioName ? "standard input" : "'" + path + "'";
}

// Returns a copy, because the bytes libvips points to live only as long as the image. An absent
// field gives an empty vector; asking for its type first keeps the lookup from leaving an error in
// libvips' buffer for a field that is merely optional.
std::vector<uint8_t> Blob(VipsImage* image, const char* name) {
  const void* data = nullptr;
  size_t size = 0;
  if (vips_image_get_typeof(image, name) == 0 ||
      vips_image_get_blob(image, name, &data, &size) != 0 || data == nullptr) {
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + size};
}

void TakeVipsMetadata(VipsImage* image, PngMetadata* m) {
  *m = PngMetadata();
  // The blob holds just the profile's bytes, so the name is a fixed one.
  if (std::vector<uint8_t> icc = Blob(image, VIPS_META_ICC_NAME); !icc.empty()) {
    m->icc = PngMetadata::Icc{"ICC profile", std::move(icc)};
  }
  m->exif = Blob(image, VIPS_META_EXIF_NAME);
  // The prefix is removed only if it is really there; a blob that already starts with the TIFF
  // structure is kept whole. PutVipsMetadata adds the six bytes again on the way out.
  if (m->exif.size() >= sizeof kExifPrefix &&
      std::equal(kExifPrefix, kExifPrefix + sizeof kExifPrefix, m->exif.begin())) {
    m->exif.erase(m->exif.begin(), m->exif.begin() + sizeof kExifPrefix);
  }
  m->xmp = Blob(image, VIPS_META_XMP_NAME);
  const char* description = nullptr;
  if (vips_image_get_typeof(image, VIPS_META_IMAGEDESCRIPTION) != 0 &&
      vips_image_get_string(image, VIPS_META_IMAGEDESCRIPTION, &description) == 0 &&
      description != nullptr) {
    m->texts.push_back({-1, kDescriptionKey, description, "", ""});
  }
}

// Copies the decoded pixels band by band of rows, in the order a sequential loader makes
// them, straight into the image.
bool ReadVips(VipsImage* in, Image* image, PngMetadata* metadata, std::string* reason) {
  const int bands = vips_image_get_bands(in);
  const VipsBandFormat format = vips_image_get_format(in);
  const VipsInterpretation kind = vips_image_get_interpretation(in);
  // This must be asked apart from the channel count: CMYK has four bands, so it would pass the
  // next check and be taken for RGBA.
  if (kind == VIPS_INTERPRETATION_CMYK) {
    *reason = "CMYK images are not supported; convert it to RGB first";
    return false;
  }
  if (bands < 1 || bands > 4) {
    *reason = "the image has " + std::to_string(bands) + " channels; rawfx reads 1 to 4";
    return false;
  }
  if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) {
    *reason = "the samples are not 8- or 16-bit whole numbers (" +
              std::string(vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format)) +
              "); rawfx reads 8 and 16 bits per channel";
    return false;
  }
  // In 64 bits the product cannot overflow, as each side comes from an int. The limits are checked
  // before the allocation below, so an oversized header costs no pixel memory.
  const uint64_t width = static_cast<uint64_t>(vips_image_get_width(in));
  const uint64_t height = static_cast<uint64_t>(vips_image_get_height(in));
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    *reason = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; rawfx accepts at most " + std::to_string(kMaxImageSide) +
              " pixels a side and " + std::to_string(kMaxImagePixels >> 20) +
              " million pixels in all";
    return false;
  }
  // The cast works because each ColorModel value equals its channel count. The pixels go into a
  // local image, so a decoding failure half way leaves the caller's image as it was.
  Image out(static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<ColorModel>(bands), format == VIPS_FORMAT_USHORT ? 16 : 8,
            Image::kUninitialized);
  std::unique_ptr<VipsRegion, Unref> region(vips_region_new(in));
  constexpr int32_t kBandRows = 64;
  // Strips go strictly from top to bottom, as sequential access requires. The last one is cut to
  // what remains: a height of 150 gives strips of 64, 64 and 22 rows.
  for (int32_t y = 0; y < out.height(); y += kBandRows) {
    VipsRect rect = {0, y, out.width(), std::min(kBandRows, out.height() - y)};
    if (vips_region_prepare(region.get(), &rect) != 0) {
      *reason = VipsReason();
      return false;
    }
    // Rows are copied one at a time because the region's line spacing need not equal RowBytes,
    // while Image packs its rows without gaps.
    for (int32_t row = 0; row < rect.height; ++row) {
      std::memcpy(out.Row(y + row), VIPS_REGION_ADDR(region.get(), 0, y + row), out.RowBytes());
    }
  }
  // Reached only when every row has been decoded, so a failed read does not alter the caller's
  // metadata here.
  if (metadata != nullptr) TakeVipsMetadata(in, metadata);
  *image = std::move(out);
  return true;
}

// Compares as many bytes as there are, up to eight. From standard input there is just one, and
// 0x89 alone then counts as PNG; with no bytes the answer is false.
bool IsPngSignature(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= 1 && std::memcmp(bytes, kSignature, std::min(size, sizeof kSignature)) == 0;
}

// Attaches what the metadata holds to the image, from where the savers pick it up. The copying
// setters matter for EXIF, whose prefixed bytes sit in a local vector that is gone before the save
// starts.
void PutVipsMetadata(VipsImage* image, const PngMetadata& m, FileFormat format) {
  if (m.icc && !m.icc->profile.empty()) {
    vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, m.icc->profile.data(),
                             m.icc->profile.size());
  }
  if (!m.exif.empty()) {
    std::vector<uint8_t> exif(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
    exif.insert(exif.end(), m.exif.begin(), m.exif.end());
    vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, exif.data(), exif.size());
  }
  if (!m.xmp.empty())
    vips_image_set_blob_copy(image, VIPS_META_XMP_NAME, m.xmp.data(), m.xmp.size());
  if (format == FileFormat::kTiff) {
    // TIFF has one ImageDescription, so the first text with the key wins and later ones are left
    // out.
    for (const PngMetadata::Text& text : m.texts) {
      if (text.key == kDescriptionKey) {
        vips_image_set_string(image, VIPS_META_IMAGEDESCRIPTION, text.text.c_str());
        break;
      }
    }
  }
}

bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  if (!StartVips(reason)) return false;
  // libvips writes to the descriptor itself, past the FILE's buffer, so bytes still waiting there
  // have to go out first to keep their place.
  if (std::fflush(file) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  // Wraps the pixels without copying them; libvips only reads them.
  VipsHandle in(vips_image_new_from_memory(
      image.bytes().data(), image.bytes().size(), image.width(), image.height(), image.channels(),
      image.depth() == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR));
  if (!in) {
    *reason = VipsReason();
    return false;
  }
  const bool gray = IsGray(image.model());
  const bool wide = image.depth() == 16;
  // Raw memory says nothing about colour, so the interpretation is set from the model and depth:
  // 16-bit grey becomes GREY16, 8-bit RGB or RGBA becomes sRGB.
  in->Type = gray ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                  : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  if (options.metadata != nullptr) PutVipsMetadata(in.get(), *options.metadata, options.format);
  std::unique_ptr<VipsTarget, Unref> target(vips_target_new_to_descriptor(fileno(file)));
  if (!target) {
    *reason = VipsReason();
    return false;
  }
  // Starts as a failure, so a format that no saver below handles is reported rather than taken for
  // a finished file. PNG is such a case; WriteImage sends it elsewhere.
  int status = -1;
  switch (options.format) {
    case FileFormat::kJpeg:
      status = vips_jpegsave_target(in.get(), target.get(), "Q",
                                    options.quality > 0 ? options.quality : kDefaultJpegQuality,
                                    nullptr);
      break;
    case FileFormat::kTiff:
      // Deflate with the horizontal predictor: lossless at both depths, and what photographers'
      // tools read everywhere.
      status = vips_tiffsave_target(in.get(), target.get(), "compression",
                                    VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "predictor",
                                    VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
      break;
    case FileFormat::kWebp: {
      // As in ImageMagick, quality 100 asks for the lossless coder.
      const int quality = options.quality > 0 ? options.quality : kDefaultWebpQuality;
      status = vips_webpsave_target(in.get(), target.get(), "Q", quality, "lossless",
                                    quality == 100 ? TRUE : FALSE, nullptr);
      break;
    }
    case FileFormat::kPng:
      break;
  }
  if (status != 0) {
    *reason = VipsReason();
    return false;
  }
  return true;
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

bool ReadImage(const std::string& path, Image* image, std::string* error, PngMetadata* metadata) {
  // Returns false so that callers can write `return fail(...)`. ReadPng's errors do not pass
  // through it.
  auto fail = [&](const std::string& reason) {
    *error = "cannot read " + Shown(path) + ": " + reason;
    return false;
  };
  const bool stdio = path == kStdioName;
  uint8_t head[8] = {};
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
    // A short file may give fewer than eight bytes; `got` keeps the comparison to those that were
    // read. The file is closed again, and whichever reader is chosen opens it from the start.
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
    // Sequential access makes libvips decode as rows are asked for, which suits the top-down
    // strips in ReadVips. The same holds for the file branch.
    in.reset(vips_image_new_from_buffer(piped.data(), piped.size(), "", "access",
                                        VIPS_ACCESS_SEQUENTIAL, nullptr));
  } else {
    // The failed search leaves a message in libvips' buffer. It is cleared because a plainer one
    // is given here, and it would otherwise show up in the next VipsReason.
    if (vips_foreign_find_load(path.c_str()) == nullptr) {
      vips_error_clear();
      return fail("not a PNG, JPEG, TIFF or WebP file");
    }
    in.reset(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  }
  if (!in) return fail(VipsReason());
  // Image's constructor throws when the pixels do not fit in memory; that becomes an ordinary read
  // error here.
  try {
    if (!ReadVips(in.get(), image, metadata, &reason)) return fail(reason);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return true;
}

bool WriteImage(const std::string& path, const Image& image, std::string* error,
                const ImageWriteOptions& options) {
  // The compression and thread settings are used on this path only, and quality on the other.
  if (options.format == FileFormat::kPng) {
    PngWriteOptions png;
    png.compression = options.compression;
    png.threads = options.threads;
    png.metadata = options.metadata;
    return WritePng(path, image, error, png);
  }
  // Refused before WriteThrough is called, so nothing has been done to the output yet.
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
