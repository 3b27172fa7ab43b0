// WebP through libwebp: lossless means every sample back, the colour under fully transparent
// pixels included; a damaged or cut file is refused in words; an animation gives its first
// frame with a note; and reading a big file costs about one copy of its pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>

#include "cli/image_io.h"
#include "cli/webp_read.h"
#include "cli/webp_write.h"
#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::FileFormat;
using rawcli::Image;
using rawcli::PngMetadata;
using rawcli::ReadReport;

// Every third pixel fully transparent over a colour of its own: a coder free to change what
// cannot be seen replaces those colours.
Image HiddenColours() {
  Image image = PatternImage(61, 37, ColorModel::kRGBA, 8);
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      // Only alpha is cleared, on every third diagonal, so the pattern's red, green and blue stay
      // under it. An encoder that alters them fails the exact comparison of the images.
      if ((x + y) % 3 == 0) image.Set(x, y, 3, 0);
    }
  }
  return image;
}

// A failed encode is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the test goes on with whatever bytes there are.
std::vector<uint8_t> Encoded(const Image& image, int quality, bool lossless) {
  rawcli::ImageWriteOptions options;
  options.format = FileFormat::kWebp;
  options.quality = quality;
  options.lossless = lossless;
  std::vector<uint8_t> bytes;
  std::string reason;
  EXPECT_TRUE(rawcli::EncodeWebp(image, options, &bytes, &reason)) << reason;
  return bytes;
}

// Success is returned, not asserted, because tests of refused files use this helper too. The
// metadata that was read is dropped.
bool Decode(const std::vector<uint8_t>& file, Image* image, ReadReport* report,
            std::string* reason) {
  PngMetadata metadata;
  return rawcli::ReadWebp(file, image, &metadata, report, reason);
}

TEST(Webp, LosslessGivesBackEverySampleAndSaysItWasLossless) {
  struct Case {
    int quality;
    bool losslessInput;
    bool exact;
  };
  // Either quality 100 or the lossless flag is enough for an exact result: {100, false} and {0,
  // true} must both be exact, and only {0, false} may lose anything.
  const Case kCases[] = {{100, false, true}, {0, true, true}, {90, true, false}, {0, false, false}};
  const Image image = HiddenColours();
  for (const Case& c : kCases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality) +
                 (c.losslessInput ? ", lossless input" : ""));
    Image back;
    ReadReport report;
    std::string reason;
    ASSERT_TRUE(Decode(Encoded(image, c.quality, c.losslessInput), &back, &report, &reason))
        << reason;
    EXPECT_EQ(report.format, FileFormat::kWebp);
    EXPECT_EQ(report.lossless, c.exact);
    // This works both ways: for the lossy case the pixels must differ, so a report of loss is
    // checked against a real loss.
    EXPECT_EQ(back == image, c.exact);
  }
}

TEST(Webp, GreyImagesAreWrittenAsColourWithTheirAlpha) {
  const Image grey = PatternImage(9, 5, ColorModel::kGrayAlpha, 8);
  Image back;
  ReadReport report;
  std::string reason;
  ASSERT_TRUE(Decode(Encoded(grey, 100, false), &back, &report, &reason)) << reason;
  ASSERT_EQ(back.model(), ColorModel::kRGBA);
  // Quality 100 makes the round trip exact, so samples can be compared directly. Grey is channel 0
  // in the source and is looked for in green; alpha moves from channel 1 to channel 3.
  for (int32_t x = 0; x < grey.width(); ++x) {
    EXPECT_EQ(back.Get(x, 2, 1), grey.Get(x, 2, 0));
    EXPECT_EQ(back.Get(x, 2, 3), grey.Get(x, 2, 1));
  }
}

