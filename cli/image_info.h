// What `rawfx info` tells about a file before a job: its format, size, depth and channels as
// the tool reads them, and what a photographer checks besides (the colour profile, the
// resolution, the EXIF orientation and camera, the pages). Read from the file's header and
// metadata where the format allows; the pixels are not decoded (a WebP file is, whole: it is
// small beside them).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/image.h"
#include "cli/image_io.h"
#include "cli/png_io.h"

namespace rawcli {

struct ImageFacts {
  FileFormat format = FileFormat::kPng;
  uint32_t width = 0, height = 0;
  int depth = 8;                         // bits per channel as the tool reads the file
  ColorModel model = ColorModel::kRGBA;  // channels as the tool reads the file
  std::string stored;                    // how the file itself stores them, where it differs
  bool lossless = true;
  int pages = 1;  // pages of a TIFF; frames of an animated WebP
  PngMetadata metadata;
};

// False with "cannot read 'PATH': REASON", in the reader's own words.
bool ReadImageFacts(const std::string& path, ImageFacts* facts, std::string* error);

// The description an ICC profile gives itself ("sRGB IEC61966-2.1"), from its 'desc' tag in
// either form (v2 text, v4 multi-localised Unicode); empty when it has none that reads.
std::string IccDescription(std::span<const uint8_t> profile);

// From an EXIF block (a TIFF structure, no "Exif\0\0" prefix): its first IFD's Orientation
// (0 when absent) and its Make and Model, joined.
struct ExifFacts {
  int orientation = 0;
  std::string camera;
};
ExifFacts ReadExifFacts(std::span<const uint8_t> exif);

// The lines `rawfx info` prints for one file.
std::string DescribeImageFacts(const std::string& path, const ImageFacts& facts);

}  // namespace rawcli
