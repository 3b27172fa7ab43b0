// The JPEG, TIFF and WebP writers encode strips on several threads; what they write is checked
// by decoders other than the ones that wrote it: libvips, libtiff and Pillow. Sizes are chosen
// so that the last strip is short and the width is no multiple of a JPEG block.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/image_io.h"
#include "cli/jpeg_write.h"
#include "cli/tiff_write.h"
#include "cli/vips_io.h"
#include "cli/webp_write.h"
#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::FileFormat;
using rawcli::Image;

constexpr int32_t kWidth = 333, kHeight = 517;
constexpr int kManyThreads = 7;

// Smooth enough for JPEG to code as a photograph, with a diagonal edge and noise in one corner.
Image Scene(int32_t width, int32_t height, ColorModel model, int depth) {
  Image image = PatternImage(width, height, model, depth);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x < width / 4 && y < height / 4) continue;  // the noise stays
      for (int c = 0; c < image.channels(); ++c) {
        const uint32_t v = (x > y ? 3u * x + y + 40u * c : 255u - (x + 2u * y) % 256u) % 256u;
        image.Set(x, y, c, v * image.maxValue() / 255);
      }
    }
  }
  return image;
}

// The pixels libvips decodes from `bytes`, refusing the file at the decoder's first warning.
Image VipsDecode(const std::vector<uint8_t>& bytes, const Image& like) {
  std::string reason;
  EXPECT_TRUE(rawcli::StartVips(&reason)) << reason;
  rawcli::VipsHandle in(
      vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail", TRUE, nullptr));
  if (!in) {
    ADD_FAILURE() << "libvips cannot read it: " << rawcli::VipsReason();
    return {};
  }
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(in.get(), &size);
  if (pixels == nullptr) {
    ADD_FAILURE() << "libvips cannot decode it: " << rawcli::VipsReason();
    return {};
  }
  Image out(in->Xsize, in->Ysize, like.model(), like.depth());
  EXPECT_EQ(size, out.bytes().size()) << "bands " << in->Bands;
  if (size == out.bytes().size()) std::memcpy(out.bytes().data(), pixels, size);
  g_free(pixels);
  return out;
}

// What libvips' own saver made of the image, as the tool wrote JPEG before.
std::vector<uint8_t> VipsJpeg(const Image& image, int quality) {
  std::string reason;
  EXPECT_TRUE(rawcli::StartVips(&reason)) << reason;
  rawcli::VipsHandle in(vips_image_new_from_memory(image.bytes().data(), image.bytes().size(),
                                                   image.width(), image.height(), image.channels(),
                                                   VIPS_FORMAT_UCHAR));
  in->Type = image.channels() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  void* buffer = nullptr;
  size_t size = 0;
  EXPECT_EQ(vips_jpegsave_buffer(in.get(), &buffer, &size, "Q", quality, nullptr), 0)
      << rawcli::VipsReason();
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

// A JPEG's layout as a decoder walks it: its frame, its restart interval, and whether the
// entropy-coded data holds the restart markers RST0..7 in turn and ends at EOI.
struct JpegLayout {
  bool baseline = false;  // SOF0 and no other frame
  int width = 0, height = 0;
  int restartInterval = 0;  // in MCUs, 0 without DRI
  int restarts = 0;
  bool markersInOrder = true;
  bool endsAtEoi = false;
};

JpegLayout LayoutOf(const std::vector<uint8_t>& f) {
  JpegLayout layout;
  size_t p = 2;
  bool otherFrame = false;
  while (p + 4 <= f.size() && f[p] == 0xFF && f[p + 1] != 0xDA) {
    const int marker = f[p + 1];
    const size_t length = size_t{f[p + 2]} << 8 | f[p + 3];
    if (marker == 0xC0) {
      layout.height = f[p + 5] << 8 | f[p + 6];
      layout.width = f[p + 7] << 8 | f[p + 8];
    } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
      otherFrame = true;
    } else if (marker == 0xDD) {
      layout.restartInterval = f[p + 4] << 8 | f[p + 5];
    }
    p += 2 + length;
  }
  layout.baseline = layout.width > 0 && !otherFrame;
  if (p + 4 > f.size()) return layout;
  p += 2 + (size_t{f[p + 2]} << 8 | f[p + 3]);
  for (; p + 1 < f.size(); ++p) {
    if (f[p] != 0xFF || f[p + 1] == 0x00 || f[p + 1] == 0xFF) continue;
    const int marker = f[p + 1];
    if (marker >= 0xD0 && marker <= 0xD7) {
      layout.markersInOrder = layout.markersInOrder && marker - 0xD0 == layout.restarts % 8;
      ++layout.restarts;
      continue;
    }
    layout.endsAtEoi = marker == 0xD9 && p + 2 == f.size();
    break;
  }
  return layout;
}

TEST(ParallelEncoders, JpegStripsJoinIntoOneBaselineFileWithTheCoefficientsOfOneEncoder) {
  struct Case {
    const char* name;
    ColorModel model;
    int quality;
    int mcuSize;  // 16 where chroma is subsampled (below quality 90, as libvips does)
  };
  const Case kCases[] = {
      {"grey", ColorModel::kGray, 90, 8},
      {"RGB, whole chroma", ColorModel::kRGB, 90, 8},
      {"RGB, subsampled chroma", ColorModel::kRGB, 75, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Image image = Scene(kWidth, kHeight, c.model, 8);
    rawcli::ImageWriteOptions options;
    options.format = FileFormat::kJpeg;
    options.quality = c.quality;
    options.threads = kManyThreads;
    std::vector<uint8_t> jpeg, single;
    std::string reason;
    ASSERT_TRUE(rawcli::EncodeJpeg(image, options, &jpeg, &reason)) << reason;
    options.threads = 1;
    ASSERT_TRUE(rawcli::EncodeJpeg(image, options, &single, &reason)) << reason;
    EXPECT_EQ(jpeg, single) << "the file depends on the number of threads";

    const JpegLayout layout = LayoutOf(jpeg);
    EXPECT_TRUE(layout.baseline);
    EXPECT_EQ(layout.width, kWidth);
    EXPECT_EQ(layout.height, kHeight);
    // One restart interval a row of MCUs: a marker between every two rows, RST0..7 in turn.
    EXPECT_EQ(layout.restartInterval, (kWidth + c.mcuSize - 1) / c.mcuSize);
    EXPECT_EQ(layout.restarts, (kHeight + c.mcuSize - 1) / c.mcuSize - 1);
    EXPECT_TRUE(layout.markersInOrder);
    EXPECT_TRUE(layout.endsAtEoi);

    // Restart markers change how the coefficients are coded, not what they are: the pixels
    // decode as those of libvips' single-stream file.
    const Image ours = VipsDecode(jpeg, image);
    const Image theirs = VipsDecode(VipsJpeg(image, c.quality), image);
    ASSERT_TRUE(ours.SameShape(image));
    ASSERT_TRUE(theirs.SameShape(image));
    EXPECT_TRUE(std::equal(ours.bytes().begin(), ours.bytes().end(), theirs.bytes().begin()));
  }
}

// The strips of a TIFF as libtiff reads them back: its tags and each strip decoded.
TEST(ParallelEncoders, TiffStripsAreLosslessInEveryLayoutAndDepth) {
  const ColorModel kModels[] = {ColorModel::kGray, ColorModel::kGrayAlpha, ColorModel::kRGB,
                                ColorModel::kRGBA};
  ScratchDir dir;
  for (int depth : {8, 16}) {
    for (ColorModel model : kModels) {
      SCOPED_TRACE(std::string(rawcli::ModelName(model)) + " " + std::to_string(depth));
      // Tall enough for several strips whatever the row size.
      const Image image = PatternImage(kWidth, 3 * kHeight, model, depth);
      rawcli::ImageWriteOptions options;
      options.format = FileFormat::kTiff;
      options.threads = kManyThreads;
      std::vector<uint8_t> tiff, single;
      std::string reason;
      ASSERT_TRUE(rawcli::EncodeTiff(image, options, &tiff, &reason)) << reason;
      options.threads = 1;
      ASSERT_TRUE(rawcli::EncodeTiff(image, options, &single, &reason)) << reason;
      EXPECT_EQ(tiff, single) << "the file depends on the number of threads";

      const Image decoded = VipsDecode(tiff, image);
      ASSERT_TRUE(decoded.SameShape(image));
      EXPECT_TRUE(
          std::equal(decoded.bytes().begin(), decoded.bytes().end(), image.bytes().begin()));

      const std::string path = dir / "strips.tif";
      WriteBytes(path, tiff);
      std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(path.c_str(), "r"), &TIFFClose);
      ASSERT_NE(tif, nullptr);
      uint16_t compression = 0, predictor = 0, bits = 0, samples = 0, extraCount = 0;
      uint16_t* extra = nullptr;
      TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
      TIFFGetField(tif.get(), TIFFTAG_PREDICTOR, &predictor);
      TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
      EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
      EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
      EXPECT_EQ(bits, depth);
      EXPECT_EQ(samples, image.channels());
      if (rawcli::HasAlpha(model)) {
        ASSERT_EQ(TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra), 1);
        ASSERT_EQ(extraCount, 1);
        EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
      }
      const uint32_t strips = TIFFNumberOfStrips(tif.get());
      EXPECT_GT(strips, 2u);
      std::vector<uint8_t> rows(image.bytes().size());
      size_t at = 0;
      for (uint32_t s = 0; s < strips; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif.get(), s, rows.data() + at,
                                                static_cast<tmsize_t>(rows.size() - at));
        ASSERT_GT(n, 0) << "strip " << s;
        at += static_cast<size_t>(n);
      }
      EXPECT_EQ(at, rows.size());
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.bytes().begin()));
    }
  }
}

