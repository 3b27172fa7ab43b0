// An input file decoded a band of rows at a time, for a run that streams the image through
// the effect: only the rows in flight are in memory, not the whole picture. PNG rows come
// from libpng one by one, JPEG and TIFF rows from libvips' sequential loaders in the order
// they decode; an interlaced PNG and a WebP can only be had whole, so their source decodes
// the whole image once and hands it out in bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/image.h"

namespace rawcli {

struct PngMetadata;
struct ReadReport;

class RowSource {
 public:
  virtual ~RowSource() = default;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  ColorModel model() const { return model_; }
  int depth() const { return depth_; }
  // An image of `rows` rows of the source's width, model and depth, its pixels unset.
  Image Band(int32_t rows) const {
    return Image(width_, rows, model_, depth_, Image::kUninitialized);
  }

  // Decodes the next band.height() rows into `band` (made by Band). False with the reason in
  // words ("the file ends early (truncated)"); a damaged file is found here at the latest,
  // when its last rows are read.
  virtual bool Read(Image* band, std::string* reason) = 0;
  // After the last row: what the file holds behind its pixels (a PNG's text and time) is
  // added to `metadata`.
  virtual bool Finish(PngMetadata* metadata, std::string* reason) = 0;
  // The bytes of a band this source is read fastest in (strip_pipeline.cpp says why).
  virtual size_t BandBytes() const { return size_t{4} << 20; }

 protected:
  int32_t width_ = 0, height_ = 0;
  ColorModel model_ = ColorModel::kRGBA;
  int depth_ = 8;
};

// Opens `path` as ReadImage does (its first bytes pick the format, the same checks and
// refusals) and reads its header and the metadata before the pixels. nullptr with `error`
// set to "cannot read 'PATH': REASON".
std::unique_ptr<RowSource> OpenRowSource(const std::string& path, PngMetadata* metadata,
                                         ReadReport* report, std::string* error);

// A source over an image already decoded whole.
std::unique_ptr<RowSource> RowsOfImage(Image image);

}  // namespace rawcli
