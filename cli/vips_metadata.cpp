#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/vips_io.h"

namespace rawcli {
namespace {

// libvips' EXIF blobs carry the JPEG APP1 prefix; PngMetadata keeps the bare TIFF structure.
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The text key that TIFF's ImageDescription tag is read into and written from.
constexpr const char* kDescriptionKey = "Description";

// libvips keeps the resolution in pixels per millimetre and the unit the file stated beside it
// ("in" or "cm"); the unit is set only when the file gave a resolution, so its absence tells a
// file without one (libvips then says 1 pixel per millimetre, which nobody meant).
constexpr const char* kResolutionUnit = VIPS_META_RESOLUTION_UNIT;
constexpr double kMillimetresPerInch = 25.4;
constexpr int kPhysPerMetre = 1;  // the pHYs unit of a real resolution (0: an aspect ratio only)

// A pHYs value (pixels per metre, a whole number) in the unit a photographer set: dots per inch
// when it is a whole number of them (300 dpi is 11811 px/m, 0.0006 dpi off), pixels per
// centimetre when those are whole (118 px/cm is 11800 px/m), dots per inch otherwise. The
// whole number then goes to the file, so 300 dpi stays 300 and not 299.9994 in TIFF and EXIF.
struct StatedResolution {
  double x, y;  // in `unit`
  const char* unit;
};

bool IsWhole(double value, double slack) { return std::fabs(value - std::round(value)) <= slack; }

StatedResolution StateResolution(const PngMetadata::Resolution& r) {
  // Half a pixel per metre, the rounding pHYs made, in dots per inch.
  constexpr double kInchSlack = 0.5 * kMillimetresPerInch / 1000 + 1e-9;
  const double xInch = r.x * kMillimetresPerInch / 1000, yInch = r.y * kMillimetresPerInch / 1000;
  if (IsWhole(xInch, kInchSlack) && IsWhole(yInch, kInchSlack)) {
    return {std::round(xInch), std::round(yInch), "in"};
  }
  if (r.x % 100 == 0 && r.y % 100 == 0) return {r.x / 100.0, r.y / 100.0, "cm"};
  return {xInch, yInch, "in"};
}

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
  if (const char* unit = nullptr; vips_image_get_typeof(image, kResolutionUnit) != 0 &&
                                  vips_image_get_string(image, kResolutionUnit, &unit) == 0 &&
                                  image->Xres > 0 && image->Yres > 0) {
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
  // TIFF stores the unit and the value as given, JPEG's JFIF header a whole number in the unit,
  // and WebP has no field of its own: libvips writes it into the EXIF block there (and in
  // JPEG), creating one when the image had none. A pHYs of unit 0 gives only the pixels'
  // aspect ratio, which none of the three can state without a unit: it is not carried.
  if (const auto& r = m.resolution; r && r->unit == kPhysPerMetre && r->x > 0 && r->y > 0) {
    const StatedResolution stated = StateResolution(*r);
    const double perMm = std::strcmp(stated.unit, "in") == 0 ? 1 / kMillimetresPerInch : 0.1;
    image->Xres = stated.x * perMm;
    image->Yres = stated.y * perMm;
    vips_image_set_string(image, kResolutionUnit, stated.unit);
  }
  if (format == FileFormat::kTiff) {
    for (const PngMetadata::Text& text : m.texts) {
      if (text.key == kDescriptionKey) {
        vips_image_set_string(image, VIPS_META_IMAGEDESCRIPTION, text.text.c_str());
        break;
      }
    }
  }
}

}  // namespace rawcli
