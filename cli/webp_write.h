// WebP files, encoded with libwebp itself: libvips 8.14 cannot ask its lossless coder to keep
// the colour under fully transparent pixels, which a lossless file must give back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/image.h"
#include "cli/image_io.h"

namespace rawcli {

// Encodes an 8-bit `image` as WebP with its ICC profile, EXIF (carrying the resolution) and XMP:
// lossless and exact with quality 100, or with no quality when options.lossless; lossy at
// options.quality (default kDefaultWebpQuality) otherwise.
bool EncodeWebp(const Image& image, const ImageWriteOptions& options, std::vector<uint8_t>* out,
                std::string* reason);

// EncodeWebp, then the file's bytes into an open stream.
bool SaveWebp(std::FILE* file, const Image& image, const ImageWriteOptions& options,
              std::string* reason);

}  // namespace rawcli
