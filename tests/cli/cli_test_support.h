// Small helpers shared by the CLI tests: a scratch folder per test, whole-file reads and
// writes, and images with distinct values in every channel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/image.h"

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

}  // namespace cli_test
