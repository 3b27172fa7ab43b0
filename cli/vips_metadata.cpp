#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/resolution_units.h"
#include "cli/vips_io.h"

namespace rawcli {
namespace {

// libvips' EXIF blobs carry the JPEG APP1 prefix; PngMetadata keeps the bare TIFF structure.
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The text key that TIFF's ImageDescription tag is read into and written from.
constexpr const char* kDescriptionKey = "Description";

// libvips keeps the resolution in pixels per millimetre and the unit the file stated beside it
// ("in" or "cm"); the unit is set only when the file gave a resolution. Without one libvips
// says 1 pixel per millimetre, and its TIFF and JPEG savers write that (TIFF requires a
// resolution, libvips' JFIF header always has a unit): 25.4 dpi, which no camera or scanner
// sets, reads as no resolution, so that a file without one gains none on its way through.
constexpr const char* kResolutionUnit = VIPS_META_RESOLUTION_UNIT;
constexpr double kVipsDefaultPerMm = 1.0;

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

}  // namespace

void TakeVipsMetadata(VipsImage* image, PngMetadata* m) {
  *m = PngMetadata();
  if (std::vector<uint8_t> icc = Blob(image, VIPS_META_ICC_NAME); !icc.empty()) {
    m->icc = PngMetadata::Icc{"ICC profile", std::move(icc)};
  }
  m->exif = Blob(image, VIPS_META_EXIF_NAME);
  if (m->exif.size() >= sizeof kExifPrefix &&
      std::equal(kExifPrefix, kExifPrefix + sizeof kExifPrefix, m->exif.begin())) {
    m->exif.erase(m->exif.begin(), m->exif.begin() + sizeof kExifPrefix);
  }
  m->xmp = Blob(image, VIPS_META_XMP_NAME);
  if (const char* unit = nullptr;
      vips_image_get_typeof(image, kResolutionUnit) != 0 &&
      vips_image_get_string(image, kResolutionUnit, &unit) == 0 && image->Xres > 0 &&
      image->Yres > 0 && !(image->Xres == kVipsDefaultPerMm && image->Yres == kVipsDefaultPerMm)) {
    m->resolution = PngMetadata::Resolution{static_cast<uint32_t>(std::lround(image->Xres * 1000)),
                                            static_cast<uint32_t>(std::lround(image->Yres * 1000)),
                                            kPhysPerMetre};
  }
  const char* description = nullptr;
  if (vips_image_get_typeof(image, VIPS_META_IMAGEDESCRIPTION) != 0 &&
      vips_image_get_string(image, VIPS_META_IMAGEDESCRIPTION, &description) == 0 &&
      description != nullptr) {
    m->texts.push_back({-1, kDescriptionKey, description, "", ""});
  }
}

}  // namespace rawcli
