// WebP files, decoded from the whole file held in memory (a WebP file is read whole by every
// decoder; it is small beside its pixels).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/image.h"
#include "cli/image_io.h"
#include "cli/png_io.h"

namespace rawcli {

// Decodes `file` into 8-bit RGB or RGBA; `metadata` (when given) gets the ICC profile, EXIF and
// XMP, `report` whether the file was lossless and notes on what was left out. False with the
// reason in words.
bool ReadWebp(std::span<const uint8_t> file, Image* image, PngMetadata* metadata,
              ReadReport* report, std::string* reason);

}  // namespace rawcli
