// The rawfx binary given files that are not what their names say, damaged, oversized or
// coded in ways the tool does not read: each is refused in one line of words, within a
// bounded time and memory (a CPU-time limit on the child and its measured peak resident
// size, never a clock), and without library noise on standard error. Pipes, FIFOs and
// process substitution are read once, and give what the file itself gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/image_io.h"
#include "cli_test_support.h"
#include "hostile_files.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::Image;

// Far above what a refusal needs (a few MB of libraries, more under the sanitizers) and far
// below what an image decoded from a hostile header takes: a 237-byte SVG rendered at its
// declared size grew past 750 MB.
constexpr long kPeakKilobytesCap = 300 * 1024;
// Each refusal is a matter of a header; seconds of CPU mean a decoder went on regardless.
constexpr rlim_t kCpuSeconds = 20;

struct Bounded {
  int exitCode = -1;  // 128 + the signal for a child that was killed (SIGXCPU: 152)
  std::string out, err;
  long peakKilobytes = 0;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

const std::string kRawfx = Quote(RAWFX_CLI);

class HostileInputTest : public ::testing::Test {
 protected:
  // Runs a bash command line in the scratch folder under the CPU limit; its standard output
  // and error are kept, and the peak resident size of the largest process it ran measured (by
  // peak_rss.cpp).
  Bounded Run(const std::string& command) {
    const std::string line =
        "cd " + Quote(dir.path().string()) + " && { " + command + "\n} >.stdout 2>.stderr";
    const std::string peakPath = dir / ".peak";
    std::filesystem::remove(peakPath);
    const pid_t pid = fork();
    if (pid == 0) {
      const int nothing = open("/dev/null", O_RDONLY);
      if (nothing >= 0) dup2(nothing, STDIN_FILENO);
      const rlimit cpu = {kCpuSeconds, kCpuSeconds};
      setrlimit(RLIMIT_CPU, &cpu);
      execl(RAWFX_PEAK_RSS, "peak_rss", peakPath.c_str(), "/bin/bash", "-c", line.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    Bounded outcome;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto peak = ReadBytes(peakPath);
    outcome.peakKilobytes = std::stol("0" + std::string(peak.begin(), peak.end()));
    const auto out = ReadBytes(dir / ".stdout"), err = ReadBytes(dir / ".stderr");
    outcome.out.assign(out.begin(), out.end());
    outcome.err.assign(err.begin(), err.end());
    for (const char* alarm : {"Sanitizer", "runtime error"}) {
      EXPECT_EQ(outcome.err.find(alarm), std::string::npos) << outcome.err;
    }
    return outcome;
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(dir / name, bytes);
  }
  void Put(const std::string& name, const std::string& text) { WriteText(dir / name, text); }
  // An image written by the tool's own writer in the format its name says.
  std::vector<uint8_t> Written(const std::string& name, const Image& image) {
    rawcli::ImageWriteOptions options;
    options.format = *rawcli::FormatOfExtension(name);
    std::string error;
    EXPECT_TRUE(rawcli::WriteImage(dir / name, image, &error, options)) << error;
    return ReadBytes(dir / name);
  }
  Image Get(const std::string& name) {
    Image image;
    std::string error;
    EXPECT_TRUE(rawcli::ReadImage(dir / name, &image, &error)) << error;
    return image;
  }

  ScratchDir dir;
};

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Head(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// The frame header of a baseline or progressive JPEG set to declare another size.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

// Restart markers where a file without restart intervals has entropy-coded data: libjpeg
// warns ("Corrupt JPEG data") and, left alone, would go on with a grey band.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> jpeg) {
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; i += 2) {
    jpeg[i] = 0xff;
    jpeg[i + 1] = 0xd0;
  }
  return jpeg;
}

TEST_F(HostileInputTest, EachIsRefusedInOneLineWithinBoundedTimeAndMemory) {
  using namespace std::string_view_literals;
  const Image photo = PatternImage(240, 160, ColorModel::kRGB, 8);
  const auto jpeg = Written("photo.jpg", photo);
  const auto png = Written("photo.png", photo);
  const auto tiff = Written("photo.tif", photo);  // libvips puts the directory after the data
  const std::string kNotOurs = "not a PNG, JPEG, TIFF or WebP file";
  const std::string kHuge = "the image is 60000 x 60000 pixels";
  const std::string kLab = "the file holds CIELAB colours, which rawfx does not read";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: made by libvips as `made` says
    std::string message;
    Made made = Made::kLabTiff;
  };
  const Case kCases[] = {
      // Foreign formats under the names of ours: refused on their first bytes.
      {"drawing.jpg",
       Bytes("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" "
             "height=\"60000\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>\n"),
       kNotOurs + " (it looks like an SVG"},
      {"doc.png", Bytes("%PDF-1.4\n1 0 obj <</Type /Catalog>> endobj\ntrailer <</Root 1 0 R>>\n"),
       kNotOurs + " (it looks like a PDF document"},
      {"anim.webp",
       Bytes(
           "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02D\x01\0;"sv),
       kNotOurs + " (it looks like a GIF image"},
      {"scan.tif",
       Bytes("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"sv),
       kNotOurs + " (it looks like a BMP image"},
      {"targa.png", Bytes("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x18\0\xff\0\0"sv),
       kNotOurs + "\n"},
      {"layers.jpg", Bytes("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\0\x01\0\0\0\x01\0\x08\0\x03"sv),
       kNotOurs + " (it looks like a Photoshop document"},
      {"phone.jpg",
       Bytes("\0\0\0\x18"
             "ftypheic\0\0\0\0mif1heic"sv),
       kNotOurs + " (it looks like a HEIC image"},
      {"j2k.tif",
       Bytes("\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14"
             "ftypjp2 "sv),
       kNotOurs + " (it looks like a JPEG 2000 image"},
      {"jxl.png", Bytes("\xff\x0a\xfa\x7f\x01\x90\x08"sv),
       kNotOurs + " (it looks like a JPEG XL image"},
      {"sky.tif", Bytes("SIMPLE  =                    T / FITS\nBITPIX  =                    8"),
       kNotOurs + " (it looks like a FITS image"},
      {"hdr.jpg", Bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81"sv),
       kNotOurs + " (it looks like a Radiance HDR image"},
      {"image.webp", Bytes("\x08\xf2\xa6\xb6\x01\0\0\0\x01\0\0\0\x01\0\0\0"sv),
       kNotOurs + " (it looks like a libvips image"},
      // Ours, cut short or damaged.
      {"cut.png", Head(png, png.size() / 2), "the file ends early"},
      {"cut.jpg", Head(jpeg, jpeg.size() * 3 / 5), "the file ends early\n"},
      {"cut.tif", Head(tiff, tiff.size() / 2), "the file ends early\n"},
      {"strips.tif", HandMadeTiff(64, 64, 20), "the file ends early\n"},
      {"scrambled.jpg", Scrambled(jpeg), "the JPEG data is damaged ("},
      // Ours, declaring a size beyond the limits in a header of a few hundred bytes.
      {"huge.jpg", WithJpegSize(jpeg, 60000, 60000), kHuge},
      {"huge.tif", HandMadeTiff(60000, 60000, 1), kHuge},
      // Ours, holding pixels that are not RGB or grey.
      {"lab8.tif", {}, kLab, Made::kLabTiff},
      {"lab16.tif", {}, kLab, Made::kLabs16Tiff},
      {"radiance.tif", {}, "the file holds linear (scRGB) light", Made::kRadianceTiff},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) {
      ASSERT_TRUE(SaveMade(c.made, dir / c.name)) << "libvips could not make " << c.name;
    } else {
      Put(c.name, c.bytes);
    }
    const Bounded o = Run(kRawfx + " equalize " + c.name + " out.png");
    EXPECT_EQ(o.exitCode, 1);
    const std::string expected =
        "rawfx: equalize: cannot read '" + std::string(c.name) + "': " + c.message;
    EXPECT_TRUE(o.err.starts_with(expected)) << o.err;
    // One line: no warning of a library before or after it.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_LT(o.peakKilobytes, kPeakKilobytesCap);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    std::filesystem::remove(dir / "out.png");  // so that one fault shows in its own row only
  }

