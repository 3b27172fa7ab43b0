#include <cerrno>
#include <cstring>

#include "cli/vips_io.h"

namespace rawcli {

bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  if (!StartVips(reason)) return false;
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
  in->Type = gray ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                  : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  if (options.metadata != nullptr) PutVipsMetadata(in.get(), *options.metadata, options.format);
  std::unique_ptr<VipsTarget, Unref> target(vips_target_new_to_descriptor(fileno(file)));
  if (!target) {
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

}  // namespace rawcli
