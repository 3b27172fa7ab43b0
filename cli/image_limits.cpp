#include "cli/image_limits.h"

namespace rawcli {
namespace {

uint64_t g_maxPixels = uint64_t{1} << 26;  // 64 million

}  // namespace

uint64_t MaxImagePixels() { return g_maxPixels; }
void SetMaxImagePixels(uint64_t pixels) { g_maxPixels = pixels; }

bool TooLargeForUs(uint64_t width, uint64_t height) {
  return width > kMaxImageSide || height > kMaxImageSide || width * height > g_maxPixels;
}

std::string TooLargeReason(uint64_t width, uint64_t height) {
  return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; rawfx accepts at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
         std::to_string(g_maxPixels >> 20) + " million pixels in all";
}

}  // namespace rawcli
