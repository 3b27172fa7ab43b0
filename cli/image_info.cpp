/*
 * Collects what can be told about one image file and turns it into text for the user.
 * ReadImageFacts picks the format from the file's first bytes and hands over to one FactsOf
 * helper, which fills the shared ImageFacts, raw ICC and EXIF blocks included. Those blocks stay
 * unparsed until DescribeImageFacts passes them to IccDescription and ReadExifFacts, which check
 * offsets against the block's size and answer with empty or default values when it is malformed.
 * The PNG helpers write a finished error message, while the WebP and libvips ones give a bare
 * reason that ReadImageFacts wraps with the path.
 */
#include "cli/image_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/errno_words.h"
#include "cli/format_sniff.h"
#include "cli/input_file.h"
#include "cli/layouts.h"
#include "cli/resolution_units.h"
#include "cli/shown.h"
#include "cli/tiff_exif.h"
#include "cli/vips_io.h"
#include "cli/webp_read.h"

namespace rawcli {
namespace {

// The caller must have checked that four bytes are there. Each byte is widened to uint32_t first,
// since a byte of 0x80 or more shifted by 24 would overflow a signed int.
uint32_t Big32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// UTF-16 (big-endian, as ICC stores it) to UTF-8; an unpaired surrogate becomes '?'.
std::string Utf8OfUtf16Be(const uint8_t* p, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = uint32_t{p[2 * i]} << 8 | p[2 * i + 1];
    // A high surrogate takes the next unit only if that one is a low surrogate: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise the next unit is left for its own turn
    // of the loop.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const uint32_t low = uint32_t{p[2 * i + 2]} << 8 | p[2 * i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A zero unit ends the text even when the record's length runs past it.
    if (c == 0) break;
    // A joined pair is at least 0x10000 by now, so a value still in this range had no partner. It
    // would not be valid UTF-8 if encoded.
    if (c >= 0xD800 && c <= 0xDFFF) c = '?';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A control character in a file's text would reach the user's terminal as it is.
std::string Printable(std::string text) {
  for (char& c : text) {
    // The unsigned cast matters where char is signed: without it the bytes of a multi-byte UTF-8
    // character would be negative, count as below 0x20 and be replaced.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '?')) text.pop_back();
  return text;
}

// How a PNG stores its pixels: "palette, 4 bits, with a transparency chunk".
std::string StoredWords(const PngFileFormat& s) {
  return s.colorType + ", " + std::to_string(s.bitDepth) + (s.bitDepth == 1 ? " bit" : " bits") +
         (s.transparencyChunk ? ", with a transparency chunk" : "") +
         (s.interlaced ? ", interlaced" : "");
}

bool FactsOfPng(const std::string& path, ImageFacts* facts, std::string* error) {
  PngHeader header;
  // ReadPngHeader's error goes out as it is, so the caller must not put its own "cannot read" in
  // front.
  if (!ReadPngHeader(path, &header, error, &facts->metadata)) return false;
  facts->width = header.width;
  facts->height = header.height;
  facts->depth = header.depth;
  facts->model = header.model;
  facts->stored = StoredWords(header.stored);
  return true;
}

// A stream cannot be opened again by its name: its bytes, held once, are decoded whole.
bool FactsOfPngStream(const InputFile& input, const std::string& path, ImageFacts* facts,
                      std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(input.OpenStream());
  if (!file) {
    *error = "cannot read " + ShownInput(path) + ": " + ErrnoWords(errno);
    return false;
  }
  // The decoded pixels live only until this function returns; just the shape and the metadata are
  // kept.
  Image image;
  PngFileFormat stored;
  if (!ReadPngFrom(file.get(), path, &image, error, &stored, &facts->metadata)) return false;
  facts->width = static_cast<uint32_t>(image.width());
  facts->height = static_cast<uint32_t>(image.height());
  facts->depth = image.depth();
  facts->model = image.model();
  facts->stored = StoredWords(stored);
  return true;
}

// JPEG and TIFF through their own libvips loader, which reads the header and the metadata
// and leaves the pixels alone until asked for them.
bool FactsOfVips(const InputFile& input, FileFormat format, ImageFacts* facts,
                 std::string* reason) {
  // libvips has to be running before a source or an image is made with it.
  if (!StartVips(reason)) return false;
  std::unique_ptr<VipsSource, Unref> source = VipsSourceOf(input);
  if (!source) {
    *reason = VipsReason();
    return false;
  }
  VipsHandle in = LoadVipsSource(source.get(), format, reason);
  if (!in) return false;
  facts->width = static_cast<uint32_t>(vips_image_get_width(in.get()));
  facts->height = static_cast<uint32_t>(vips_image_get_height(in.get()));
  const int bands = vips_image_get_bands(in.get());
  const VipsBandFormat samples = vips_image_get_format(in.get());
  const VipsInterpretation kind = vips_image_get_interpretation(in.get());
  // Sample types other than 8 and 16 bits also get 8 here; the `stored` text set further down then
  // tells the user that they are not read.
  facts->depth = samples == VIPS_FORMAT_USHORT ? 16 : 8;
  facts->pages = std::max(1, vips_image_get_n_pages(in.get()));
  facts->lossless = format != FileFormat::kJpeg;
  if (kind == VIPS_INTERPRETATION_CMYK) {
    // The model describes the image after conversion to sRGB: four CMYK bands become three
    // channels, and a band beyond the fourth counts as alpha.
    facts->model = bands > 4 ? ColorModel::kRGBA : ColorModel::kRGB;
    facts->stored = "CMYK, read as sRGB";
  } else if (bands >= 1 && bands <= 4) {
    // The cast works because ColorModel's values are the channel counts, so 2 bands give
    // kGrayAlpha. With a count outside 1 to 4 the default model stays.
    facts->model = static_cast<ColorModel>(bands);
  }
  // This comes after the CMYK case on purpose: an unreadable sample type replaces the "read as
  // sRGB" text, which would not hold for such a file.
  if (samples != VIPS_FORMAT_UCHAR && samples != VIPS_FORMAT_USHORT) {
    facts->stored = std::string(vips_enum_nick(VIPS_TYPE_BAND_FORMAT, samples)) +
                    " samples, which rawfx does not read";
  } else if (kind != VIPS_INTERPRETATION_CMYK && (bands < 1 || bands > 4)) {
    facts->stored = std::to_string(bands) + " channels, which rawfx does not read";
  }
  TakeVipsMetadata(in.get(), &facts->metadata);
  if (format == FileFormat::kTiff) {
    // Set after TakeVipsMetadata, so the block taken from the TIFF itself is the one that stays.
    facts->metadata.exif = ExifOfTiff(ReaderOf(input));
  }
  return true;
}

// Decodes the whole file through ReadWebp, so what is reported, lossless or lossy and the notes
// included, is what that reader found.
bool FactsOfWebp(InputFile* input, ImageFacts* facts, std::string* reason) {
  if (!input->ReadAll(reason)) return false;
  Image image;
  ReadReport report;
  if (!ReadWebp(input->bytes(), &image, &facts->metadata, &report, reason)) return false;
  facts->width = static_cast<uint32_t>(image.width());
  facts->height = static_cast<uint32_t>(image.height());
  facts->depth = 8;
  facts->model = image.model();
  facts->lossless = report.lossless;
  for (const std::string& note : report.notes)
    facts->stored += (facts->stored.empty() ? "" : "; ") + note;
  return true;
}

// What an EXIF orientation asks a viewer to do with the stored pixels.
const char* OrientationWords(int orientation) {
  switch (orientation) {
    case 1:
      return "as stored";
    case 2:
      return "mirrored left to right";
    case 3:
      return "turned 180 degrees";
    case 4:
      return "mirrored top to bottom";
    case 5:
      return "mirrored along the top-left diagonal";
    case 6:
      return "turned 90 degrees clockwise";
    case 7:
      return "mirrored along the top-right diagonal";
    case 8:
      return "turned 90 degrees anticlockwise";
  }
  return "not a valid orientation";
}

// Six significant digits without trailing zeros: 300.0 prints as "300" and 118.11 as "118.11".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

bool ReadImageFacts(const std::string& path, ImageFacts* facts, std::string* error) {
  *facts = ImageFacts();
  std::string reason;
  // Adds the path to a bare reason and returns false, so a failing step can end with `return
  // fail(...)`.
  auto fail = [&](const std::string& why) {
    *error = "cannot read " + ShownInput(path) + ": " + why;
    return false;
  };
  InputFile input;
  if (!input.Open(path, &reason)) return fail(reason);
  const std::optional<FileFormat> format = SniffFormat(input.head());
  if (!format) return fail(NotOurFormat(input.head()));
  facts->format = *format;
  // Only a seekable PNG takes the header-only way, because FactsOfPng reads it again by path.
  if (*format == FileFormat::kPng && input.seekable()) return FactsOfPng(path, facts, error);
  // A stream can be consumed once, so its bytes must be in memory before a decoder asks for them.
  if (!input.seekable() && !input.ReadAll(&reason)) return fail(reason);
  if (*format == FileFormat::kPng) return FactsOfPngStream(input, path, facts, error);
  const bool ok = *format == FileFormat::kWebp ? FactsOfWebp(&input, facts, &reason)
                                               : FactsOfVips(input, *format, facts, &reason);
  return ok || fail(reason);
}

std::string IccDescription(std::span<const uint8_t> profile) {
  // The fixed header takes 128 bytes and the tag count four more; a shorter profile has no tag
  // table to read.
  if (profile.size() < 132) return {};
  const uint32_t tags = Big32(&profile[128]);
  // The count comes from the file, so the size bounds the loop too: a 144-byte profile yields one
  // 12-byte entry at most, whatever count it claims.
  for (uint64_t i = 0; i < tags && 132 + 12 * (i + 1) <= profile.size(); ++i) {
    const uint8_t* entry = &profile[132 + 12 * i];
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const uint64_t offset = Big32(entry + 4), size = Big32(entry + 8);
    // Both values are 64-bit, so their sum cannot wrap past the check. The 12-byte minimum covers
    // the type, the reserved bytes and the count read next.
    if (offset + size > profile.size() || size < 12) return {};
    const uint8_t* tag = &profile[offset];
    if (std::memcmp(tag, "desc", 4) == 0) {  // v2: a counted ASCII text
      const uint64_t count = Big32(tag + 8);
      if (12 + count > size) return {};
      std::string text(reinterpret_cast<const char*>(tag + 12), count);
      return Printable(text.substr(0, text.find('\0')));
    }
    // 28 bytes are the 16-byte tag header and one 12-byte record, whose length and offset sit at
    // bytes 20 and 24.
    if (std::memcmp(tag, "mluc", 4) == 0 && size >= 28) {  // v4: the first localised record
      const uint64_t records = Big32(tag + 8), recordSize = Big32(tag + 12);
      if (records == 0 || recordSize < 12) return {};
      const uint64_t length = Big32(tag + 20), start = Big32(tag + 24);
      // The text's offset counts from the start of the tag, not of the profile, so it is checked
      // against the tag's size.
      if (start + length > size) return {};
      return Printable(Utf8OfUtf16Be(tag + start, length / 2));
    }
    return {};
  }
  return {};
}

ExifFacts ReadExifFacts(std::span<const uint8_t> exif) {
  ExifFacts facts;
  if (exif.size() < 8) return facts;
  const bool little = exif[0] == 'I' && exif[1] == 'I';
  if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return facts;
  // Neither this nor u32 checks bounds; every call below follows a check that its bytes lie inside
  // the block.
  auto u16 = [&](uint64_t at) -> uint32_t {
    return little ? uint32_t{exif[at]} | uint32_t{exif[at + 1]} << 8
                  : uint32_t{exif[at]} << 8 | exif[at + 1];
  };
  auto u32 = [&](uint64_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const uint64_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return facts;
  const uint32_t count = u16(ifd);
  std::string make, model;
  // A directory cut short still gives the entries that are whole.
  for (uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= exif.size(); ++i) {
    const uint64_t entry = ifd + 2 + 12 * uint64_t{i};
    const uint32_t tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
    // A 16-bit value sits in the first two bytes of the four-byte value field in either byte
    // order, so u16 reads it right for both.
    if (tag == 0x0112 && type == 3 && n >= 1) facts.orientation = static_cast<int>(u16(entry + 8));
    if ((tag == 0x010F || tag == 0x0110) && type == 2) {
      // Up to four bytes of text are held in the entry itself; longer text is found at an offset
      // from the start of the block.
      const uint64_t at = n <= 4 ? entry + 8 : u32(entry + 8);
      // A text that runs past the block is skipped alone, and the later entries are still read.
      if (at + n > exif.size()) continue;
      std::string text(reinterpret_cast<const char*>(&exif[at]), n);
      (tag == 0x010F ? make : model) = Printable(text.substr(0, text.find('\0')));
    }
  }
  // Many cameras repeat the maker in the model ("Canon" and "Canon EOS R5").
  if (!make.empty() && model.compare(0, make.size(), make) == 0) make.clear();
  // Gives the one that is present when the other is empty, and an empty string when both are.
  facts.camera = make.empty() ? model : model.empty() ? make : make + " " + model;
  return facts;
}

std::string DescribeImageFacts(const std::string& path, const ImageFacts& f) {
  std::string text = path + "\n";
  auto line = [&](const char* label, const std::string& value) {
    char head[32];
    // Two spaces and a 12-column label line the values up; the longest label, "orientation", has
    // 11 letters and so keeps a space after it.
    std::snprintf(head, sizeof head, "  %-12s", label);
    text.append(head).append(value).append("\n");
  };
  line("format",
       std::string(FileFormatTitle(f.format)) +
           (f.format == FileFormat::kWebp ? (f.lossless ? ", lossless" : ", lossy") : ""));
  line("size", std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels");
  line("depth", std::to_string(f.depth) + " bits per channel");
  line("layout", std::string(ModelName(f.model)) + " (loads as the companion's " +
                     FormatName(NativeFormat(f.model, f.depth)) + ")");
  if (!f.stored.empty()) line("stored", f.stored);
  if (f.metadata.icc && !f.metadata.icc->profile.empty()) {
    const std::string description = IccDescription(f.metadata.icc->profile);
    // A profile without a readable description is still listed, with its size.
    line("profile", (description.empty() ? std::string("an ICC profile") : description) + " (" +
                        std::to_string(f.metadata.icc->profile.size()) + " bytes)");
  } else {
    line("profile", f.metadata.srgbIntent ? "sRGB (its chunk)" : "none");
  }
  // A resolution in another unit than pixels per metre cannot be turned into dpi or px/cm, so it
  // is shown as "none stated".
  if (const auto& r = f.metadata.resolution; r && r->unit == kPhysPerMetre) {
    const StatedResolution stated = StateResolution(*r);
    const char* unit = stated.unit == ResolutionUnit::kInch ? " dpi" : " px/cm";
    line("resolution", stated.x == stated.y ? Number(stated.x) + unit
                                            : Number(stated.x) + " x " + Number(stated.y) + unit);
  } else {
    line("resolution", "none stated");
  }
  const ExifFacts exif = ReadExifFacts(f.metadata.exif);
  // Zero means the tag was absent and prints nothing; another value outside 1 to 8 is printed and
  // called not valid.
  if (exif.orientation != 0) {
    line("orientation",
         std::to_string(exif.orientation) + " (" + OrientationWords(exif.orientation) + ")");
  }
  if (!exif.camera.empty()) line("camera", exif.camera);
  if (f.pages > 1) {
    line("pages", std::to_string(f.pages) + " (rawfx reads the first)");
  }
  return text;
}

}  // namespace rawcli
