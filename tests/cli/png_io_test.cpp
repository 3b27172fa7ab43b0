/*
 * Writes PNG files into scratch folders and reads them back, checking pixels, stored format,
 * metadata and error texts. Round trips use the program's own writer; the expansion and
 * interlacing tests build their input with libpng directly through WriteRawPng, so that an error
 * shared by reader and writer cannot hide. Other tests damage the bytes of a good file, make
 * writes fail through a replaceable file writer, or measure the memory a read takes. That writer
 * and its byte budget are global to the process, so the test using them must put the normal writer
 * back.
 */
#include "cli/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <fstream>

#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::Image;

// Writes a PNG with libpng directly from rows exactly as the file stores them (16-bit samples
// big-endian, sub-byte pixels packed), so that the reader is checked against the format and
// not against our own writer.
struct RawPng {
  // The expansion table fills these fields by position, so their order is part of its meaning;
  // interlace stands last and can be left out there.
  uint32_t width = 0, height = 0;
  int colorType = PNG_COLOR_TYPE_GRAY;
  int bitDepth = 8;
  // One entry per row, with its bytes filled up to a whole number: three 2-bit pixels take 6 bits
  // and so one byte.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  // May be shorter than the palette; entries beyond its end are opaque.
  std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
  // Negative means no key, because 0 is itself a valid grey value to make transparent.
  int grayKey = -1;                   // tRNS for grey images
  int interlace = PNG_INTERLACE_NONE;
};

bool WriteRawPng(const std::string& path, const RawPng& p) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Built before setjmp, because a libpng error jumps back there, and a vector created later would
  // be skipped without its destructor running.
  std::vector<png_bytep> rows;
  for (const auto& row : p.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // libpng reports errors by jumping here, where setjmp returns nonzero. The handler releases the
  // structures and the file, since the normal ending is never reached.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colorType, p.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) {
    png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  }
  if (!p.paletteAlpha.empty()) {
    // For palette images tRNS is a list of alphas by palette index; for grey images, below, it is
    // a single grey value, passed as a colour with no list.
    png_set_tRNS(png, info, p.paletteAlpha.data(), static_cast<int>(p.paletteAlpha.size()),
                 nullptr);
  }
  if (p.grayKey >= 0) {
    png_color_16 key{};
    key.gray = static_cast<png_uint_16>(p.grayKey);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the header and the chunks that precede the pixels, so the palette and transparency have
  // to be set by now.
  png_write_info(png, info);
  // libpng then picks each pass's pixels out of full rows itself, so the caller supplies ordinary
  // rows for interlaced files too.
  if (p.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return true;
}

TEST(PngIo, EveryColourTypeRoundTripsAtBothDepths) {
  ScratchDir dir;
  const ColorModel models[] = {ColorModel::kGray, ColorModel::kGrayAlpha, ColorModel::kRGB,
                               ColorModel::kRGBA};
  struct Size {
    int32_t width, height;
  };
  // A width of 257 needs more than one byte in the header, and 5 by 3 would show width and height
  // being exchanged.
  const Size sizes[] = {{1, 1}, {5, 3}, {257, 2}};
  for (ColorModel model : models) {
    for (int depth : {8, 16}) {
      for (const Size& size : sizes) {
        SCOPED_TRACE(std::string(rawcli::ModelName(model)) + " " + std::to_string(depth) + " " +
                     std::to_string(size.width) + "x" + std::to_string(size.height));
        const Image original = PatternImage(size.width, size.height, model, depth);
        std::string error;
        const std::string path = dir / "round.png";
        ASSERT_TRUE(rawcli::WritePng(path, original, &error)) << error;
        Image back;
        rawcli::PngFileFormat stored;
        ASSERT_TRUE(rawcli::ReadPng(path, &back, &error, &stored)) << error;
        EXPECT_EQ(stored.colorType, rawcli::ModelName(model));
        EXPECT_EQ(stored.bitDepth, depth);
        EXPECT_TRUE(back == original);
      }
    }
  }
}

// Interlaced rows arrive in seven passes over the same buffer: every pixel must end up
// written, none left as the allocation found it.
TEST(PngIo, InterlacedFilesReadLikePlainOnes) {
  ScratchDir dir;
  for (ColorModel model : {ColorModel::kGray, ColorModel::kRGBA}) {
    for (int depth : {8, 16}) {
      SCOPED_TRACE(std::string(rawcli::ModelName(model)) + " " + std::to_string(depth));
      // 13 x 11 is large enough for each of the seven passes to hold pixels; an image under 5
      // pixels wide would leave the second one empty.
      const Image original = PatternImage(13, 11, model, depth);
      RawPng p;
      p.width = 13;
      p.height = 11;
      p.colorType = model == ColorModel::kGray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA;
      p.bitDepth = depth;
      p.interlace = PNG_INTERLACE_ADAM7;
      for (int32_t y = 0; y < original.height(); ++y) {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < original.width(); ++x) {
          for (int c = 0; c < original.channels(); ++c) {
            const uint32_t v = original.Get(x, y, c);
            // The high byte goes first, as PNG stores samples: 0x1234 becomes 12 34. At 8 bits
            // only the low byte is written.
            if (depth == 16) row.push_back(static_cast<uint8_t>(v >> 8));
            row.push_back(static_cast<uint8_t>(v));
          }
        }
        p.rows.push_back(row);
      }
      ASSERT_TRUE(WriteRawPng(dir / "adam7.png", p));
      Image back;
      rawcli::PngFileFormat stored;
      std::string error;
      ASSERT_TRUE(rawcli::ReadPng(dir / "adam7.png", &back, &error, &stored)) << error;
      EXPECT_TRUE(stored.interlaced);
      EXPECT_TRUE(back == original);
    }
  }
}

