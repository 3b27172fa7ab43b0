// Which of the four formats the tool reads a file is, told by its first bytes alone, never by
// its name: a file named photo.jpg may hold anything, and each format goes to its own loader
// only, so that no other decoder (a vector renderer, a document interpreter) is ever reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/image_io.h"

namespace rawcli {

// Enough bytes for every signature below (the longest, WebP's "RIFF....WEBP" and the
// ISO box brand of HEIC and AVIF, end at byte 12).
constexpr size_t kSniffBytes = 16;

// PNG, JPEG (FF D8 FF), TIFF (II*\0, MM\0*, BigTIFF II+\0, MM\0+) or WebP (RIFF....WEBP).
std::optional<FileFormat> SniffFormat(std::span<const uint8_t> head);

// For a file that is none of them, what it looks like in a photographer's words ("an SVG
// image"), or nullptr when the bytes name nothing known.
const char* ForeignKind(std::span<const uint8_t> head);

// The sentence for a refused file: "not a PNG, JPEG, TIFF or WebP file", with what it looks
// like where that is known ("an SVG image, which rawfx does not read").
std::string NotOurFormat(std::span<const uint8_t> head);

}  // namespace rawcli
