// The formats beside PNG, through the same read and write calls the tool uses: pixels, the
// ICC profile and the descriptive metadata come back as they went in, wherever the format
// can hold them; the parallel PNG encoder gives back what it was given.
#include "cli/image_io.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/cli_test_support.h"

namespace {

using namespace cli_test;

using rawcli::ColorModel;
using rawcli::FileFormat;
using rawcli::Image;
using rawcli::PngMetadata;

// Smooth enough for a lossy coder to stay close, with every channel different (fully
// transparent pixels are webp_test's).
Image Gradient(int32_t width, int32_t height, ColorModel model, int depth) {
  Image image(width, height, model, depth);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < image.channels(); ++c) {
        image.Set(x, y, c, static_cast<uint32_t>(x * 2 + y + c * 20 + 1) * image.maxValue() / 255);
      }
    }
  }
  return image;
}

int LargestDifference(const Image& a, const Image& b) {
  int largest = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < a.width(); ++x) {
      for (int c = 0; c < a.channels(); ++c) {
        largest = std::max(
            largest, std::abs(static_cast<int>(a.Get(x, y, c)) - static_cast<int>(b.Get(x, y, c))));
      }
    }
  }
  return largest;
}

TEST(ImageIo, EachFormatAndDepthRoundTripsPixelsProfileAndMetadata) {
  struct Case {
    FileFormat format;
    ColorModel model;
    int depth;
    int quality;
    int tolerance;          // largest sample difference allowed: 0 for a lossless format
    bool keepsDescription;  // a text chunk (PNG) or the ImageDescription tag (TIFF)
  };
  const Case kCases[] = {
      {FileFormat::kPng, ColorModel::kRGBA, 8, 0, 0, true},
      {FileFormat::kPng, ColorModel::kRGB, 16, 0, 0, true},
      {FileFormat::kTiff, ColorModel::kRGBA, 8, 0, 0, true},
      {FileFormat::kTiff, ColorModel::kRGBA, 16, 0, 0, true},
      {FileFormat::kTiff, ColorModel::kGray, 16, 0, 0, true},
      {FileFormat::kWebp, ColorModel::kRGBA, 8, 100, 0, false},  // quality 100: lossless
      {FileFormat::kWebp, ColorModel::kRGB, 8, 90, 24, false},
      {FileFormat::kJpeg, ColorModel::kRGB, 8, 95, 12, false},
      {FileFormat::kTiff, ColorModel::kGrayAlpha, 8, 0, 0, true},
  };
  ScratchDir dir;
  PngMetadata metadata;
  metadata.icc = PngMetadata::Icc{"ICC profile", SmallIccProfile()};
  metadata.texts.push_back({-1, "Description", "test card", "", ""});
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>rawfx test</x:xmpmeta>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  for (const Case& c : kCases) {
    const std::string path = dir / ("out" + std::to_string(c.depth) + ExtensionOf(c.format));
    SCOPED_TRACE(path + " " + rawcli::ModelName(c.model));
    const Image image = Gradient(67, 45, c.model, c.depth);
    rawcli::ImageWriteOptions options;
    options.format = c.format;
    options.quality = c.quality;
    options.metadata = &metadata;
    std::string error;
    ASSERT_TRUE(rawcli::WriteImage(path, image, &error, options)) << error;
    Image back;
    PngMetadata read;
    ASSERT_TRUE(rawcli::ReadImage(path, &back, &error, &read)) << error;
    ASSERT_TRUE(back.SameShape(image)) << rawcli::DescribeImage(back);
    EXPECT_LE(LargestDifference(back, image), c.tolerance * (c.depth == 16 ? 257 : 1));
    ASSERT_TRUE(read.icc.has_value());
    EXPECT_EQ(read.icc->profile, metadata.icc->profile);
    EXPECT_EQ(std::string(read.xmp.begin(), read.xmp.end()).find("rawfx test") != std::string::npos,
              true);
    const bool described = !read.texts.empty() && read.texts[0].key == "Description" &&
                           read.texts[0].text == "test card";
    if (c.keepsDescription) {
      EXPECT_TRUE(described);
    }
  }
}