// libwebp's second thread changes the time, not the file.
TEST(ParallelEncoders, WebpThreadsChangeNoByte) {
  for (int quality : {80, 100}) {
    SCOPED_TRACE(quality);
    const Image image = Scene(kWidth, kHeight, ColorModel::kRGBA, 8);
    rawcli::ImageWriteOptions options;
    options.format = FileFormat::kWebp;
    options.quality = quality;
    options.threads = kManyThreads;
    std::vector<uint8_t> threaded, single;
    std::string reason;
    ASSERT_TRUE(rawcli::EncodeWebp(image, options, &threaded, &reason)) << reason;
    options.threads = 1;
    ASSERT_TRUE(rawcli::EncodeWebp(image, options, &single, &reason)) << reason;
    EXPECT_EQ(threaded, single);
  }
}

// A Python that has Pillow: Debian's (python3-pil), or the first python3 on the path.
std::string PythonWithPillow() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import PIL.Image' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Pillow, a decoder of its own, reads every file the writers make and finds the pixels of a
// reference: the PNG of the same image for the lossless formats, libvips' file for JPEG.
TEST(ParallelEncoders, PillowReadsEveryFileAsItsReference) {
  const std::string python = PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no python3 with Pillow (Debian package python3-pil)";
  struct Case {
    FileFormat format;
    ColorModel model;
    int depth;
    int quality;
  };
  // Pillow reads no 16-bit grey+alpha TIFF; the rest of the layouts it does.
  const Case kCases[] = {
      {FileFormat::kJpeg, ColorModel::kGray, 8, 0},
      {FileFormat::kJpeg, ColorModel::kRGB, 8, 0},
      {FileFormat::kJpeg, ColorModel::kRGB, 8, 75},
      {FileFormat::kTiff, ColorModel::kGray, 8, 0},
      {FileFormat::kTiff, ColorModel::kGrayAlpha, 8, 0},
      {FileFormat::kTiff, ColorModel::kRGB, 8, 0},
      {FileFormat::kTiff, ColorModel::kRGBA, 8, 0},
      {FileFormat::kTiff, ColorModel::kGray, 16, 0},
      {FileFormat::kTiff, ColorModel::kRGB, 16, 0},
      {FileFormat::kTiff, ColorModel::kRGBA, 16, 0},
      {FileFormat::kWebp, ColorModel::kRGBA, 8, 100},
  };
  ScratchDir dir;
  std::string list;
  int n = 0;
  for (const Case& c : kCases) {
    const Image image = Scene(kWidth, kHeight, c.model, c.depth);
    const std::string name = std::string("f").append(std::to_string(n++));
    const std::string out = dir / (name + rawcli::ExtensionOf(c.format));
    std::string reference = dir / (name + "-reference.png");
    rawcli::ImageWriteOptions options;
    options.format = c.format;
    options.quality = c.quality;
    std::string error;
    ASSERT_TRUE(rawcli::WriteImage(out, image, &error, options)) << error;
    if (c.format == FileFormat::kJpeg) {
      reference = dir / (name + "-reference.jpg");
      WriteBytes(reference, VipsJpeg(image, c.quality > 0 ? c.quality : 90));
    } else {
      options.format = FileFormat::kPng;
      ASSERT_TRUE(rawcli::WriteImage(reference, image, &error, options)) << error;
    }
    list += out + " " + reference + "\n";
  }
  WriteText(dir / "list.txt", list);
  WriteText(dir / "check.py", R"(import sys
from PIL import Image
for line in open(sys.argv[1]):
    path, reference = line.split()
    try:
        a, b = Image.open(path), Image.open(reference)
        a.load()
        b.load()
    except Exception as e:
        print(path, "cannot be read:", e)
        continue
    # Pillow names 16-bit grey I;16 from a TIFF and I from a PNG: the same samples.
    if a.mode.startswith("I") and b.mode.startswith("I"):
        a, b = a.convert("I"), b.convert("I")
    if a.size != b.size or a.mode != b.mode:
        print(path, a.size, a.mode, "against", b.size, b.mode)
    elif a.tobytes() != b.tobytes():
        print(path, "pixels differ from", reference)
)");
  const std::string report = dir / "report.txt";
  const std::string command =
      python + " " + (dir / "check.py") + " " + (dir / "list.txt") + " >" + report + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> said = ReadBytes(report);
  EXPECT_EQ(std::string(said.begin(), said.end()), "");
}

}  // namespace
}  // namespace cli_test
