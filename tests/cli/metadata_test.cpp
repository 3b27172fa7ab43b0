// What a file says about the photograph travels with it from any of the four formats to any
// other: its resolution in the unit it was set in, and its EXIF through TIFF, which keeps EXIF
// in its own first IFD. Each result is read back by a reader other than ours where one exists
// (libvips for JPEG, WebP and PNG EXIF, libtiff for TIFF).
#include <gtest/gtest.h>
#include <tiffio.h>
#include <vips/vips.h>

#include <cmath>
#include <map>

#include "cli/image_io.h"
#include "cli/tiff_exif.h"
#include "cli/vips_io.h"
#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::FileFormat;
using rawcli::Image;
using rawcli::PngMetadata;

constexpr FileFormat kFormats[] = {FileFormat::kPng, FileFormat::kJpeg, FileFormat::kTiff,
                                   FileFormat::kWebp};

// Reads `path` with the tool's reader and writes what it read to `out` in `format`, as a run
// does (with the pixels fitted to the format).
void Convert(const std::string& path, const std::string& out, FileFormat format) {
  Image image;
  PngMetadata metadata;
  std::string error;
  ASSERT_TRUE(rawcli::ReadImage(path, &image, &error, &metadata)) << error;
  std::string notes;
  rawcli::FitToFormat(&image, format, 0, &notes);
  rawcli::ImageWriteOptions options;
  options.format = format;
  options.metadata = &metadata;
  ASSERT_TRUE(rawcli::WriteImage(out, image, &error, options)) << error;
}

void Write(const std::string& path, FileFormat format, const PngMetadata& metadata) {
  Image image = PatternImage(24, 16, ColorModel::kRGB, 8);
  rawcli::ImageWriteOptions options;
  options.format = format;
  options.metadata = &metadata;
  std::string error;
  ASSERT_TRUE(rawcli::WriteImage(path, image, &error, options)) << error;
}

PngMetadata MetadataOf(const std::string& path) {
  Image image;
  PngMetadata metadata;
  std::string error;
  EXPECT_TRUE(rawcli::ReadImage(path, &image, &error, &metadata)) << error;
  return metadata;
}

// libvips' own reading of a file (a field of its header as text, "" when absent).
std::string VipsField(const std::string& path, const char* field) {
  std::string reason;
  EXPECT_TRUE(rawcli::StartVips(&reason)) << reason;
  rawcli::VipsHandle image(vips_image_new_from_file(path.c_str(), nullptr));
  if (!image) return "vips cannot read it: " + rawcli::VipsReason();
  if (std::string(field) == "xres") return std::to_string(image->Xres);
  char* text = nullptr;
  if (vips_image_get_typeof(image.get(), field) == 0 ||
      vips_image_get_as_string(image.get(), field, &text) != 0) {
    return "";
  }
  std::string value = text;
  g_free(text);
  return value;
}

// The resolution as the file itself states it: its number and unit, per format.
std::string StatedIn(const std::string& path, FileFormat format) {
  switch (format) {
    case FileFormat::kPng: {
      const std::optional<PngMetadata::Resolution> r = MetadataOf(path).resolution;
      return r ? std::to_string(r->x) + "x" + std::to_string(r->y) + " per metre" : "none";
    }
    case FileFormat::kJpeg:
    case FileFormat::kTiff: {
      const std::string unit = VipsField(path, "resolution-unit");
      const double perMm = std::stod(VipsField(path, "xres"));
      const double value = unit == "in" ? perMm * 25.4 : perMm * 10;
      return std::to_string(std::lround(value * 1000)) + "/1000 " + unit;
    }
    case FileFormat::kWebp: {
      // libvips 8.14 reads WebP's EXIF but takes no resolution from it: the fields themselves.
      const std::string x = VipsField(path, "exif-ifd0-XResolution");
      const std::string unit = VipsField(path, "exif-ifd0-ResolutionUnit");
      return x.substr(0, x.find(' ')) + " " + unit.substr(0, unit.find(' '));
    }
  }
  return "";
}

