#include "cli/webp_read.h"

#include <new>

#include "cli/vips_io.h"

namespace rawcli {

bool ReadWebp(std::span<const uint8_t> file, Image* image, PngMetadata* metadata,
              ReadReport* report, std::string* reason) {
  if (!StartVips(reason)) return false;
  report->format = FileFormat::kWebp;
  VipsHandle in;
  VipsImage* loaded = nullptr;
  if (vips_webpload_buffer(const_cast<uint8_t*>(file.data()), file.size(), &loaded, "access",
                           VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
    *reason = VipsReason();
    return false;
  }
  in.reset(loaded);
  try {
    return ReadVips(in.get(), image, metadata, reason);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
}

}  // namespace rawcli
