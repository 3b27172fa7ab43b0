// Runs streamed strip by strip against the same runs made on the whole image: the files must
// be byte for byte the same, whatever the format, depth, mask, layout or form of the call.
// RAWFX_STRIP_ROWS (strip_pipeline.h) makes the strips a few rows high, so that small images
// cross many strip boundaries, and 0 asks for the whole-image run.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/image_io.h"
#include "cli/png_io.h"
#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::Image;

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Soft gradients with noise: colour tests and tables meet every kind of pixel, and a 3 x 3
// window sees real neighbours.
Image Photo(int32_t width, int32_t height, ColorModel model, int depth) {
  Image image(width, height, model, depth);
  uint32_t noise = 2024;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < image.channels(); ++c) {
        noise = noise * 1103515245u + 12345u;
        const uint32_t base = static_cast<uint32_t>((x * (c + 3) + y * (5 - c)) * 4 % 256);
        const uint32_t v8 = (base + ((noise >> 16) & 31)) & 255;
        image.Set(x, y, c, depth == 16 ? v8 * 257 ^ ((noise >> 8) & 255) : v8);
      }
    }
  }
  return image;
}

// An EXIF block, little-endian, whose one IFD entry is the Artist.
constexpr const char* kArtist = "Jo Doe";
std::vector<uint8_t> ArtistExif() {
  return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,   0x3B, 1,   2,   0,   7,   0, 0,
          0,   26,  0,  0, 0, 0, 0, 0, 0, 'J', 'o',  ' ', 'D', 'o', 'e', 0};
}