// What the file holds against what the reader must deliver.
struct ExpansionCase {
  const char* name;
  RawPng png;
  ColorModel model;
  int depth;
  std::vector<uint32_t> firstRow;  // samples of row 0, interleaved
};

TEST(PngIo, PaletteLowBitGreyTransparencyAndBigEndianAreExpanded) {
  const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  // The byte 0b00011000 splits into 00, 01, 10 and two padding bits, so it means palette entries
  // 0, 1, 2. With two alphas for three entries, pixel 2 gets 255 and pixels 0 and 1 get 0 and 128.
  // Low-bit grey is stretched to the full range: 4-bit 3 and 15 are multiplied by 17 to give 51
  // and 255, and a 1-bit 1 becomes 255. With the grey key 7, samples of 7 get alpha 0 and 8 gets
  // 255.
  const ExpansionCase cases[] = {
      {"2-bit palette",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0b00011000}}, palette, {}, -1},
       ColorModel::kRGB,
       8,
       {10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {"palette with tRNS",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{2, 0, 1}}, palette, {0, 128}, -1},
       ColorModel::kRGBA,
       8,
       {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}},
      {"1-bit grey",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1, {{0b10100000}}, {}, {}, -1},
       ColorModel::kGray,
       8,
       {255, 0, 255}},
      {"4-bit grey",
       {2, 1, PNG_COLOR_TYPE_GRAY, 4, {{0x3F}}, {}, {}, -1},
       ColorModel::kGray,
       8,
       {51, 255}},
      {"grey with tRNS",
       {3, 1, PNG_COLOR_TYPE_GRAY, 8, {{7, 8, 7}}, {}, {}, 7},
       ColorModel::kGrayAlpha,
       8,
       {7, 0, 8, 255, 7, 0}},
      {"16-bit grey",
       {2, 1, PNG_COLOR_TYPE_GRAY, 16, {{0x12, 0x34, 0xFE, 0x01}}, {}, {}, -1},
       ColorModel::kGray,
       16,
       {0x1234, 0xFE01}},
      {"16-bit RGBA",
       {1,
        1,
        PNG_COLOR_TYPE_RGB_ALPHA,
        16,
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {},
        {},
        -1},
       ColorModel::kRGBA,
       16,
       {0x0102, 0x0304, 0x0506, 0x0708}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "expand.png";
    ASSERT_TRUE(WriteRawPng(path, c.png));
    Image image;
    std::string error;
    ASSERT_TRUE(rawcli::ReadPng(path, &image, &error)) << error;
    ASSERT_EQ(image.model(), c.model);
    ASSERT_EQ(image.depth(), c.depth);
    ASSERT_EQ(image.width(), static_cast<int32_t>(c.png.width));
    std::vector<uint32_t> row;
    for (int32_t x = 0; x < image.width(); ++x) {
      // Collects the samples in the interleaved order of firstRow, whatever number of channels the
      // reader delivered.
      for (int ch = 0; ch < image.channels(); ++ch) row.push_back(image.Get(x, 0, ch));
    }
    EXPECT_EQ(row, c.firstRow);
  }
}

