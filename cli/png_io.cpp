#include "cli/png_io.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace rawcli {
namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// libpng reports failures through a callback that must not return. The callback records the
// message and jumps back to the setjmp in Decode/Encode; those functions keep every piece of
// state in this context (never in their own locals), so nothing is clobbered by the jump
// and no C++ destructor is skipped: only libpng's own C frames are unwound.
struct PngContext {
  std::FILE* file = nullptr;
  char message[256] = {};
  bool ioFailed = false;
  std::vector<png_bytep> rows;
};

void SetMessage(PngContext* context, const char* text) {
  if (context->message[0] == '\0')
    std::snprintf(context->message, sizeof context->message, "%s", text);
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  SetMessage(static_cast<PngContext*>(png_get_error_ptr(png)), message);
  std::longjmp(png_jmpbuf(png), 1);
}

// Warnings (unknown profiles, odd text chunks) do not stop a read and are not worth a line.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, context->file) != length) {
    context->ioFailed = true;
    png_error(png, "the file ends early (truncated)");
  }
}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, context->file) != length) {
    context->ioFailed = true;
    png_error(png, "the data could not be written (is the disk full?)");
  }
}

void FlushBytes(png_structp) {}

const char* ColorTypeName(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "grey+alpha";
    case PNG_COLOR_TYPE_PALETTE:
      return "palette";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA";
  }
  return "unknown";
}

struct Outcome {
  std::string reason;  // empty on success
};

// All state that must survive a jump lives in the caller's objects behind these pointers;
// the locals declared after setjmp are plain values that the error path never reads.
void Decode(png_structp png, png_infop info, PngContext* context, Image* image,
            PngFileFormat* format, Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = context->ioFailed
                          ? std::string(context->message)
                          : std::string("the PNG data is damaged (") + context->message + ")";
    return;
  }
  png_set_read_fn(png, context, ReadBytes);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  format->colorType = ColorTypeName(colorType);
  format->bitDepth = bitDepth;
  format->transparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  format->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  if (width == 0 || height == 0) {
    outcome->reason = "the image has no pixels";
    return;
  }
  if (width > kMaxImageSide || height > kMaxImageSide ||
      uint64_t{width} * height > kMaxImagePixels) {
    outcome->reason = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels; rawfx accepts at most " + std::to_string(kMaxImageSide) +
                      " pixels a side and " + std::to_string(kMaxImagePixels >> 20) +
                      " million pixels in all";
    return;
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && kLittleEndianHost) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16)) {
    outcome->reason = "the PNG layout is not supported after expansion";
    return;
  }
  *image = Image(static_cast<int32_t>(width), static_cast<int32_t>(height),
                 static_cast<ColorModel>(channels), depth);
  if (png_get_rowbytes(png, info) != image->RowBytes()) {
    outcome->reason = "the PNG row size does not match its header";
    return;
  }
  context->rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) context->rows[y] = image->Row(static_cast<int32_t>(y));
  png_read_image(png, context->rows.data());
  png_read_end(png, nullptr);
}

void Encode(png_structp png, png_infop info, PngContext* context, const Image* image,
            Outcome* outcome) {
  if (setjmp(png_jmpbuf(png))) {
    outcome->reason = context->message;
    return;
  }
  png_set_write_fn(png, context, WriteBytes, FlushBytes);
  static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, static_cast<uint32_t>(image->width()),
               static_cast<uint32_t>(image->height()), image->depth(),
               kColorTypes[image->channels() - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (image->depth() == 16 && kLittleEndianHost) png_set_swap(png);
  context->rows.resize(static_cast<size_t>(image->height()));
  for (int32_t y = 0; y < image->height(); ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    context->rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image->Row(y));
  }
  png_write_image(png, context->rows.data());
  png_write_end(png, nullptr);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace

bool ReadPng(const std::string& path, Image* image, std::string* error, PngFileFormat* fileFormat) {
  auto fail = [&](const std::string& reason) {
    *error = "cannot read '" + path + "': " + reason;
    return false;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("it is a directory");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(LowerFirst(std::strerror(errno)));

  png_byte signature[8];
  const size_t got = std::fread(signature, 1, sizeof signature, file.get());
  if (got == 0) return fail("the file is empty");
  if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    return fail("not a PNG file");
  }

  PngContext context;
  context.file = file.get();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  if (png == nullptr) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("out of memory");
  }
  PngFileFormat format;
  Outcome outcome;
  Image decoded;
  Decode(png, info, &context, &decoded, &format, &outcome);
  png_destroy_read_struct(&png, &info, nullptr);
  if (fileFormat != nullptr) *fileFormat = format;
  if (!outcome.reason.empty()) return fail(outcome.reason);
  *image = std::move(decoded);
  return true;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = "cannot write '" + path + "': " + reason;
    return false;
  };
  if (image.empty()) return fail("the image has no pixels");
  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (raw == nullptr) return fail(LowerFirst(std::strerror(errno)));
  std::unique_ptr<std::FILE, FileCloser> file(raw);

  PngContext context;
  context.file = raw;
  Outcome outcome;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    outcome.reason = "out of memory";
  } else {
    Encode(png, info, &context, &image, &outcome);
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file.release()) != 0 && outcome.reason.empty()) {
    outcome.reason = "the data could not be written (is the disk full?)";
  }
  if (!outcome.reason.empty()) {
    // Only a file of our own making is removed, never a device or anything else at the path.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    return fail(outcome.reason);
  }
  return true;
}

}  // namespace rawcli