  // Two gigabytes of zeros on standard input are refused at their first bytes: neither read
  // into memory nor waited for.
  const Bounded zeros = Run("head -c 2000000000 /dev/zero | " + kRawfx + " equalize - out.png");
  EXPECT_EQ(zeros.exitCode, 1);
  EXPECT_EQ(zeros.err, "rawfx: equalize: cannot read standard input: " + kNotOurs + "\n");
  EXPECT_LT(zeros.peakKilobytes, kPeakKilobytesCap);
}

// CMYK is read as sRGB with a note, and a multi-page TIFF says that its first page was used.
TEST_F(HostileInputTest, CmykAndExtraPagesAreReadWithANote) {
  const struct {
    const char* name;
    Made made;
    const char* note;
  } kCases[] = {
      {"cmyk.jpg", Made::kCmykJpeg, "converted from CMYK to sRGB through its embedded profile"},
      {"cmyk.tif", Made::kCmykTiff, "converted from CMYK to sRGB through its embedded profile"},
      {"pages.tif", Made::kThreePageTiff, "only the first of 3 pages was read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!SaveMade(c.made, dir / c.name)) GTEST_SKIP() << "libvips cannot make " << c.name;
    const std::string out = std::string("out-") + c.name + ".png";
    const Bounded o = Run(kRawfx + " equalize " + c.name + " " + out);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, std::string("rawfx: equalize: note: ") + c.note + "\n");
    Image image;
    rawcli::PngMetadata metadata;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / out, &image, &error, &metadata)) << error;
    EXPECT_EQ(image.model(), ColorModel::kRGB);
    EXPECT_EQ(image.height(), 64);
    if (metadata.icc) {
      ASSERT_GE(metadata.icc->profile.size(), 20u);
      EXPECT_EQ(std::string(metadata.icc->profile.begin() + 16, metadata.icc->profile.begin() + 20),
                "RGB ");
    }
  }
}

