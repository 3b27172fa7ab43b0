// `rawfx info` for every format: what a user checks before a job, read from the file.
#include "cli/image_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/image_io.h"
#include "cli_test_support.h"
#include "hostile_files.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::FileFormat;

// Hand-builds small ICC profiles and an EXIF block byte by byte, then checks what the info code
// reports about them. The profiles go straight to IccDescription in one test; in another, a
// profile and the EXIF block travel inside PNG, JPEG, TIFF and WebP files that are written, read
// back as facts and turned into text. A last test covers page counts and a file of a foreign type.
// ICC numbers are big-endian and are written in place, so the vector must already reach four bytes
// past the offset; the EXIF numbers are little-endian and are appended.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A display profile of one tag, 'desc', in the v2 text form or the v4 multi-localised form.
std::vector<uint8_t> ProfileNamed(const std::string& name, bool v4) {
  std::vector<uint8_t> tag;
  if (!v4) {
    tag.assign(12 + name.size() + 1 + 79, 0);  // the text, then the empty Unicode and Mac parts
    std::memcpy(tag.data(), "desc", 4);
    // The count includes the terminating zero: the 17 characters of "sRGB IEC61966-2.1" give 18.
    Put32(&tag, 8, static_cast<uint32_t>(name.size() + 1));
    std::memcpy(&tag[12], name.data(), name.size());
  } else {
    // 16 bytes of tag header and one 12-byte record put the text at offset 28, two bytes per
    // character: "Display P3" makes a tag of 48 bytes.
    tag.assign(28 + 2 * name.size(), 0);
    std::memcpy(tag.data(), "mluc", 4);
    Put32(&tag, 8, 1);
    Put32(&tag, 12, 12);
    std::memcpy(&tag[16], "enUS", 4);
    Put32(&tag, 20, static_cast<uint32_t>(2 * name.size()));
    Put32(&tag, 24, 28);
    // UTF-16, big-endian: the high byte stays zero, so names here must be plain ASCII.
    for (size_t i = 0; i < name.size(); ++i) tag[28 + 2 * i + 1] = static_cast<uint8_t>(name[i]);
  }
  // 128 bytes of header, 4 of tag count and one 12-byte table entry put the tag's data at 144.
  std::vector<uint8_t> profile(144 + tag.size(), 0);
  std::memcpy(&profile[12], "mntr", 4);
  std::memcpy(&profile[16], "RGB ", 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  Put32(&profile, 8, v4 ? 0x04200000 : 0x02100000);
  Put32(&profile, 68, 0x0000F6D6);  // the D50 illuminant, which PNG's writer insists on
  Put32(&profile, 72, 0x00010000);
  Put32(&profile, 76, 0x0000D32D);
  // Noise in the reserved bytes: PNG's reader drops a profile that compresses to very little.
  uint32_t v = 1;
  for (size_t i = 100; i < 128; ++i)
    profile[i] = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 24);
  Put32(&profile, 128, 1);
  std::memcpy(&profile[132], "desc", 4);
  Put32(&profile, 136, 144);
  Put32(&profile, 140, static_cast<uint32_t>(tag.size()));
  std::memcpy(&profile[144], tag.data(), tag.size());
  Put32(&profile, 0, static_cast<uint32_t>(profile.size()));
  return profile;
}

// Make, Model (which repeats the maker, as cameras write it) and Orientation, little-endian.
std::vector<uint8_t> CameraExif() {
  const std::string make = std::string("Canon") + '\0', model = std::string("Canon EOS R5") + '\0';
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  // TIFF header, entry count, three entries and the next-directory offset: the strings start at
  // 50. "Canon" with its zero takes 6 bytes, so the model starts at 56.
  const uint32_t strings = 8 + 2 + 3 * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    for (uint32_t v : {uint32_t{tag}, uint32_t{type}}) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    for (uint32_t v : {count, value}) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };
  entry(0x010F, 2, static_cast<uint32_t>(make.size()), strings);
  entry(0x0110, 2, static_cast<uint32_t>(model.size()), strings + 6);
  // A single 16-bit value sits in the entry itself; in little-endian order its bytes come first in
  // the four-byte field, so writing it as 32 bits works.
  entry(0x0112, 3, 1, 6);
  // A zero offset ends the chain of directories.
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), make.begin(), make.end());
  out.insert(out.end(), model.begin(), model.end());
  return out;
}