TEST(Metadata, TheResolutionPassesBetweenEveryPairOfFormatsInItsOwnUnit) {
  struct Case {
    const char* name;
    PngMetadata::Resolution perMetre;
    // As JPEG and TIFF state it (thousandths in the unit), and WebP's EXIF.
    const char* vipsStated;
    const char* webpStated;
  };
  const Case kCases[] = {
      {"300 dpi", {11811, 11811, 1}, "300000/1000 in", "300/1 2"},
      {"118 px/cm", {11800, 11800, 1}, "118000/1000 cm", "118/1 3"},
  };
  ScratchDir dir;
  for (const Case& c : kCases) {
    PngMetadata metadata;
    metadata.resolution = c.perMetre;
    for (FileFormat from : kFormats) {
      const std::string source = dir / (std::string("in") + rawcli::ExtensionOf(from));
      Write(source, from, metadata);
      for (FileFormat to : kFormats) {
        const std::string out = dir / (std::string("out") + rawcli::ExtensionOf(to));
        SCOPED_TRACE(std::string(c.name) + ": " + rawcli::FileFormatName(from) + " -> " +
                     rawcli::FileFormatName(to));
        Convert(source, out, to);
        const std::optional<PngMetadata::Resolution> back = MetadataOf(out).resolution;
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->x, c.perMetre.x);
        EXPECT_EQ(back->y, c.perMetre.y);
        EXPECT_EQ(back->unit, 1);
        const std::string expected =
            to == FileFormat::kPng
                ? std::to_string(c.perMetre.x) + "x" + std::to_string(c.perMetre.y) + " per metre"
            : to == FileFormat::kWebp ? c.webpStated
                                      : c.vipsStated;
        EXPECT_EQ(StatedIn(out, to), expected);
      }
    }
  }
}

// libvips writes 25.4 dpi into every TIFF and JPEG of an image without a resolution; read
// back, that must not become one.
TEST(Metadata, AFileWithoutAResolutionGainsNone) {
  ScratchDir dir;
  for (FileFormat format : kFormats) {
    SCOPED_TRACE(rawcli::FileFormatName(format));
    const std::string path = dir / (std::string("plain") + rawcli::ExtensionOf(format));
    Write(path, format, PngMetadata());
    EXPECT_FALSE(MetadataOf(path).resolution.has_value());
  }
}

// An EXIF block by hand: Make, Orientation and Artist in the first IFD, DateTimeOriginal in
// the Exif IFD it points to, in either byte order.
std::vector<uint8_t> HandMadeExif(bool bigEndian) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (bigEndian ? width - 1 - i : i);
      out.push_back(static_cast<uint8_t>(value >> shift));
    }
  };
  const std::string make = std::string("Acme") + '\0', artist = std::string("Jo Doe") + '\0';
  const std::string taken = std::string("2021:02:03 04:05:06") + '\0';
  // Header 8, IFD0 of 4 entries at 8 (2 + 48 + 4 = 54 bytes), then its strings, then the Exif
  // IFD of 1 entry, then its string.
  const uint32_t ifd0 = 8, strings0 = ifd0 + 54, exifIfd = strings0 + 12;  // 5 + 7 bytes
  const uint32_t strings1 = exifIfd + 18;
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(ifd0, 4);
  put(4, 2);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value, bool inlineShort) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    if (inlineShort) {
      put(value, 2);
      put(0, 2);
    } else {
      put(value, 4);
    }
  };
  entry(0x10F, 2, static_cast<uint32_t>(make.size()), strings0, false);
  entry(0x112, 3, 1, 6, true);
  entry(0x13B, 2, static_cast<uint32_t>(artist.size()), strings0 + 5, false);
  entry(0x8769, 4, 1, exifIfd, false);
  put(0, 4);
  out.insert(out.end(), make.begin(), make.end());
  out.insert(out.end(), artist.begin(), artist.end());
  put(1, 2);
  entry(0x9003, 2, static_cast<uint32_t>(taken.size()), strings1, false);
  put(0, 4);
  out.insert(out.end(), taken.begin(), taken.end());
  return out;
}

// A TIFF written by libtiff itself, big-endian, with those four tags where TIFF keeps them.
void WriteTiffWithExif(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "wb");
  ASSERT_NE(tiff, nullptr);
  const uint8_t row[3 * 8] = {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  TIFFSetField(tiff, TIFFTAG_MAKE, "Acme");
  TIFFSetField(tiff, TIFFTAG_ARTIST, "Jo Doe");
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
  for (uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(tiff, const_cast<uint8_t*>(row), y, 0);
  TIFFWriteDirectory(tiff);
  ASSERT_EQ(TIFFCreateEXIFDirectory(tiff), 0);
  TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2021:02:03 04:05:06");
  uint64_t exifOffset = 0;
  ASSERT_TRUE(TIFFWriteCustomDirectory(tiff, &exifOffset));
  ASSERT_TRUE(TIFFSetDirectory(tiff, 0));
  TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifOffset);
  ASSERT_TRUE(TIFFRewriteDirectory(tiff));
  TIFFClose(tiff);
}