// A pipe can be read once only: the look at its first bytes must not cost the decoder them.
TEST_F(HostileInputTest, PipesFifosAndProcessSubstitutionAreReadOnce) {
  const Image photo = PatternImage(48, 32, ColorModel::kRGB, 8);
  for (const char* name : {"in.png", "in.jpg", "in.tif", "in.webp"}) Written(name, photo);
  Written("mask.png", PatternImage(48, 32, ColorModel::kGray, 8));
  const struct {
    const char* reference;  // the command on the files themselves
    const char* piped;      // the same through a pipe of some kind ("@" stands for rawfx)
    const char* output;
  } kCases[] = {
      {"equalize in.png ref1.png", "@ equalize <(cat in.png) out1.png", "out1.png"},
      {"equalize in.jpg ref2.png", "@ equalize <(cat in.jpg) out2.png", "out2.png"},
      {"equalize in.webp ref3.png", "@ equalize <(cat in.webp) out3.png", "out3.png"},
      {"equalize --mask mask.png in.png ref4.png",
       "@ equalize --mask <(cat mask.png) in.png out4.png", "out4.png"},
      {"equalize in.tif ref5.png", "cat in.tif >fifo.tif & @ equalize fifo.tif out5.png; wait",
       "out5.png"},
      {"equalize in.jpg ref6.png", "cat in.jpg | @ equalize - out6.png", "out6.png"},
  };
  ASSERT_EQ(Run("mkfifo fifo.tif").exitCode, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.piped);
    const Bounded ref = Run(kRawfx + " " + c.reference);
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    std::string command = c.piped;
    command.replace(command.find('@'), 1, kRawfx);
    const Bounded o = Run(command);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string reference = c.reference;
    EXPECT_TRUE(Get(c.output) == Get(reference.substr(reference.rfind(' ') + 1)));
  }
}

}  // namespace
}  // namespace cli_test
