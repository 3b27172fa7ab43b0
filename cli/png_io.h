// Reading and writing PNG files with libpng. Every libpng failure comes back as a sentence,
// never as a crash: files are untrusted input.
#pragma once

#include <cstdint>
#include <string>

#include "cli/image.h"

namespace rawcli {

// Largest image the tool accepts: beyond this a file is far more likely to be hostile or
// damaged than a photograph, and the working copies would not fit in memory anyway.
constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;  // 64 million

// What the file itself held before expansion, for `rawfx info`.
struct PngFileFormat {
  std::string colorType;  // "palette", "grey", "grey+alpha", "RGB", "RGBA"
  int bitDepth = 0;       // as stored: 1, 2, 4, 8 or 16
  bool transparencyChunk = false;
  bool interlaced = false;
};

// Reads `path` into `image`: palette images become RGB (RGBA with a transparency chunk),
// grey below 8 bits becomes 8-bit grey, 16-bit samples land in host byte order. On failure
// returns false and sets `error` to "cannot read 'PATH': REASON".
bool ReadPng(const std::string& path, Image* image, std::string* error,
             PngFileFormat* fileFormat = nullptr);

// Writes `image` as a PNG of its own channels and depth. On failure returns false, sets
// `error` to "cannot write 'PATH': REASON" and leaves no partial file behind.
bool WritePng(const std::string& path, const Image& image, std::string* error);

}  // namespace rawcli
