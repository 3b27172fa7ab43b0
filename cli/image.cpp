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

void ReturnFreedImageMemory() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it to the size of each mapped block that
  // is freed. Blocks from 1 MiB up (a 512 x 512 RGBA image) get a mapping of their own, which
  // freeing unmaps; the cost is that each new image's pages are first touched afresh.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Every further arena reserves 64 MiB of address space, and glibc makes one for nearly every
  // thread (the engine's and libvips' workers): under a memory limit those reservations, not
  // the images, decided whether the next file's threads could start. The workers allocate
  // their buffers once per image, so one arena shared by all costs no measurable time.
  mallopt(M_ARENA_MAX, 1);
#endif
}

std::string DescribeImage(const Image& image) {
  return std::to_string(image.width()) + " x " + std::to_string(image.height()) + ", " +
         std::to_string(image.depth()) + " bits per channel, " + ModelName(image.model());
}

}  // namespace rawcli
