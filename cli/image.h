// An image as it sits in a PNG file after reading: 1 to 4 interleaved channels (grey,
// grey+alpha, RGB, RGBA) at 8 or 16 bits, samples in host byte order. This is the CLI's
// neutral form between files and the companion's bitmap layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace rawcli {

// PNG colour models after expansion (palette and low-bit grey are read as RGB(A) and grey).
enum class ColorModel { kGray = 1, kGrayAlpha = 2, kRGB = 3, kRGBA = 4 };

inline int ChannelsOf(ColorModel model) { return static_cast<int>(model); }
inline bool HasAlpha(ColorModel model) {
  return model == ColorModel::kGrayAlpha || model == ColorModel::kRGBA;
}
inline bool IsGray(ColorModel model) {
  return model == ColorModel::kGray || model == ColorModel::kGrayAlpha;
}
const char* ModelName(ColorModel model);  // "grey", "grey+alpha", "RGB", "RGBA"

class Image {
 public:
  // Pixels a reader is about to overwrite are left unset: the system commits a page only
  // when it is first written, so a file that declares a huge image and ends early costs only
  // the rows that arrived. Throws std::bad_alloc when the pixels do not fit in memory.
  struct Uninitialized {};
  static constexpr Uninitialized kUninitialized{};

  Image() = default;
  Image(int32_t width, int32_t height, ColorModel model, int depth, Uninitialized)
      : width_(width), height_(height), model_(model), depth_(depth) {
    size_ = static_cast<size_t>(width) * static_cast<size_t>(height) * PixelBytes();
    if (size_ != 0) data_.reset(new uint8_t[size_]);
  }
  Image(int32_t width, int32_t height, ColorModel model, int depth)
      : Image(width, height, model, depth, kUninitialized) {
    if (size_ != 0) std::memset(data_.get(), 0, size_);
  }
  // The shape alone, without pixels (as after ReleasePixels): for a writer that is told the
  // size of rows it gets elsewhere.
  static Image ShapeOnly(int32_t width, int32_t height, ColorModel model, int depth) {
    Image shape;
    shape.width_ = width;
    shape.height_ = height;
    shape.model_ = model;
    shape.depth_ = depth;
    return shape;
  }
  Image(const Image& other)
      : Image(other.width_, other.height_, other.model_, other.depth_, kUninitialized) {
    if (size_ != 0) std::memcpy(data_.get(), other.data_.get(), size_);
  }
  Image(Image&& other) noexcept { *this = std::move(other); }
  Image& operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
  }
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      width_ = std::exchange(other.width_, 0);
      height_ = std::exchange(other.height_, 0);
      model_ = other.model_;
      depth_ = other.depth_;
      size_ = std::exchange(other.size_, 0);
      data_ = std::move(other.data_);
    }
    return *this;
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  ColorModel model() const { return model_; }
  int channels() const { return ChannelsOf(model_); }
  int depth() const { return depth_; }  // 8 or 16
  uint32_t maxValue() const { return depth_ == 16 ? 65535u : 255u; }
  size_t PixelBytes() const { return static_cast<size_t>(channels()) * (depth_ == 16 ? 2 : 1); }
  size_t RowBytes() const { return PixelBytes() * static_cast<size_t>(width_); }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // Frees the pixels but keeps the shape, for a caller that still needs to know what the
  // image was once a copy of it lives elsewhere (a big image then costs one copy, not two).
  // Row, Get and Set must not be called after.
  void ReleasePixels() {
    data_.reset();
    size_ = 0;
  }
  bool HasPixels() const { return data_ != nullptr; }

  uint8_t* Row(int32_t y) { return data_.get() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int32_t y) const { return data_.get() + static_cast<size_t>(y) * RowBytes(); }
  std::span<uint8_t> bytes() { return {data_.get(), size_}; }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }

  uint32_t Get(int32_t x, int32_t y, int c) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * PixelBytes();
    if (depth_ == 8) return p[c];
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  }
  void Set(int32_t x, int32_t y, int c, uint32_t value) {
    uint8_t* p = Row(y) + static_cast<size_t>(x) * PixelBytes();
    if (depth_ == 8) {
      p[c] = static_cast<uint8_t>(value);
    } else {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(p + 2 * c, &v, 2);
    }
  }

  bool SameShape(const Image& other) const {
    return width_ == other.width_ && height_ == other.height_ && model_ == other.model_ &&
           depth_ == other.depth_;
  }
  bool operator==(const Image& other) const {
    return SameShape(other) &&
           (size_ == 0 || std::memcmp(data_.get(), other.data_.get(), size_) == 0);
  }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  ColorModel model_ = ColorModel::kRGBA;
  int depth_ = 8;
  size_t size_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

// Gives an image's memory back to the system as soon as it is freed, whatever its size, and
// keeps the C library's reservations for threads few. Freed pixels kept in the process (in
// glibc's shared heap, whose top cannot shrink below the smallest live allocation above it)
// and a reservation for each thread's arena left a run that met one image too large for the
// memory it may use with no room for the next file's buffers or for libvips' worker threads.
// Call once, before any image is made.
void ReturnFreedImageMemory();

// "384 x 256, 8 bits per channel, RGBA"
std::string DescribeImage(const Image& image);

}  // namespace rawcli