class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("rgba8.png", Photo(37, 53, ColorModel::kRGBA, 8));
    Put("rgba16.png", Photo(37, 53, ColorModel::kRGBA, 16));
    Put("rgb8.png", Photo(40, 31, ColorModel::kRGB, 8));
    Put("gray8.png", Photo(29, 47, ColorModel::kGray, 8));
    Put("ga16.png", Photo(33, 26, ColorModel::kGrayAlpha, 16));
    Put("same.png", Photo(37, 53, ColorModel::kGray, 8));
    Put("small.png", Photo(20, 24, ColorModel::kGray, 8));
    Put("big.png", Photo(60, 70, ColorModel::kRGB, 16));
    Put("photo.jpg", Photo(45, 38, ColorModel::kRGB, 8));
    Put("photo.tif", Photo(45, 38, ColorModel::kRGBA, 16));
    Put("photo.webp", Photo(45, 38, ColorModel::kRGBA, 8));
    // Tall enough to cross the writers' own strips (128 rows for JPEG and TIFF), with every
    // chunk the tool keeps, text and the time after the pixels among them.
    Put("tall.png", Photo(23, 300, ColorModel::kRGBA, 8));
    Put("tall.tif", Photo(19, 290, ColorModel::kRGBA, 16));
    ASSERT_TRUE(WriteDecoratedPng(dir / "decorated.png", Photo(31, 270, ColorModel::kRGB, 8)));
    // A TIFF's EXIF is read once its pixels are.
    rawcli::PngMetadata exif;
    exif.exif = ArtistExif();
    Put("exif.tif", Photo(27, 140, ColorModel::kRGB, 8), &exif);
    std::string table;
    for (int v = 0; v < 256; ++v)
      table += std::to_string(255 - v / 2) + (v % 16 == 15 ? "\n" : ",");
    WriteText(dir / "table.txt", table);
  }

  void Put(const std::string& name, Image image, const rawcli::PngMetadata* metadata = nullptr) {
    std::string error, notes;
    const auto format = rawcli::FormatOfExtension(name);
    rawcli::FitToFormat(&image, *format, 0, &notes);
    rawcli::ImageWriteOptions options;
    options.format = *format;
    options.lossless = true;
    options.metadata = metadata;
    ASSERT_TRUE(rawcli::WriteImage(dir / name, image, &error, options)) << error;
  }

  // Runs rawfx in the scratch folder with RAWFX_STRIP_ROWS=`rows`; the exit code, stderr in
  // `err`.
  // With `peakKb`, the run's peak resident memory is measured (peak_rss.cpp).
  // `environment` is put before the command as it stands ("NAME=value ").
  int Run(const std::string& rows, const std::vector<std::string>& args, std::string* err,
          long* peakKb = nullptr, const std::string& environment = "") {
    std::string command = "cd ";
    command.append(Quote(dir.path().string())).append(" && ").append(environment);
    command.append("RAWFX_STRIP_ROWS=").append(rows);
    if (peakKb != nullptr) command.append(" ").append(Quote(RAWFX_PEAK_RSS)).append(" .peak");
    command.append(" ").append(Quote(RAWFX_CLI));
    for (const std::string& arg : args) command.append(" ").append(Quote(arg));
    command.append(" -y >/dev/null 2>").append(Quote(dir / ".stderr")).append(" </dev/null");
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> text = ReadBytes(dir / ".stderr");
    err->assign(text.begin(), text.end());
    // Whatever the run was to do, the tool itself must never trip a sanitizer.
    for (const char* alarm : {"Sanitizer", "runtime error"}) {
      EXPECT_EQ(err->find(alarm), std::string::npos) << *err;
    }
    if (peakKb != nullptr) {
      const std::vector<uint8_t> peak = ReadBytes(dir / ".peak");
      *peakKb = std::stol("0" + std::string(peak.begin(), peak.end()));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ScratchDir dir;
};

struct StreamCase {
  std::vector<std::string> args;  // the effect and its options, without the files
  std::string input, output;
  std::string rows = "5";
};

TEST_F(StreamingTest, StripsGiveTheWholeImageResultByteForByte) {
  const char* keep = "#a0a0a0:0.35";
  const char* circle = "#a0a0a0:0.5@18,12,9";  // across the boundaries at rows 5, 10, 15, 20
  const std::vector<StreamCase> cases = {
      {{"exposure", "--exposure", "1.3"}, "rgba8.png", "png"},
      {{"exposure", "--exposure", "0.7", "--in-place", "--async"}, "rgba16.png", "png", "1"},
      {{"gain", "--gain", "0.3", "--bias", "0.6", "--mask", "same.png"}, "rgb8.png", "png"},
      {{"gain", "--gain", "0.8", "--layout", "bgra", "--async"}, "ga16.png", "tif", "7"},
      {{"map", "--table", "table.txt", "--in-place"}, "rgb8.png", "jpg"},
      {{"map", "--table", "table.txt", "--mask", "small.png"}, "rgba8.png", "png", "3"},
      {{"rank-order", "--type", "median"}, "rgba8.png", "png"},
      {{"rank-order", "--type", "median"}, "rgba16.png", "png", "1"},
      {{"rank-order", "--type", "min", "--mask", "small.png"}, "rgba8.png", "png", "2"},
      {{"rank-order", "--type", "max", "--mask", "big.png", "--mask-inverted", "--async"},
       "ga16.png",
       "png"},
      {{"rank-order", "--type", "median", "--layout", "gray"}, "rgba8.png", "png", "4"},
      {{"rank-order", "--type", "median", "--layout", "rgb"}, "gray8.png", "webp"},
      {{"replace-color", "--source", "#808080", "--fill", "red", "--tolerance", "30%", "--shading"},
       "rgba8.png",
       "tif"},
      {{"replace-color", "--source", "#404040", "--fill", "#00ff0080", "--tolerance", "25%",
        "--replace-alpha", "--in-place", "--mask", "small.png", "--mask-channel", "0"},
       "rgba16.png",
       "png"},
      {{"selective-color", "--keep", circle, "--keep", "#ff8000:0.2"}, "rgba8.png", "png"},
      {{"selective-color", "--keep", circle, "--in-place", "--async", "--mask", "small.png"},
       "rgba16.png",
       "png",
       "3"},
      {{"background-mask", "--keep", circle, "--keep", keep}, "rgba8.png", "png"},
      {{"exposure", "--exposure", "2", "--mask-from-keep", circle, "--mask", "small.png"},
       "rgba8.png",
       "png"},
      {{"exposure", "--exposure", "1.5"}, "photo.jpg", "png"},
      {{"rank-order", "--type", "median"}, "photo.tif", "tif", "6"},
      {{"selective-color", "--keep", circle}, "photo.webp", "png"},
      {{"background-mask", "--keep", circle}, "photo.jpg", "jpg"},
      {{"exposure", "--exposure", "1.1"}, "tall.png", "png", "7"},
      {{"rank-order", "--type", "median", "--async"}, "tall.png", "jpg", "50"},
      {{"gain", "--gain", "0.4"}, "tall.tif", "tif", "33"},
      {{"rank-order", "--type", "max"}, "tall.tif", "png", "128"},
      {{"exposure", "--exposure", "1.2"}, "decorated.png", "png", "9"},
      {{"exposure", "--exposure", "1.2", "--quality", "75"}, "decorated.png", "jpg", "9"},
      {{"rank-order", "--type", "median"}, "decorated.png", "tif", "300"},
      {{"selective-color", "--keep", circle, "--compression", "6"}, "decorated.png", "png", "9"},
      {{"exposure", "--exposure", "1.4"}, "exif.tif", "jpg", "16"},
      {{"map", "--table", "table.txt"}, "exif.tif", "tif", "16"},
      // Whole-image classes: a strip's histogram is not the image's, so they never run on
      // strips whatever the strip height asks.
      {{"equalize"}, "rgba8.png", "png", "3"},
      {{"contrast-stretch", "--in-place"}, "photo.jpg", "png", "2"},
  };
  for (const StreamCase& c : cases) {
    // (Built by appending: g++ 12 misreads a chain of + here as an overlapping copy.)
    std::string shown;
    for (const std::string& arg : c.args) shown.append(arg).append(" ");
    shown.append(c.input).append(" -> ").append(c.output).append(", strips of ").append(c.rows);
    SCOPED_TRACE(shown);
    const std::string wholeName = std::string("whole.").append(c.output);
    const std::string streamedName = std::string("streamed.").append(c.output);
    std::vector<std::string> whole = c.args, streamed = c.args;
    whole.insert(whole.end(), {c.input, wholeName});
    streamed.insert(streamed.end(), {c.input, streamedName});
    std::string wholeErr, streamedErr;
    ASSERT_EQ(Run("0", whole, &wholeErr), 0) << wholeErr;
    ASSERT_EQ(Run(c.rows, streamed, &streamedErr), 0) << streamedErr;
    EXPECT_EQ(streamedErr, wholeErr);
    const std::vector<uint8_t> expected = ReadBytes(dir / wholeName);
    ASSERT_FALSE(expected.empty());
    if (c.input == "exif.tif") {
      const std::string artist = kArtist;
      EXPECT_NE(std::search(expected.begin(), expected.end(), artist.begin(), artist.end()),
                expected.end());
    }
    EXPECT_TRUE(ReadBytes(dir / streamedName) == expected);
  }
}

// The objects of a batch's second file start again at its first row: circles moved for the
// first file's last strip must not reach the next file.
TEST_F(StreamingTest, EachFileOfABatchStartsAtItsOwnFirstRow) {
  const std::vector<std::string> effect = {"selective-color", "--keep", "#a0a0a0:0.5@18,12,9"};
  std::string err;
  for (const char* rows : {"0", "4"}) {
    std::vector<std::string> args = effect;
    args.insert(args.end(), {"-o", std::string("out") + rows, "rgba8.png", "rgba16.png"});
    ASSERT_EQ(Run(rows, args, &err), 0) << err;
  }
  for (const char* name : {"rgba8.png", "rgba16.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadBytes(dir / (std::string("out4/") + name)) ==
                ReadBytes(dir / (std::string("out0/") + name)));
  }
}

// A file that ends early is found only when its last rows are decoded, after the effect has
// run on the strips above them: the run must still fail as the whole-image run does, and
// leave no file, neither a new one nor a changed old one.
TEST_F(StreamingTest, AFileThatEndsInItsLastRowsIsRefusedAndNothingIsWritten) {
  Put("tall.png", Photo(64, 400, ColorModel::kRGBA, 8));
  Put("tall.jpg", Photo(64, 400, ColorModel::kRGB, 8));
  for (const char* name : {"tall.png", "tall.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = ReadBytes(dir / name);
    bytes.resize(bytes.size() * 9 / 10);
    const std::string cut = std::string("cut-").append(name);
    WriteBytes(dir / cut, bytes);
    WriteText(dir / "old.png", "the file that was there");
    std::string wholeErr, streamedErr, overErr;
    EXPECT_EQ(Run("0", {"exposure", cut, "whole.png"}, &wholeErr), 1);
    EXPECT_EQ(Run("8", {"exposure", cut, "new.png"}, &streamedErr), 1);
    EXPECT_EQ(Run("8", {"rank-order", cut, "old.png"}, &overErr), 1);
    EXPECT_NE(wholeErr.find("ends early"), std::string::npos) << wholeErr;
    EXPECT_EQ(streamedErr, wholeErr);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.png"));
    const std::vector<uint8_t> old = ReadBytes(dir / "old.png");
    EXPECT_EQ(std::string(old.begin(), old.end()), "the file that was there");
    // No temporary is left beside them.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    EXPECT_EQ(files, 0u);
    // What reached a pipe cannot be taken back: nothing is sent there either.
    const std::string piped = "cd " + Quote(dir.path().string()) + " && RAWFX_STRIP_ROWS=8 " +
                              Quote(RAWFX_CLI) + " exposure --format png " + Quote(cut) +
                              " - 2>/dev/null </dev/null | cat >piped.png";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_TRUE(ReadBytes(dir / "piped.png").empty());
  }
}

// A streamed run holds the bands in flight and the encoded strips, not the picture: beyond
// what the same run takes on a small image, a large one costs less than one copy of its
// pixels, where the whole-image run holds two. The image is smooth, so that its encoded
// strips are small beside it, and large, so that what the decoders and threads hold whatever
// the size (some 60 MB with libvips' JPEG loader) is small beside it. (ASan's quarantine
// would keep every freed band resident.) Into a file, the encoded strips are not held either.
TEST_F(StreamingTest, AStreamedRunHoldsLessThanACopyOfThePicture) {
  const int32_t width = 8192, height = 4096;
  const long pictureKb = long{width} * height * 4 / 1024;
  Image smooth(width, height, ColorModel::kRGBA, 8);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = smooth.Row(y);
    for (int32_t x = 0; x < width * 4; ++x) row[x] = static_cast<uint8_t>(x / 64 + y / 16);
  }
  Put("large.png", smooth);
  Put("large.jpg", smooth);
  // Noise, whose encoded strips are as large as its pixels.
  uint32_t state = 7;
  for (uint8_t& byte : smooth.bytes()) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  Put("noise.png", smooth);
  Put("noise.jpg", smooth);
  smooth = Image();
  Put("little.png", Photo(64, 64, ColorModel::kRGBA, 8));
  Put("little.jpg", Photo(64, 64, ColorModel::kRGB, 8));
  const std::string noQuarantine = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:quarantine_size_mb=0 ";
  for (const char* type : {"png", "jpg"}) {
    SCOPED_TRACE(type);
    const std::string little = std::string("little.").append(type);
    const std::string large = std::string("large.").append(type);
    const std::string noise = std::string("noise.").append(type);
    const std::string out = std::string("out.").append(type);
    std::string err;
    long base = 0, streamed = 0, whole = 0, noisy = 0;
    ASSERT_EQ(Run("", {"rank-order", little, out}, &err, &base, noQuarantine), 0) << err;
    ASSERT_EQ(Run("", {"rank-order", large, out}, &err, &streamed, noQuarantine), 0) << err;
    ASSERT_EQ(Run("0", {"rank-order", large, out}, &err, &whole, noQuarantine), 0) << err;
    EXPECT_LT(streamed - base, pictureKb)
        << "streamed: " << streamed - base << " KB, whole: " << whole - base << " KB";
    EXPECT_GT(whole - base, pictureKb * 3 / 2)
        << "streamed: " << streamed - base << " KB, whole: " << whole - base << " KB";
    // Into a file, each strip goes as soon as it is encoded: the noise's encoded picture,
    // which a run holding the strips to the end would add whole, is never held.
    ASSERT_EQ(Run("", {"rank-order", noise, out}, &err, &noisy, noQuarantine), 0) << err;
    const long encodedKb = static_cast<long>(std::filesystem::file_size(dir / out) / 1024);
    EXPECT_LT(noisy - streamed, encodedKb / 2)
        << "noise: " << noisy - base << " KB, smooth: " << streamed - base << " KB, encoded "
        << encodedKb << " KB";
  }
}

// A PNG's text and time after its pixels are read only with its last row, once a streamed
// result's header has been written: they follow the result's pixels as they followed the
// input's, in a streamed run and a whole one alike, and a reader finds them as before.
TEST_F(StreamingTest, APngsChunksAfterItsPixelsFollowTheResultsPixels) {
  for (const char* rows : {"0", "9"}) {
    SCOPED_TRACE(rows);
    std::string err;
    ASSERT_EQ(Run(rows, {"exposure", "--exposure", "1.2", "decorated.png", "out.png"}, &err), 0)
        << err;
    const std::vector<uint8_t> bytes = ReadBytes(dir / "out.png");
    std::string order;
    for (size_t at = 8; at + 8 <= bytes.size();) {
      const size_t length = size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 |
                            size_t{bytes[at + 2]} << 8 | bytes[at + 3];
      const std::string type(bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                             bytes.begin() + static_cast<ptrdiff_t>(at + 8));
      if (type != "IDAT" || !order.ends_with("IDAT ")) order.append(type).append(" ");
      at += 12 + length;
    }
    EXPECT_EQ(order, "IHDR gAMA iCCP cHRM pHYs tEXt zTXt iTXt IDAT tIME tEXt IEND ");
    EXPECT_EQ(DescribeChunks(dir / "out.png"), DescribeChunks(dir / "decorated.png"));
  }
}

// A PNG may carry its EXIF after its pixels; a JPEG made from it carries it in its header, so a
// streamed JPEG must wait for the input's end as the whole run does, and keep it.
TEST_F(StreamingTest, APngsExifAfterItsPixelsReachesAStreamedJpeg) {
  const Image image = Photo(30, 40, ColorModel::kRGB, 8);
  std::FILE* file = std::fopen((dir / "late.png").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  for (int32_t y = 0; y < image.height(); ++y) rows.push_back(const_cast<png_bytep>(image.Row(y)));
  std::vector<uint8_t> exif = ArtistExif();
  png_init_io(png, file);
  png_set_IHDR(png, info, 30, 40, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_set_eXIf_1(png, end, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(file), 0);
  const std::string artist = kArtist;
  const std::vector<uint8_t> input = ReadBytes(dir / "late.png");
  ASSERT_NE(std::search(input.begin(), input.end(), artist.begin(), artist.end()), input.end());
  std::string err;
  ASSERT_EQ(Run("0", {"exposure", "late.png", "whole.jpg"}, &err), 0) << err;
  ASSERT_EQ(Run("4", {"exposure", "late.png", "streamed.jpg"}, &err), 0) << err;
  const std::vector<uint8_t> whole = ReadBytes(dir / "whole.jpg");
  EXPECT_NE(std::search(whole.begin(), whole.end(), artist.begin(), artist.end()), whole.end());
  EXPECT_TRUE(ReadBytes(dir / "streamed.jpg") == whole);
}

}  // namespace
}  // namespace cli_test