// Make, Artist, DateTimeOriginal and Orientation as a reader other than ours finds them.
std::map<std::string, std::string> ExifSeenIn(const std::string& path, FileFormat format) {
  std::map<std::string, std::string> seen;
  if (format == FileFormat::kTiff) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return {{"error", "libtiff cannot open it"}};
    char* text = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_MAKE, &text) == 1) seen["Make"] = text;
    if (TIFFGetField(tiff, TIFFTAG_ARTIST, &text) == 1) seen["Artist"] = text;
    if (uint16_t orientation = 0; TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1) {
      seen["Orientation"] = std::to_string(orientation);
    }
    if (uint64_t offset = 0; TIFFGetField(tiff, TIFFTAG_EXIFIFD, &offset) == 1 &&
                             TIFFReadEXIFDirectory(tiff, offset) &&
                             TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &text) == 1) {
      seen["DateTimeOriginal"] = text;
    }
    TIFFClose(tiff);
    return seen;
  }
  // libvips parses the EXIF of JPEG, PNG and WebP into fields "Acme (Acme, ASCII, ...)".
  for (const char* name : {"Make", "Artist", "DateTimeOriginal", "Orientation"}) {
    const std::string ifd = std::string(name) == "DateTimeOriginal" ? "2" : "0";
    const std::string value = VipsField(path, ("exif-ifd" + ifd + "-" + name).c_str());
    if (!value.empty()) seen[name] = value.substr(0, value.find(" ("));
  }
  return seen;
}

TEST(Metadata, ExifSurvivesTiffInAndOut) {
  const std::map<std::string, std::string> kExpected = {{"Make", "Acme"},
                                                        {"Artist", "Jo Doe"},
                                                        {"DateTimeOriginal", "2021:02:03 04:05:06"},
                                                        {"Orientation", "6"}};
  struct Case {
    FileFormat from, to;
    bool bigEndianExif;  // of the hand-made block; a TIFF source is libtiff's, big-endian
  };
  const Case kCases[] = {
      {FileFormat::kJpeg, FileFormat::kTiff, false}, {FileFormat::kJpeg, FileFormat::kTiff, true},
      {FileFormat::kPng, FileFormat::kTiff, true},   {FileFormat::kWebp, FileFormat::kTiff, false},
      {FileFormat::kTiff, FileFormat::kJpeg, false}, {FileFormat::kTiff, FileFormat::kPng, false},
      {FileFormat::kTiff, FileFormat::kTiff, false}, {FileFormat::kTiff, FileFormat::kWebp, false},
  };
  ScratchDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(rawcli::FileFormatName(c.from)) + " -> " +
                 rawcli::FileFormatName(c.to) + (c.bigEndianExif ? ", big-endian EXIF" : ""));
    const std::string source = dir / (std::string("in") + rawcli::ExtensionOf(c.from));
    if (c.from == FileFormat::kTiff) {
      WriteTiffWithExif(source);
    } else {
      PngMetadata metadata;
      metadata.exif = HandMadeExif(c.bigEndianExif);
      Write(source, c.from, metadata);
    }
    ASSERT_EQ(ExifSeenIn(source, c.from), kExpected) << "the source itself";
    const std::string out = dir / (std::string("out") + rawcli::ExtensionOf(c.to));
    Convert(source, out, c.to);
    EXPECT_EQ(ExifSeenIn(out, c.to), kExpected);
    // Read back by our own reader, for a second conversion through TIFF (or out of it).
    const std::string again = dir / (std::string("again") + rawcli::ExtensionOf(c.from));
    Convert(out, again, c.from == FileFormat::kTiff ? FileFormat::kTiff : FileFormat::kJpeg);
    EXPECT_EQ(
        ExifSeenIn(again, c.from == FileFormat::kTiff ? FileFormat::kTiff : FileFormat::kJpeg),
        kExpected);
  }
}

// The tags that lay out a TIFF's pixels and state its resolution are the encoder's: a camera's
// EXIF says 72 dpi while the image carries 300, and the file states 300. A block that does not
// parse adds nothing and leaves the file readable.
TEST(Metadata, ExifNeverOverridesWhatTheTiffEncoderWrote) {
  ScratchDir dir;
  PngMetadata metadata;
  metadata.exif = rawcli::ExifWithResolution(HandMadeExif(false), {2835, 2835, 1});
  metadata.resolution = PngMetadata::Resolution{11811, 11811, 1};
  const std::string path = dir / "stated.tif";
  Write(path, FileFormat::kTiff, metadata);
  EXPECT_EQ(StatedIn(path, FileFormat::kTiff), "300000/1000 in");
  EXPECT_EQ(ExifSeenIn(path, FileFormat::kTiff).at("Make"), "Acme");
  metadata.exif = {'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f};  // its first IFD past the end
  Write(path, FileFormat::kTiff, metadata);
  EXPECT_EQ(VipsField(path, "width"), "24");
  EXPECT_TRUE(MetadataOf(path).exif.empty());
}

}  // namespace
}  // namespace cli_test