// A chunk's CRC covers its type and data; rewriting IHDR needs a new one.
void SetIhdrSize(std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    // PNG numbers are big-endian: the shifts 24, 16, 8 and 0 put the highest byte first.
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // The signature takes 8 bytes, the chunk length and type 4 each, so the width starts at 16 and
  // the height at 20.
  put(16, width);
  put(20, height);
  // The CRC runs over 17 bytes from the type at 12: 4 of type and 13 of data, ending at 29, where
  // it is stored. With the old CRC the reader could refuse the file as damaged before it looked at
  // the size.
  put(29, static_cast<uint32_t>(crc32(0, file.data() + 12, 17)));
}

TEST(PngIo, DamagedFilesAreRefusedWithAReason) {
  ScratchDir dir;
  const std::string good = dir / "good.png";
  std::string error;
  ASSERT_TRUE(rawcli::WritePng(good, PatternImage(40, 30, ColorModel::kRGBA, 8), &error));
  const std::vector<uint8_t> bytes = ReadBytes(good);
  // The cuts and the flipped byte need a file with room for them; a tiny one would put the middle
  // outside the pixel data.
  ASSERT_GT(bytes.size(), 100u);

  auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
  std::vector<uint8_t> flippedData = bytes;
  flippedData[bytes.size() / 2] ^= 0x55;  // inside IDAT: the CRC no longer matches
  std::vector<uint8_t> huge = bytes;
  // 40000 is above the limit of 32768 for a side, so this is refused for its sides and not for its
  // total.
  SetIhdrSize(huge, 40000, 40000);
  std::vector<uint8_t> tooMany = bytes;
  // 30000 * 30000 is 900 million pixels.
  SetIhdrSize(tooMany, 30000, 30000);  // each side allowed, the total not
  std::vector<uint8_t> zeroWidth = bytes;
  SetIhdrSize(zeroWidth, 0, 30);
  std::vector<uint8_t> beyondLibpng = bytes;  // above libpng's own default limit of 1000000
  SetIhdrSize(beyondLibpng, 2000000, 10);
  // A text chunk declaring a gigabyte that a file of 57 bytes cannot hold: libpng would
  // allocate it before reading, so the reason depended on the memory free (truncated, or
  // damaged where the allocation failed). It is refused unallocated, always as damaged.
  std::vector<uint8_t> hugeText = cut(33);
  // The length 0x4000000A is 2^30 + 10, while only the 10 data bytes "Title", a zero and "card"
  // follow.
  const uint8_t textChunk[] = {0x40, 0x00, 0x00, 0x0A, 't', 'E', 'X', 't', 'T',
                               'i',  't',  'l',  'e',  0,   'c', 'a', 'r', 'd'};
  hugeText.insert(hugeText.end(), std::begin(textChunk), std::end(textChunk));

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  // The last 12 bytes are the IEND chunk, so cutting them leaves the pixels complete; the file
  // still has to be refused. Cutting one byte leaves IEND itself unfinished. A changed byte is
  // reported as damage and a missing one as an early end, so the two reasons must not be mixed up.
  const Case cases[] = {
      {"empty", {}, "the file is empty"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG file"},
      {"signature only", cut(8), "ends early"},
      {"inside IHDR", cut(20), "ends early"},
      {"inside IDAT", cut(bytes.size() / 2), "ends early"},
      {"without IEND", cut(bytes.size() - 12), "ends early"},
      {"last byte missing", cut(bytes.size() - 1), "ends early"},
      {"IDAT byte changed", flippedData, "damaged"},
      {"40000 x 40000", huge, "at most 32768 pixels a side"},
      {"30000 x 30000", tooMany, "million pixels"},
      {"2000000 x 10", beyondLibpng, "the image is 2000000 x 10 pixels; rawfx accepts at most"},
      {"zero width", zeroWidth, "damaged"},
      {"a 1 GB text chunk", hugeText, "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad.png";
    WriteBytes(path, c.file);
    Image image;
    EXPECT_FALSE(rawcli::ReadPng(path, &image, &error));
    // The path is part of the message, so the user can tell which of several inputs failed.
    EXPECT_NE(error.find("cannot read '" + path + "': "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }

  Image image;
  EXPECT_FALSE(rawcli::ReadPng(dir / "missing.png", &image, &error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
  // On Linux a directory can be opened for reading and only the read fails, so it needs a reason
  // other than a missing file.
  EXPECT_FALSE(rawcli::ReadPng(dir.path().string(), &image, &error));
  EXPECT_NE(error.find("it is a directory"), std::string::npos) << error;
}

TEST(PngIo, AFailedWriteSaysWhy) {
  ScratchDir dir;
  std::string error;
  const std::string path = dir / "no-such-folder/out.png";
  EXPECT_FALSE(rawcli::WritePng(path, PatternImage(3, 3, ColorModel::kRGB, 8), &error));
  EXPECT_NE(error.find("cannot write '" + path + "': no such file"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, and callers compare the list with an exact one.
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for a disk that fills up after `budget` bytes.
size_t g_budget = 0;
size_t FullDiskWrite(const void* data, size_t size, size_t count, std::FILE* file) {
  const size_t bytes = size * count;
  // A block goes through whole or not at all. A refused block leaves the budget untouched, so a
  // later smaller one may still succeed, and the caller must remember the first failure.
  if (bytes <= g_budget) {
    g_budget -= bytes;
    return std::fwrite(data, size, count, file);
  }
  // The expected message ends in "no space left on device", which is the text for this code.
  errno = ENOSPC;
  return 0;
}

TEST(PngIo, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  const std::string path = dir / "keep.png";
  std::string error;
  ASSERT_TRUE(rawcli::WritePng(path, PatternImage(5, 5, ColorModel::kRGB, 8), &error));
  const std::vector<uint8_t> old = ReadBytes(path);
  // 300 x 200 pixels at 8 bytes are 480000 bytes before compression.
  const Image large = PatternImage(300, 200, ColorModel::kRGBA, 16);
  // The failure comes at different moments: 0 allows nothing, 33 is the size of the signature and
  // header, and the larger ones stop among the pixels. The budget is set once a round, so the
  // second write starts with what the first left over.
  for (size_t budget : {size_t{0}, size_t{33}, size_t{4096}, size_t{100000}}) {
    SCOPED_TRACE(budget);
    g_budget = budget;
    rawcli::SetFileWriterForTesting(FullDiskWrite);
    EXPECT_FALSE(rawcli::WritePng(path, large, &error));
    EXPECT_FALSE(rawcli::WritePng(dir / "new.png", large, &error));
    // Null brings the normal writer back. The checks before this line are EXPECTs, which do not
    // leave the test, so it is reached even when one fails.
    rawcli::SetFileWriterForTesting(nullptr);
    EXPECT_EQ(error, "cannot write '" + (dir / "new.png") + "': no space left on device");
    EXPECT_EQ(ReadBytes(path), old);
    // Shows two things at once: no temporary file remains, and the failed new.png was not created.
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"keep.png"});
  }
  // Once the disk has room the file is replaced whole, with the mode of any new file.
  ASSERT_TRUE(rawcli::WritePng(path, large, &error)) << error;
  Image back;
  ASSERT_TRUE(rawcli::ReadPng(path, &back, &error)) << error;
  EXPECT_TRUE(back == large);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"keep.png"});
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // With a mask of 022 this expects 0644. A temporary file created with a private mode such as
  // 0600 would fail here if it simply took the target's name.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(PngIo, WritingThroughALinkOrToADeviceKeepsThem) {
  ScratchDir dir;
  std::string error;
  std::filesystem::create_directories(dir / "real");
  ASSERT_TRUE(
      rawcli::WritePng(dir / "real/target.png", PatternImage(2, 2, ColorModel::kRGB, 8), &error));
  // A relative link target is resolved from the folder of the link, not from the current one, so
  // "real/target.png" is right here.
  std::filesystem::create_symlink("real/target.png", dir / "link.png");
  const Image image = PatternImage(7, 3, ColorModel::kGrayAlpha, 8);
  ASSERT_TRUE(rawcli::WritePng(dir / "link.png", image, &error)) << error;
  // Renaming a finished file over the link would replace the link itself and leave the target with
  // its old pixels.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
  Image back;
  ASSERT_TRUE(rawcli::ReadPng(dir / "real/target.png", &back, &error)) << error;
  EXPECT_TRUE(back == image);
  EXPECT_EQ(FolderNames(dir / "real"), std::vector<std::string>{"target.png"});
  EXPECT_TRUE(rawcli::WritePng("/dev/null", image, &error)) << error;
  // A link to a pipe, which has no file name behind it.
  std::FILE* pipe = popen(("cat > " + (dir / "piped.png")).c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  // The entry under /proc/self/fd leads to the pipe, so opening this path writes into the running
  // cat.
  const std::string viaFd = "/proc/self/fd/" + std::to_string(fileno(pipe));
  EXPECT_TRUE(rawcli::WritePng(viaFd, image, &error)) << error;
  // pclose waits for cat to end; reading piped.png earlier could find it incomplete.
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_TRUE(rawcli::ReadPng(dir / "piped.png", &back, &error)) << error;
  EXPECT_TRUE(back == image);
}

size_t PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is the highest resident size so far, in kB. stoul skips the blanks after the colon and
    // stops at the unit. A result of 0 means the figure could not be had.
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST(PngIo, PixelsThatNeverArriveCommitNoMemory) {
  ScratchDir dir;
  WriteBytes(dir / "h.png", HugeHeaderPng());
  // Writing 5 resets the peak resident size to the present one.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = PeakResidentKb();
  if (before == 0) GTEST_SKIP() << "no /proc/self/status";
  Image image;
  std::string error;
  EXPECT_FALSE(rawcli::ReadPng(dir / "h.png", &image, &error));
  EXPECT_NE(error.find("ends early"), std::string::npos) << error;
  // Far below the 512 MB declared; an AddressSanitizer build touches an eighth of it as its
  // shadow.
  EXPECT_LT(PeakResidentKb() - before, 128u * 1024);
}

TEST(PngIo, AncillaryChunksAreCarriedFromTheInputToTheOutput) {
  ScratchDir dir;
  const Image image = PatternImage(9, 4, ColorModel::kRGB, 8);
  ASSERT_TRUE(WriteDecoratedPng(dir / "in.png", image));
  const std::string chunks = DescribeChunks(dir / "in.png");
  // Confirms that the input really holds the chunks; otherwise two equally empty descriptions
  // would pass the comparison further down.
  for (const char* chunk :
       {"iCCP test profile 304 bytes", "gAMA 45455", "cHRM 31270 32900", "pHYs 3780 2835 1",
        "text -1 Title = test card", "text 0 Comment = a long",
        "text 1 Description = Testkarte \xC3\xBC [de]", "text -1 Author",
        "tIME 2024-2-29 23:59:58"}) {
    EXPECT_NE(chunks.find(chunk), std::string::npos) << chunk << " in\n" << chunks;
  }
  Image back;
  rawcli::PngMetadata metadata;
  std::string error;
  ASSERT_TRUE(rawcli::ReadPng(dir / "in.png", &back, &error, nullptr, &metadata)) << error;
  EXPECT_TRUE(back == image);
  rawcli::PngWriteOptions options;
  // The options keep a pointer, so the metadata must outlive the write, and a later read into the
  // same object changes what these options write.
  options.metadata = &metadata;
  ASSERT_TRUE(rawcli::WritePng(dir / "out.png", back, &error, options)) << error;
  EXPECT_EQ(DescribeChunks(dir / "out.png"), chunks);
  // Without the metadata nothing but the pixels is written.
  ASSERT_TRUE(rawcli::WritePng(dir / "plain.png", back, &error)) << error;
  // An empty description proves that the reader's chunks do not leak into a write that did not ask
  // for them.
  EXPECT_EQ(DescribeChunks(dir / "plain.png"), "");

  // sRGB stands alone (a file may not carry it beside iCCP).
  const std::string srgb = dir / "srgb.png";
  {
    std::FILE* file = std::fopen(srgb.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The saturation intent has the number 2, which the description below shows as "sRGB 2".
    png_set_sRGB(png, info, PNG_sRGB_INTENT_SATURATION);
    png_write_info(png, info);
    png_byte row[1] = {42};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
  // Reads into the metadata still holding the chunks of in.png. They have to be replaced, since
  // one left over would make the two descriptions at the end differ.
  ASSERT_TRUE(rawcli::ReadPng(srgb, &back, &error, nullptr, &metadata)) << error;
  ASSERT_TRUE(rawcli::WritePng(dir / "srgb-out.png", back, &error, options)) << error;
  EXPECT_NE(DescribeChunks(dir / "srgb-out.png").find("sRGB 2\n"), std::string::npos);
  EXPECT_EQ(DescribeChunks(dir / "srgb-out.png"), DescribeChunks(srgb));
}

TEST(PngIo, EveryCompressionLevelGivesThePixelsBack) {
  ScratchDir dir;
  const Image image = PatternImage(50, 20, ColorModel::kRGBA, 16);
  std::string error;
  // The range of zlib: 0 stores the data uncompressed and 9 packs hardest. The level may change
  // the file's size but never a sample.
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    rawcli::PngWriteOptions options;
    options.compression = level;
    ASSERT_TRUE(rawcli::WritePng(dir / "c.png", image, &error, options)) << error;
    Image back;
    ASSERT_TRUE(rawcli::ReadPng(dir / "c.png", &back, &error)) << error;
    EXPECT_TRUE(back == image);
  }
}

}  // namespace
}  // namespace cli_test
