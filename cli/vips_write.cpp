#include "cli/jpeg_write.h"
#include "cli/tiff_write.h"
#include "cli/vips_io.h"
#include "cli/webp_write.h"

namespace rawcli {

// libvips reads JPEG and TIFF but writes none of the three: its savers encode on one thread
// (a JPEG is one entropy-coded stream there, a TIFF's strips are deflated one after another),
// and libvips 8.14 cannot ask libwebp for exact lossless coding. Each writer cuts the image
// into strips and encodes them on options.threads threads. Reading stays one stream where the
// format makes it one: a JPEG without restart markers (what cameras and most tools write) and
// a WebP can only be decoded from their first byte on, so libvips and libwebp decode them on
// one thread; a TIFF's strips could be read apart, but libvips reads a strip file in order.
bool SaveVips(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason) {
  switch (options.format) {
    case FileFormat::kJpeg:
      return SaveJpeg(file, image, options, reason);
    case FileFormat::kTiff:
      return SaveTiff(file, image, options, reason);
    case FileFormat::kWebp:
      return SaveWebp(file, image, options, reason);
    case FileFormat::kPng:
      break;
  }
  *reason = "PNG is written by png_io";
  return false;
}

}  // namespace rawcli
