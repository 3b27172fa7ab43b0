#include "cli/webp_write.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <memory>
#include <new>

#include "cli/errno_words.h"
#include "cli/png_deflate.h"
#include "cli/resolution_units.h"
#include "cli/strip_threads.h"
#include "cli/tiff_exif.h"

namespace rawcli {
namespace {

// libwebp's lossless preset 6, its default effort (method 4, quality 75): on the 2048 x 2048
// test card 30% faster than the quality 100 libvips was given, for a file 0.2% larger.
constexpr int kLosslessLevel = 6;

const char* EncoderWords(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "WebP holds at most 16383 pixels a side";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the image is too large for a WebP file (4 GB)";
    default:
      return "the WebP encoder failed";
  }
}

struct PictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
struct MuxFree {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// libwebp takes RGB or RGBA: grey images are spread to three channels, alpha kept.
std::vector<uint8_t> AsColour(const Image& image) {
  const bool alpha = HasAlpha(image.model());
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width()) * image.height() * channels);
  size_t i = 0;
  for (int32_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < image.width(); ++x, row += image.channels()) {
      rgb[i++] = row[0];
      rgb[i++] = row[0];
      rgb[i++] = row[0];
      if (alpha) rgb[i++] = row[1];
    }
  }
  return rgb;
}

// The profile, EXIF and XMP chunks around the encoded image; WebP has no resolution of its
// own, so it goes into the EXIF block (tiff_exif.h).
bool AddChunks(const PngMetadata& m, std::vector<uint8_t>* file, std::string* reason) {
  std::vector<uint8_t> exif = m.resolution && m.resolution->unit == kPhysPerMetre &&
                                      m.resolution->x > 0 && m.resolution->y > 0
                                  ? ExifWithResolution(m.exif, *m.resolution)
                                  : m.exif;
  const bool icc = m.icc && !m.icc->profile.empty();
  if (!icc && exif.empty() && m.xmp.empty()) return true;
  const WebPData image = {file->data(), file->size()};
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&image, 0));
  auto set = [&](const char* fourcc, const std::vector<uint8_t>& bytes) {
    const WebPData chunk = {bytes.data(), bytes.size()};
    return bytes.empty() || WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
  };
  WebPData assembled = {nullptr, 0};
  if (mux == nullptr || (icc && !set("ICCP", m.icc->profile)) || !set("EXIF", exif) ||
      !set("XMP ", m.xmp) || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    *reason = "the WebP metadata could not be added";
    return false;
  }
  file->assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return true;
}

}  // namespace

bool EncodeWebp(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason) {
  if (image.depth() != 8) {
    *reason = "WebP holds 8 bits per channel";
    return false;
  }
  if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) {
    *reason = EncoderWords(VP8_ENC_ERROR_BAD_DIMENSION);
    return false;
  }
  WebPConfig config;
  const int quality = options.quality > 0 ? options.quality : kDefaultWebpQuality;
  // Quality 100 asks for the lossless coder, as in ImageMagick; so does options.lossless (a
  // lossless input) when no quality is given.
  const bool lossless = options.quality == 100 || (options.quality == 0 && options.lossless);
  if (lossless) {
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel)) {
      *reason = "the WebP encoder failed to start";
      return false;
    }
    // Without it libwebp replaces the colour under fully transparent pixels to save bytes.
    config.exact = 1;
  } else if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality))) {
    *reason = "the WebP encoder failed to start";
    return false;
  }
  // libwebp's only parallelism: lossy coding analyses and filters on a second thread (a whole
  // run at 4096 x 4096 from 2.6 s to 1.8 s, the same bytes); lossless coding uses it only where
  // it tries several ways to code an image (above preset 6), so it changes nothing there.
  // A WebP is one stream, which cannot be cut into strips as a JPEG can.
  config.thread_level = EncoderThreads(options.threads) > 1 ? 1 : 0;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    *reason = "the WebP encoder failed to start";
    return false;
  }
  std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  picture.width = image.width();
  picture.height = image.height();
  picture.use_argb = lossless ? 1 : 0;
  const bool alpha = HasAlpha(image.model());
  std::vector<uint8_t> colour;
  const uint8_t* pixels = image.Row(0);
  int stride = static_cast<int>(image.RowBytes());
  if (IsGray(image.model())) {
    try {
      colour = AsColour(image);
    } catch (const std::bad_alloc&) {
      *reason = "out of memory";
      return false;
    }
    pixels = colour.data();
    stride = image.width() * (alpha ? 4 : 3);
  }
  if (!(alpha ? WebPPictureImportRGBA(&picture, pixels, stride)
              : WebPPictureImportRGB(&picture, pixels, stride))) {
    *reason = "out of memory";
    return false;
  }
  colour = {};
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) {
    WebPMemoryWriterClear(&writer);
    *reason = EncoderWords(picture.error_code);
    return false;
  }
  try {
    out->assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return options.metadata == nullptr || AddChunks(*options.metadata, out, reason);
  } catch (const std::bad_alloc&) {
    WebPMemoryWriterClear(&writer);
    *reason = "out of memory";
    return false;
  }
}

bool SaveWebp(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  std::vector<uint8_t> bytes;
  if (!EncodeWebp(image, options, &bytes, reason)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  return true;
}

}  // namespace rawcli
