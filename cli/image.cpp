#include "cli/image.h"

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

std::string DescribeImage(const Image& image) {
  return std::to_string(image.width()) + " x " + std::to_string(image.height()) + ", " +
         std::to_string(image.depth()) + " bits per channel, " + ModelName(image.model());
}

}  // namespace rawcli
