#include <algorithm>
#include <vector>

#include "cli/vips_io.h"

namespace rawcli {
namespace {

// libvips' EXIF blobs carry the JPEG APP1 prefix; PngMetadata keeps the bare TIFF structure.
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The text key that TIFF's ImageDescription tag is read into and written from.
constexpr const char* kDescriptionKey = "Description";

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