TEST(ImageIo, OutputTypesAreKnownByExtensionOrName) {
  struct Case {
    const char* text;
    std::optional<FileFormat> byName, byExtension;
  };
  const Case kCases[] = {
      {"x.png", std::nullopt, FileFormat::kPng},   {"X.JPG", std::nullopt, FileFormat::kJpeg},
      {"x.jpeg", std::nullopt, FileFormat::kJpeg}, {"a.b/x.tif", std::nullopt, FileFormat::kTiff},
      {"x.tiff", std::nullopt, FileFormat::kTiff}, {"x.webp", std::nullopt, FileFormat::kWebp},
      {"x.bmp", std::nullopt, std::nullopt},       {"x", std::nullopt, std::nullopt},
      {"x.png.bak", std::nullopt, std::nullopt},   {"webp", FileFormat::kWebp, std::nullopt},
      {"JPEG", FileFormat::kJpeg, std::nullopt},   {"tif", FileFormat::kTiff, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rawcli::ParseFileFormat(c.text), c.byName);
    EXPECT_EQ(rawcli::FormatOfExtension(c.text), c.byExtension);
  }
}

TEST(ImageIo, FittingToAFormatScalesDepthAndDropsAlphaOnlyWhereNeeded) {
  Image wide(2, 1, ColorModel::kRGBA, 16);
  const uint32_t samples[] = {0, 128, 65535, 40000, 257, 32896, 65278, 1};
  for (int i = 0; i < 8; ++i) wide.Set(i / 4, 0, i % 4, samples[i]);
  std::string notes;
  Image jpeg = wide;
  rawcli::FitToFormat(&jpeg, FileFormat::kJpeg, 0, &notes);
  EXPECT_EQ(jpeg.model(), ColorModel::kRGB);
  EXPECT_EQ(jpeg.depth(), 8);
  // Rounded to the nearest of 255 steps: 128 -> 0, 40000 -> 156, 32896 -> 128, 65278 -> 254.
  EXPECT_EQ(jpeg.Get(0, 0, 1), 0u);
  EXPECT_EQ(jpeg.Get(0, 0, 2), 255u);
  EXPECT_EQ(jpeg.Get(1, 0, 0), 1u);
  EXPECT_EQ(jpeg.Get(1, 0, 1), 128u);
  EXPECT_EQ(jpeg.Get(1, 0, 2), 254u);
  EXPECT_NE(notes.find("JPEG holds 8 bits"), std::string::npos) << notes;
  EXPECT_NE(notes.find("alpha is dropped"), std::string::npos) << notes;
  // Asked for 8 bits, no note about the depth; TIFF keeps 16 bits and alpha untouched.
  notes.clear();
  Image webp = wide;
  rawcli::FitToFormat(&webp, FileFormat::kWebp, 8, &notes);
  EXPECT_EQ(notes, "");
  EXPECT_EQ(webp.model(), ColorModel::kRGBA);
  Image tiff = wide;
  rawcli::FitToFormat(&tiff, FileFormat::kTiff, 0, &notes);
  EXPECT_TRUE(tiff == wide);
  Image up = webp;
  rawcli::FitToFormat(&up, FileFormat::kPng, 16, &notes);
  EXPECT_EQ(up.Get(0, 0, 2), 65535u);
  EXPECT_EQ(notes, "");
}

// Strips compressed on several threads join into one stream that libpng reads back (it
// checks the Adler-32 of the whole), whatever the number of threads and strips.
TEST(ImageIo, TheParallelPngEncoderGivesThePixelsBack) {
  ScratchDir dir;
  for (const Image& image :
       {PatternImage(301, 203, ColorModel::kRGBA, 16), PatternImage(97, 1000, ColorModel::kGray, 8),
        PatternImage(5, 1, ColorModel::kRGB, 8)}) {
    for (int threads : {1, 3, 16}) {
      SCOPED_TRACE(rawcli::DescribeImage(image) + ", threads " + std::to_string(threads));
      rawcli::PngWriteOptions options;
      options.threads = threads;
      std::string error;
      ASSERT_TRUE(rawcli::WritePng(dir / "p.png", image, &error, options)) << error;
      Image back;
      ASSERT_TRUE(rawcli::ReadPng(dir / "p.png", &back, &error)) << error;
      EXPECT_TRUE(back == image);
    }
  }
}

TEST(ImageIo, FilesThatAreNoImageAreRefusedInWords) {
  ScratchDir dir;
  WriteText(dir / "junk.tif", "II*\0 not really a TIFF");
  WriteText(dir / "text.jpg", "plain text");
  Image image;
  std::string error;
  EXPECT_FALSE(rawcli::ReadImage(dir / "junk.tif", &image, &error));
  EXPECT_NE(error.find("cannot read '"), std::string::npos) << error;
  EXPECT_FALSE(rawcli::ReadImage(dir / "text.jpg", &image, &error));
  EXPECT_NE(error.find("not a PNG, JPEG, TIFF or WebP file"), std::string::npos) << error;
}

}  // namespace
