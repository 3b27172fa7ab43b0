// Files that a reader must not take at face value, made by the tests themselves: a TIFF
// written byte by byte (so that its header can declare what its data does not hold), and
// images that libvips itself saves in colour spaces and layouts the tool must refuse, convert
// or announce (CIELAB, CMYK, several pages).
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/vips_io.h"

namespace cli_test {

// An uncompressed 8-bit RGB TIFF whose directory comes first, so that cutting the file cuts
// its pixel data and leaves the directory whole. `width` x `height` is what the header
// declares; the data holds `dataRows` rows of `width` pixels (fewer than `height`: the file
// ends early).
inline std::vector<uint8_t> HandMadeTiff(uint32_t width, uint32_t height, uint32_t dataRows) {
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) {
    file.push_back(static_cast<uint8_t>(v));
    file.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  constexpr uint32_t kEntries = 10;
  const uint32_t bitsAt = 8 + 2 + kEntries * 12 + 4;
  const uint32_t dataAt = bitsAt + 6;
  const uint32_t rowBytes = width * 3;
  const struct {
    uint16_t tag, type;
    uint32_t count, value;
  } entries[kEntries] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bitsAt},
      {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, dataAt},
      {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, rowBytes * height},
      {284, 3, 1, 1},
  };
  put16(kEntries);
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put32(e.value);
  }
  put32(0);
  for (int i = 0; i < 3; ++i) put16(8);
  for (uint64_t i = 0; i < uint64_t{rowBytes} * dataRows; ++i) {
    file.push_back(static_cast<uint8_t>(i * 7 + i / rowBytes));
  }
  return file;
}

// A smooth 8-bit sRGB picture made by libvips, the start of every file below.
inline VipsImage* VipsPicture(int width, int height) {
  std::string reason;
  if (!rawcli::StartVips(&reason)) return nullptr;
  VipsImage* xyz = nullptr;
  VipsImage* rgb = nullptr;
  if (vips_xyz(&xyz, width, height, nullptr) != 0) return nullptr;
  rawcli::VipsHandle grid(xyz);
  // x, y and x+y as red, green and blue, scaled into mid tones that every profile can hold.
  VipsImage* bands[3] = {};
  VipsImage* sum = nullptr;
  if (vips_extract_band(grid.get(), &bands[0], 0, nullptr) != 0 ||
      vips_extract_band(grid.get(), &bands[1], 1, nullptr) != 0 ||
      vips_add(bands[0], bands[1], &sum, nullptr) != 0) {
    return nullptr;
  }
  VipsImage* joined = nullptr;
  VipsImage* parts[3] = {bands[0], bands[1], sum};
  const int failed = vips_bandjoin(parts, &joined, 3, nullptr);
  for (VipsImage* part : parts) g_object_unref(part);
  if (failed != 0) return nullptr;
  rawcli::VipsHandle plain(joined);
  VipsImage* scaled = nullptr;
  const double scale = 100.0 / (width + height), offset = 60;
  if (vips_linear1(plain.get(), &scaled, scale, offset, "uchar", TRUE, nullptr) != 0) {
    return nullptr;
  }
  rawcli::VipsHandle bytes(scaled);
  if (vips_copy(bytes.get(), &rgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return nullptr;
  }
  return rgb;
}

// What a file saved from a picture is made of.
enum class Made {
  kCmykJpeg,       // CMYK through libvips' CMYK profile, which the file embeds
  kCmykJpegBare,   // the same without the profile
  kCmykTiff,       // CMYK TIFF with the profile
  kLabTiff,        // 8-bit CIELAB TIFF (packed LabQ in libvips)
  kLabs16Tiff,     // 16-bit CIELAB TIFF
  kThreePageTiff,  // three pages of the picture
  kRadianceTiff,   // high dynamic range (Radiance RGBE) pixels saved as TIFF
};

// Saves a width x height picture made as `made` says to `path`; false when this libvips
// cannot (no colour management, say).
inline bool SaveMade(Made made, const std::string& path, int width = 96, int height = 64) {
  rawcli::VipsHandle picture(VipsPicture(width, height));
  if (!picture) return false;
  VipsImage* out = nullptr;
  int failed = 0;
  switch (made) {
    case Made::kCmykJpeg:
    case Made::kCmykJpegBare:
    case Made::kCmykTiff:
      if (!vips_icc_present()) return false;
      failed = vips_icc_export(picture.get(), &out, "output_profile", "cmyk", nullptr);
      break;
    case Made::kLabTiff:
    case Made::kLabs16Tiff: {
      VipsImage* lab = nullptr;
      if (vips_colourspace(picture.get(), &lab, VIPS_INTERPRETATION_LAB, nullptr) != 0) {
        return false;
      }
      rawcli::VipsHandle owned(lab);
      failed = made == Made::kLabTiff ? vips_Lab2LabQ(lab, &out, nullptr)
                                      : vips_Lab2LabS(lab, &out, nullptr);
      break;
    }
    case Made::kRadianceTiff: {
      VipsImage* light = nullptr;
      if (vips_cast_float(picture.get(), &light, nullptr) != 0) return false;
      rawcli::VipsHandle owned(light);
      failed = vips_float2rad(light, &out, nullptr);
      break;
    }
    case Made::kThreePageTiff: {
      VipsImage* pages[3] = {picture.get(), picture.get(), picture.get()};
      failed = vips_arrayjoin(pages, &out, 3, "across", 1, nullptr);
      break;
    }
  }
  if (failed != 0) return false;
  rawcli::VipsHandle image(out);
  switch (made) {
    case Made::kCmykJpeg:
      failed = vips_jpegsave(image.get(), path.c_str(), nullptr);
      break;
    case Made::kCmykJpegBare:
      failed = vips_jpegsave(image.get(), path.c_str(), "strip", TRUE, nullptr);
      break;
    case Made::kThreePageTiff:
      failed = vips_tiffsave(image.get(), path.c_str(), "page_height", height, nullptr);
      break;
    default:
      failed = vips_tiffsave(image.get(), path.c_str(), nullptr);
      break;
  }
  if (failed != 0) vips_error_clear();
  return failed == 0;
}

}  // namespace cli_test
