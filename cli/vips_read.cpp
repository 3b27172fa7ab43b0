#include <algorithm>
#include <cstring>
#include <new>

#include "cli/vips_io.h"

namespace rawcli {

bool ReadVips(VipsImage* in, Image* image, PngMetadata* metadata, std::string* reason) {
  const int bands = vips_image_get_bands(in);
  const VipsBandFormat format = vips_image_get_format(in);
  const VipsInterpretation kind = vips_image_get_interpretation(in);
  if (kind == VIPS_INTERPRETATION_CMYK) {
    *reason = "CMYK images are not supported; convert it to RGB first";
    return false;
  }
  if (bands < 1 || bands > 4) {
    *reason = "the image has " + std::to_string(bands) + " channels; rawfx reads 1 to 4";
    return false;
  }
  if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) {
    *reason = "the samples are not 8- or 16-bit whole numbers (" +
              std::string(vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format)) +
              "); rawfx reads 8 and 16 bits per channel";
    return false;
  }
  const uint64_t width = static_cast<uint64_t>(vips_image_get_width(in));
  const uint64_t height = static_cast<uint64_t>(vips_image_get_height(in));
  if (TooLargeForUs(width, height)) {
    *reason = TooLargeReason(width, height);
    return false;
  }
  Image out(static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<ColorModel>(bands), format == VIPS_FORMAT_USHORT ? 16 : 8,
            Image::kUninitialized);
  std::unique_ptr<VipsRegion, Unref> region(vips_region_new(in));
  constexpr int32_t kBandRows = 64;
  for (int32_t y = 0; y < out.height(); y += kBandRows) {
    VipsRect rect = {0, y, out.width(), std::min(kBandRows, out.height() - y)};
    if (vips_region_prepare(region.get(), &rect) != 0) {
      *reason = VipsReason();
      return false;
    }
    for (int32_t row = 0; row < rect.height; ++row) {
      std::memcpy(out.Row(y + row), VIPS_REGION_ADDR(region.get(), 0, y + row), out.RowBytes());
    }
  }
  if (metadata != nullptr) TakeVipsMetadata(in, metadata);
  *image = std::move(out);
  return true;
}

}  // namespace rawcli
