#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "cli/errno_words.h"
#include "cli/jpeg_write.h"
#include "cli/tiff_exif.h"
#include "cli/vips_io.h"
#include "cli/webp_write.h"

namespace rawcli {

bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  // libvips 8.14 cannot ask libwebp for exact lossless coding (webp_write.h), and encodes a
  // JPEG on one thread (jpeg_write.h).
  if (options.format == FileFormat::kWebp) return SaveWebp(file, image, options, reason);
  if (options.format == FileFormat::kJpeg) return SaveJpeg(file, image, options, reason);
  if (!StartVips(reason)) return false;
  if (std::fflush(file) != 0) {
    *reason = ErrnoWords(errno);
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
  in->Type = gray ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                  : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  if (options.metadata != nullptr) PutVipsMetadata(in.get(), *options.metadata, options.format);
  // JPEG goes straight into the stream: its encoder only ever writes forward. A TIFF is made
  // whole in memory first (below): libtiff seeks back to finish each directory, which a pipe
  // cannot take, and the EXIF block is added to the finished file.
  std::unique_ptr<VipsTarget, Unref> target(
      options.format == FileFormat::kJpeg ? vips_target_new_to_descriptor(fileno(file)) : nullptr);
  if (options.format == FileFormat::kJpeg && !target) {
    *reason = VipsReason();
    return false;
  }
  int status = -1;
  switch (options.format) {
    case FileFormat::kJpeg:
      status = vips_jpegsave_target(in.get(), target.get(), "Q",
                                    options.quality > 0 ? options.quality : kDefaultJpegQuality,
                                    nullptr);
      break;
    case FileFormat::kTiff: {
      // Deflate with the horizontal predictor: lossless at both depths, and what photographers'
      // tools read everywhere. libvips 8.14 writes no EXIF into TIFF: tiff_exif.h adds it.
      void* encoded = nullptr;
      size_t size = 0;
      status = vips_tiffsave_buffer(in.get(), &encoded, &size, "compression",
                                    VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "predictor",
                                    VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
      if (status != 0) break;
      std::unique_ptr<void, decltype(&g_free)> owned(encoded, &g_free);
      std::span<uint8_t> tiff(static_cast<uint8_t*>(encoded), size);
      std::vector<uint8_t> tail;
      if (options.metadata != nullptr && !options.metadata->exif.empty() &&
          !AddExifToTiff(options.metadata->exif, tiff, &tail, reason)) {
        return false;
      }
      if (std::fwrite(tiff.data(), 1, tiff.size(), file) != tiff.size() ||
          (!tail.empty() && std::fwrite(tail.data(), 1, tail.size(), file) != tail.size()) ||
          std::fflush(file) != 0) {
        *reason = ErrnoWords(errno);
        return false;
      }
      break;
    }
    case FileFormat::kWebp:  // SaveWebp, above
    case FileFormat::kPng:
      break;
  }
  if (status != 0) {
    *reason = VipsReason();
    return false;
  }
  return true;
}

}  // namespace rawcli