TEST(Webp, ADamagedOrCutFileIsRefusedInWords) {
  const std::vector<uint8_t> lossless = Encoded(HiddenColours(), 100, false);
  const std::vector<uint8_t> lossy = Encoded(HiddenColours(), 80, false);
  // Both helpers take the bytes by value, so each case starts from an intact file. The size must
  // be below the file's own, as resize would otherwise pad with zeros.
  auto cut = [](std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // Overwrites up to eight bytes and keeps the length, so the refusal must come from the data and
  // not from a short file. Offset 40 lies past the 12-byte RIFF header and the first chunk's
  // 8-byte header.
  auto damaged = [](std::vector<uint8_t> bytes, size_t at) {
    for (size_t i = at; i < at + 8 && i < bytes.size(); ++i) bytes[i] = 0xff;
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  const Case kCases[] = {
      {"the header only", cut(lossless, 12), "the file ends early"},
      {"lossless cut in half", cut(lossless, lossless.size() / 2), "the file ends early"},
      {"lossless less its last byte", cut(lossless, lossless.size() - 1), "the file ends early"},
      {"lossy cut in half", cut(lossy, lossy.size() / 2), "the file ends early"},
      {"lossless data overwritten", damaged(lossless, 40), "the WebP data is damaged"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Image image;
    ReadReport report;
    std::string reason;
    EXPECT_FALSE(Decode(c.file, &image, &report, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// Two frames of 8 x 8, red then green, lossless.
std::vector<uint8_t> Animation() {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(8, 8, &options);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  for (uint32_t frame = 0; frame < 2; ++frame) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.width = 8;
    picture.height = 8;
    // Must be set before WebPPictureAlloc, which then allocates the argb plane filled below
    // instead of YUV planes.
    picture.use_argb = 1;
    EXPECT_TRUE(WebPPictureAlloc(&picture));
    for (int i = 0; i < 64; ++i) picture.argb[i] = frame == 0 ? 0xffff0000u : 0xff00ff00u;
    // Timestamps are in milliseconds: the frames start at 0 and 100.
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, static_cast<int>(frame) * 100, &config));
    WebPPictureFree(&picture);
  }
  // A null frame ends the animation, and its timestamp of 200 gives the second frame its 100 ms.
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr));
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  // Copied out first, because WebPDataClear frees the assembled bytes.
  std::vector<uint8_t> file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return file;
}

TEST(Webp, AnAnimationGivesItsFirstFrameWithANote) {
  const std::vector<uint8_t> file = Animation();
  Image image;
  ReadReport report;
  std::string reason;
  ASSERT_TRUE(Decode(file, &image, &report, &reason)) << reason;
  ASSERT_EQ(image.width(), 8);
  // Red without green proves that the first frame was returned, as the second is pure green.
  EXPECT_EQ(image.Get(3, 3, 0), 255u);
  EXPECT_EQ(image.Get(3, 3, 1), 0u);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0],
            "the WebP file is an animation of 2 frames; only the first frame was used");
  EXPECT_TRUE(report.lossless);
  // Though only the first frame is used, a file lacking its last 30 bytes is refused as a whole.
  EXPECT_FALSE(Decode({file.begin(), file.end() - 30}, &image, &report, &reason));
  EXPECT_EQ(reason, "the file ends early");
}

// The second field of statm is the resident size in pages; with 4096-byte pages, 2560 pages give
// 10240 KB. On failure it returns 0, which only makes the memory check below stricter.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A file of a few kilobytes that declares 8192 x 8192 RGBA (256 MB of pixels), read in a child
// process whose peak resident memory the kernel reports. One copy is the pixels; the decoder's
// own buffers add a fraction of one. Two copies would mean a second image in memory.
TEST(Webp, ReadingABigFileCostsAboutOneCopyOfItsPixels) {
  ScratchDir dir;
  const std::string path = dir / "big.webp";
  {
    // The inner scope frees this 256 MB image before the fork, so that it does not count in the
    // baseline or in the child's peak.
    Image flat(8192, 8192, ColorModel::kRGBA, 8);
    for (uint8_t& b : flat.bytes()) b = 0x80;
    WriteBytes(path, Encoded(flat, 100, false));
  }
  // Keeps the compressed file negligible beside the pixels in the memory budget.
  ASSERT_LT(ReadBytes(path).size(), size_t{1} << 20);
  const long before = ResidentKb();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Image image;
    std::string error;
    // _exit ends the child without running the parent's exit handlers or flushing its copied
    // output buffers, and keeps it out of the remaining tests.
    _exit(rawcli::ReadImage(path, &image, &error) && image.width() == 8192 ? 0 : 1);
  }
  int status = 0;
  rusage usage = {};
  // wait4 reports the usage of this child alone; on Linux ru_maxrss is in KB.
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 262144 KB, so the growth must stay under 524288 KB.
  const long imageKb = 8192L * 8192 * 4 / 1024;
  EXPECT_LT(usage.ru_maxrss - before, 2 * imageKb)
      << "peak " << usage.ru_maxrss / 1024 << " MB, of which " << before / 1024
      << " MB before the read";
}

}  // namespace
}  // namespace cli_test