TEST(ImageInfo, TheProfileNamesItselfInEitherForm) {
  EXPECT_EQ(rawcli::IccDescription(ProfileNamed("sRGB IEC61966-2.1", false)), "sRGB IEC61966-2.1");
  EXPECT_EQ(rawcli::IccDescription(ProfileNamed("Display P3", true)), "Display P3");
  // A cut profile, a tag that points past the end, a control character: nothing read wrongly.
  std::vector<uint8_t> cut = ProfileNamed("Display P3", true);
  // The whole profile is 144 + 48 = 192 bytes. At 150 the tag table survives, but its entry
  // promises 48 bytes where 6 remain.
  cut.resize(150);
  EXPECT_EQ(rawcli::IccDescription(cut), "");
  // The escape byte must come out as a question mark, so that a name from a file cannot send the
  // terminal a control sequence.
  EXPECT_EQ(rawcli::IccDescription(ProfileNamed("evil\x1b[2J", false)), "evil?[2J");
  EXPECT_EQ(rawcli::IccDescription(SmallIccProfile()), "");  // no 'desc' tag
}

TEST(ImageInfo, EveryFormatShowsWhatAJobDependsOn) {
  ScratchDir dir;
  rawcli::PngMetadata metadata;
  metadata.icc = rawcli::PngMetadata::Icc{"ICC profile", ProfileNamed("Test RGB", false)};
  // Pixels per metre: 11811 x 0.0254 = 299.9994, so the expected "300 dpi" depends on rounding.
  metadata.resolution = rawcli::PngMetadata::Resolution{11811, 11811, 1};  // 300 dpi
  metadata.exif = CameraExif();
  const struct {
    FileFormat format;
    ColorModel model;
    const char* formatLine;
  } cases[] = {
      {FileFormat::kPng, ColorModel::kRGBA, "  format      PNG\n"},
      {FileFormat::kJpeg, ColorModel::kRGB, "  format      JPEG\n"},
      {FileFormat::kTiff, ColorModel::kGray, "  format      TIFF\n"},
      {FileFormat::kWebp, ColorModel::kRGBA, "  format      WebP, lossless\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rawcli::FileFormatName(c.format));
    const std::string path = dir / (std::string("in") + rawcli::ExtensionOf(c.format));
    rawcli::ImageWriteOptions options;
    options.format = c.format;
    // Quality 100 selects lossless WebP, which the expected format line names.
    options.quality = c.format == FileFormat::kWebp ? 100 : 0;
    options.metadata = &metadata;
    std::string error;
    ASSERT_TRUE(rawcli::WriteImage(path, PatternImage(12, 7, c.model, 8), &error, options))
        << error;
    rawcli::ImageFacts facts;
    ASSERT_TRUE(rawcli::ReadImageFacts(path, &facts, &error)) << error;
    const std::string text = rawcli::DescribeImageFacts("in", facts);
    // Each line is sought on its own, so their order is not checked. Layout and profile are
    // matched only by their beginnings. The camera line expects the maker once, though both Make
    // and Model carry it.
    for (const std::string& line :
         {std::string(c.formatLine), std::string("  size        12 x 7 pixels\n"),
          std::string("  depth       8 bits per channel\n"),
          std::string("  layout      ") + rawcli::ModelName(c.model),
          std::string("  profile     Test RGB ("), std::string("  resolution  300 dpi\n"),
          std::string("  orientation 6 (turned 90 degrees clockwise)\n"),
          std::string("  camera      Canon EOS R5\n")}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
  }
}

TEST(ImageInfo, PagesAndForeignFilesAreNamed) {
  ScratchDir dir;
  ASSERT_TRUE(SaveMade(Made::kThreePageTiff, dir / "three.tif"));
  rawcli::ImageFacts facts;
  std::string error;
  ASSERT_TRUE(rawcli::ReadImageFacts(dir / "three.tif", &facts, &error)) << error;
  EXPECT_EQ(facts.pages, 3);
  EXPECT_NE(rawcli::DescribeImageFacts("three.tif", facts).find("  pages       3 (rawfx reads "),
            std::string::npos);
  // SVG text under a .jpg name: the content must decide, not the extension.
  WriteText(dir / "photo.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_FALSE(rawcli::ReadImageFacts(dir / "photo.jpg", &facts, &error));
  EXPECT_NE(error.find("not a PNG, JPEG, TIFF or WebP file"), std::string::npos) << error;
}

}  // namespace
}  // namespace cli_test
