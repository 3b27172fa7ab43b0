// Small helpers shared by the CLI tests: a scratch folder per test, whole-file reads and
// writes, and images with distinct values in every channel.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/image.h"
#include "cli/png_io.h"

namespace cli_test {

// A fresh folder under the system's temporary directory, removed with the fixture.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("rawfx-cli-") + std::to_string(getpid()) + "-" +
        (info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "test");
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every sample different, and in 16 bits the high and low bytes different, so that a swapped
// channel, a swapped byte or a shifted row shows.
inline rawcli::Image PatternImage(int32_t width, int32_t height, rawcli::ColorModel model,
                                  int depth) {
  rawcli::Image image(width, height, model, depth);
  uint32_t v = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < image.channels(); ++c) {
        v = v * 1103515245u + 12345u;
        image.Set(x, y, c, (v >> 8) & image.maxValue());
      }
    }
  }
  return image;
}

// A PNG of 69 bytes whose header declares 8192 x 8192 RGBA at 16 bits (512 MB of pixels) and
// whose data stops at once: a reader that commits memory for the whole image up front pays
// for pixels that never arrive.
inline std::vector<uint8_t> HugeHeaderPng() {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0,
                               13,   'I', 'H', 'D', 'R',  0,    0,    0x20, 0, 0, 0,
                               0x20, 0,   16,  6,   0,    0,    0,    0,    0, 0, 0};
  const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  const uint8_t idat[] = {0, 0, 0, 100, 'I', 'D', 'A', 'T', 0x78, 0x01};
  file.insert(file.end(), std::begin(idat), std::end(idat));
  file.resize(69, 0);
  return file;
}

// An ICC profile with a white point and a private tag of noise, so that its iCCP chunk is
// longer than libpng's reader insists on (it drops one under 92 bytes as "too short").
inline std::vector<uint8_t> SmallIccProfile() {
  std::vector<uint8_t> profile(304, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  auto tag = [&](size_t at, const char* four) { std::memcpy(&profile[at], four, 4); };
  put(0, 304);
  put(8, 0x02100000);
  tag(12, "mntr");
  tag(16, "RGB ");
  tag(20, "XYZ ");
  tag(36, "acsp");
  put(68, 0x0000F6D6);  // the D50 illuminant
  put(72, 0x00010000);
  put(76, 0x0000D32D);
  put(128, 2);  // the tag table, and the tags' data right after it
  tag(132, "wtpt");
  put(136, 156);
  put(140, 20);
  tag(144, "priv");
  put(148, 176);
  put(152, 128);
  tag(156, "XYZ ");
  put(164, 0x0000F6D6);
  put(168, 0x00010000);
  put(172, 0x0000D32D);
  uint32_t v = 1;
  for (size_t i = 176; i < 304; ++i)
    profile[i] = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 24);
  return profile;
}

// Writes an 8-bit RGB or RGBA `image` with libpng directly, carrying every ancillary chunk the tool
// keeps: iCCP, gAMA, cHRM, pHYs, tEXt, zTXt and iTXt before the pixels, and tIME and one
// more tEXt after them.
inline bool WriteDecoratedPng(const std::string& path, const rawcli::Image& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  for (int32_t y = 0; y < image.height(); ++y) rows.push_back(const_cast<png_bytep>(image.Row(y)));
  const std::vector<uint8_t> profile = SmallIccProfile();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    png_destroy_info_struct(png, &end);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<uint32_t>(image.width()),
               static_cast<uint32_t>(image.height()), 8,
               image.channels() == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
               static_cast<png_uint_32>(profile.size()));
  png_set_gAMA_fixed(png, info, 45455);
  png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  png_set_pHYs(png, info, 3780, 2835, PNG_RESOLUTION_METER);
  png_text text[3] = {};
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<char*>("Title");
  text[0].text = const_cast<char*>("test card");
  text[1].compression = PNG_TEXT_COMPRESSION_zTXt;
  text[1].key = const_cast<char*>("Comment");
  text[1].text = const_cast<char*>("a long comment, compressed");
  text[2].compression = PNG_ITXT_COMPRESSION_NONE;
  text[2].key = const_cast<char*>("Description");
  text[2].text = const_cast<char*>("Testkarte \xC3\xBC");
  text[2].lang = const_cast<char*>("de");
  text[2].lang_key = const_cast<char*>("Beschreibung");
  png_set_text(png, info, text, 3);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_time when = {2024, 2, 29, 23, 59, 58};
  png_set_tIME(png, end, &when);
  png_text after = {};
  after.compression = PNG_TEXT_COMPRESSION_NONE;
  after.key = const_cast<char*>("Author");
  after.text = const_cast<char*>("written after the pixels");
  png_set_text(png, end, &after, 1);
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The ancillary chunks of a PNG as libpng reads them, one line each, in a fixed order.
inline std::string DescribeChunks(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot open";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return "damaged";
  }
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  char line[512];
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
    std::snprintf(line, sizeof line, "iCCP %s %u bytes, crc %08lx\n", name, length,
                  crc32(0, profile, length));
    out += line;
  }
  // (snprintf rather than "literal" + std::to_string, which GCC 12 warns about wrongly)
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) {
    std::snprintf(line, sizeof line, "gAMA %d\n", static_cast<int>(gamma));
    out += line;
  }
  png_fixed_point c[8] = {};
  if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    out += "cHRM";
    for (png_fixed_point v : c) {
      std::snprintf(line, sizeof line, " %d", static_cast<int>(v));
      out += line;
    }
    out += "\n";
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) {
    std::snprintf(line, sizeof line, "sRGB %d\n", intent);
    out += line;
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit)) {
    std::snprintf(line, sizeof line, "pHYs %u %u %d\n", resX, resY, unit);
    out += line;
  }
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "text %d %s = %s", text[i].compression, text[i].key,
                  text[i].text);
    std::string entry = line;
    if (text[i].lang != nullptr) entry.append(" [").append(text[i].lang).append("]");
    if (text[i].lang_key != nullptr) entry.append(" ").append(text[i].lang_key);
    texts.push_back(entry.append("\n"));
  }
  std::sort(texts.begin(), texts.end());
  for (const auto& t : texts) out += t;
  png_timep when = nullptr;
  if (png_get_tIME(png, info, &when)) {
    std::snprintf(line, sizeof line, "tIME %d-%d-%d %d:%d:%d\n", when->year, when->month, when->day,
                  when->hour, when->minute, when->second);
    out += line;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return out;
}

}  // namespace cli_test
