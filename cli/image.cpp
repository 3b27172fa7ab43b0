#include "cli/image.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rawcli {

const char* ModelName(ColorModel model) {
  switch (model) {
    case ColorModel::kGray:
      return "grey";
    case ColorModel::kGrayAlpha:
      return "grey+alpha";
    case ColorModel::kRGB:
      return "RGB";
    case ColorModel::kRGBA:
      return "RGBA";
  }
  return "?";
}

void ReuseFreedImageMemory() {
#if defined(__GLIBC__)
  // Big blocks from the heap rather than from mappings of their own (which are unmapped when
  // freed), and the heap's top never trimmed back.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
#endif
}

std::string DescribeImage(const Image& image) {
  return std::to_string(image.width()) + " x " + std::to_string(image.height()) + ", " +
         std::to_string(image.depth()) + " bits per channel, " + ModelName(image.model());
}

}  // namespace rawcli
