#include "cli/format_sniff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace rawcli {
namespace {

using namespace std::string_view_literals;

bool StartsWith(std::span<const uint8_t> head, std::string_view magic, size_t at = 0) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// Text formats may open with a byte-order mark and blank space before their first tag.
std::string_view TextStart(std::span<const uint8_t> head) {
  std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
    text.remove_prefix(1);
  return text;
}

struct Foreign {
  std::string_view magic;
  size_t at;
  const char* kind;
};

// Formats that some library on the machine would decode if it were asked, named so that the
// user knows what was handed over. Only the bytes are tested; nothing here is decoded.
constexpr Foreign kForeign[] = {
    {"%PDF"sv, 0, "a PDF document"},
    {"%!PS"sv, 0, "a PostScript document"},
    {"GIF87a"sv, 0, "a GIF image"},
    {"GIF89a"sv, 0, "a GIF image"},
    {"BM"sv, 0, "a BMP image"},
    {"8BPS"sv, 0, "a Photoshop document"},
    {"#?RADIANCE"sv, 0, "a Radiance HDR image"},
    {"#?RGBE"sv, 0, "a Radiance HDR image"},
    {"SIMPLE  ="sv, 0, "a FITS image"},
    {"\x08\xf2\xa6\xb6"sv, 0, "a libvips image"},
    {"\xb6\xa6\xf2\x08"sv, 0, "a libvips image"},
    {"\xff\x0a"sv, 0, "a JPEG XL image"},
    {"\x00\x00\x00\x0cJXL \x0d\x0a\x87\x0a"sv, 0, "a JPEG XL image"},
    {"\x00\x00\x00\x0cjP  \x0d\x0a\x87\x0a"sv, 0, "a JPEG 2000 image"},
    {"\xff\x4f\xff\x51"sv, 0, "a JPEG 2000 image"},
    {"ftypheic"sv, 4, "a HEIC image"},
    {"ftypheix"sv, 4, "a HEIC image"},
    {"ftypmif1"sv, 4, "a HEIF image"},
    {"ftypmsf1"sv, 4, "a HEIF image"},
    {"ftypavif"sv, 4, "an AVIF image"},
    {"P1"sv, 0, "a PBM/PGM/PPM image"},
    {"P2"sv, 0, "a PBM/PGM/PPM image"},
    {"P3"sv, 0, "a PBM/PGM/PPM image"},
    {"P4"sv, 0, "a PBM/PGM/PPM image"},
    {"P5"sv, 0, "a PBM/PGM/PPM image"},
    {"P6"sv, 0, "a PBM/PGM/PPM image"},
    {"PF"sv, 0, "a PFM image"},
    {"\x76\x2f\x31\x01"sv, 0, "an OpenEXR image"},
    {"RIFF"sv, 0, "a RIFF file that is not WebP (sound or video)"},  // WebP is told first
};

}  // namespace

std::optional<FileFormat> SniffFormat(std::span<const uint8_t> head) {
  if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return FileFormat::kPng;
  if (StartsWith(head, "\xff\xd8\xff")) return FileFormat::kJpeg;
  // Classic TIFF has the version 42 and BigTIFF 43, in the byte order the first two bytes say.
  if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) || StartsWith(head, "II+\0"sv) ||
      StartsWith(head, "MM\0+"sv)) {
    return FileFormat::kTiff;
  }
  if (StartsWith(head, "RIFF") && StartsWith(head, "WEBP", 8)) return FileFormat::kWebp;
  return std::nullopt;
}

const char* ForeignKind(std::span<const uint8_t> head) {
  for (const Foreign& f : kForeign) {
    if (StartsWith(head, f.magic, f.at)) return f.kind;
  }
  const std::string_view text = TextStart(head);
  if (text.starts_with("<svg") || text.starts_with("<?xml") || text.starts_with("<!DOCTYPE svg")) {
    return "an SVG or other XML document";
  }
  return nullptr;
}

std::string NotOurFormat(std::span<const uint8_t> head) {
  const char* kind = ForeignKind(head);
  std::string text = "not a PNG, JPEG, TIFF or WebP file";
  if (kind != nullptr)
    text += std::string(" (it looks like ") + kind + ", which rawfx does not read)";
  return text;
}

}  // namespace rawcli
