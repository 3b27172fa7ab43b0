// The formats beside PNG, through the same read and write calls the tool uses: pixels, the
// ICC profile and the descriptive metadata come back as they went in, wherever the format
// can hold them; the parallel PNG encoder gives back what it was given.
#include "cli/image_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "cli/cli_test_support.h"
#include "cli/format_sniff.h"
#include "cli/hostile_files.h"
#include "cli/image_limits.h"
#include "cli/input_file.h"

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
    rawcli::ReadReport report;
    ASSERT_TRUE(rawcli::ReadImage(path, &back, &error, &read, &report)) << error;
    EXPECT_EQ(report.format, c.format);
    if (c.format != FileFormat::kWebp) {
      EXPECT_EQ(report.lossless, c.format != FileFormat::kJpeg);
    }
    EXPECT_TRUE(report.notes.empty());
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

// The first bytes decide, whatever the name says; a near miss of a signature is no format.
TEST(ImageIo, TheFirstBytesPickTheFormat) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view head;
    std::optional<FileFormat> format;
    const char* looksLike;  // a part of what the refusal names, or nullptr
  } kCases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"sv, FileFormat::kPng, nullptr},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, FileFormat::kJpeg, nullptr},
      {"II*\0\x08\0\0\0"sv, FileFormat::kTiff, nullptr},
      {"MM\0*\0\0\0\x08"sv, FileFormat::kTiff, nullptr},
      {"II+\0\x08\0\0\0"sv, FileFormat::kTiff, nullptr},  // BigTIFF
      {"MM\0+\0\x08\0\0"sv, FileFormat::kTiff, nullptr},
      {"RIFF\x24\0\0\0WEBPVP8L"sv, FileFormat::kWebp, nullptr},
      {"RIFF\x24\0\0\0WAVEfmt "sv, std::nullopt, "not WebP"},
      {"\x89PNG\r\n\x1a"sv, std::nullopt, nullptr},  // cut inside the signature
      {"\xff\xd8\x00\x00"sv, std::nullopt, nullptr},
      {"II*"sv, std::nullopt, nullptr},
      {"II\0*"sv, std::nullopt, nullptr},  // the version in the wrong byte order
      {"\xef\xbb\xbf  <svg xmlns"sv, std::nullopt, "SVG"},
      {"%PDF-1.7\n"sv, std::nullopt, "PDF"},
      {"GIF89a\x01\0\x01\0"sv, std::nullopt, "GIF"},
      {"\0\0\0\x18"
       "ftypheic"sv,
       std::nullopt, "HEIC"},
      {"\0\0\0\x0cJXL \x0d\x0a\x87\x0a"sv, std::nullopt, "JPEG XL"},
      {"\x08\xf2\xa6\xb6"sv, std::nullopt, "libvips"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.head)));
    const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(c.head.data()),
                                        c.head.size());
    EXPECT_EQ(rawcli::SniffFormat(head), c.format);
    if (c.format) continue;
    const std::string refusal = rawcli::NotOurFormat(head);
    EXPECT_TRUE(refusal.starts_with("not a PNG, JPEG, TIFF or WebP file")) << refusal;
    if (c.looksLike != nullptr) {
      EXPECT_NE(refusal.find(c.looksLike), std::string::npos) << refusal;
    }
  }
}

// CMYK comes out as sRGB, through the profile the file embeds or a standard one, with a note
// and sRGB's profile in place of the CMYK one; a multi-page file says that one page was read.
TEST(ImageIo, CmykIsConvertedAndExtraPagesAreAnnounced) {
  ScratchDir dir;
  const struct {
    cli_test::Made made;
    const char* name;
    const char* note;
  } kCases[] = {
      {cli_test::Made::kCmykJpeg, "c.jpg",
       "converted from CMYK to sRGB through its embedded profile"},
      {cli_test::Made::kCmykJpegBare, "bare.jpg",
       "converted from CMYK to sRGB through a standard CMYK profile (the file embeds none)"},
      {cli_test::Made::kCmykTiff, "c.tif",
       "converted from CMYK to sRGB through its embedded profile"},
      {cli_test::Made::kThreePageTiff, "pages.tif", "only the first of 3 pages was read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!cli_test::SaveMade(c.made, dir / c.name)) GTEST_SKIP() << "libvips cannot make " << c.name;
    Image image;
    PngMetadata metadata;
    rawcli::ReadReport report;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / c.name, &image, &error, &metadata, &report)) << error;
    EXPECT_EQ(report.notes, std::vector<std::string>{c.note});
    EXPECT_EQ(image.width(), 96);
    EXPECT_EQ(image.height(), 64);
    EXPECT_EQ(image.model(), ColorModel::kRGB);
    // Through CMYK and back the (in-gamut) colours stay near the picture's; CMYK taken as RGB, or a
    // profile applied the wrong way, lands far from them.
    const rawcli::VipsHandle picture(cli_test::VipsPicture(96, 64));
    ASSERT_TRUE(picture);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{95, 63}, std::pair{40, 20}}) {
      double* expected = nullptr;
      int bands = 0;
      ASSERT_EQ(vips_getpoint(picture.get(), &expected, &bands, x, y, nullptr), 0);
      for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(image.Get(x, y, b), expected[b], 12) << x << "," << y << " band " << b;
      }
      g_free(expected);
    }
    if (metadata.icc) {
      ASSERT_GE(metadata.icc->profile.size(), 20u);
      EXPECT_EQ(std::string(metadata.icc->profile.begin() + 16, metadata.icc->profile.begin() + 20),
                "RGB ");
    }
  }
}

// Standard input and pipes are read into memory, but no further than any accepted image could
// take: the writer is cut off rather than the machine's memory filled.
TEST(ImageIo, APipeLargerThanAnyAcceptedImageIsRefused) {
  const uint64_t saved = rawcli::MaxImagePixels();
  rawcli::SetMaxImagePixels(1024);
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2] = {};
  ASSERT_EQ(pipe(ends), 0);
  const uint64_t limit = rawcli::InputByteLimit();
  std::thread writer([&, fd = ends[1]] {
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> zeros(1 << 20, 0);
    ssize_t n = write(fd, signature, sizeof signature);
    for (uint64_t sent = 0; n > 0 && sent < limit * 2; sent += static_cast<uint64_t>(n)) {
      n = write(fd, zeros.data(), zeros.size());
    }
    close(fd);
  });
  Image image;
  std::string error;
  EXPECT_FALSE(rawcli::ReadImage("/dev/fd/" + std::to_string(ends[0]), &image, &error));
  close(ends[0]);
  writer.join();
  rawcli::SetMaxImagePixels(saved);
  EXPECT_NE(error.find("it is larger than " + std::to_string(limit >> 20) + " MB"),
            std::string::npos)
      << error;
}

}  // namespace
