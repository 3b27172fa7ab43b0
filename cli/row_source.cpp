#include "cli/row_source.h"

#include <cstring>
#include <utility>

#include "cli/shown.h"

namespace rawcli {
namespace {

class WholeImageRows : public RowSource {
 public:
  explicit WholeImageRows(Image image) : image_(std::move(image)) {
    width_ = image_.width();
    height_ = image_.height();
    model_ = image_.model();
    depth_ = image_.depth();
  }

  bool Read(Image* band, std::string* /*reason*/) override {
    if (!band->empty()) std::memcpy(band->Row(0), image_.Row(next_), band->bytes().size());
    next_ += band->height();
    // The last band taken, the pixels go: the result's rows are made while they are alive.
    if (next_ == height_) image_.ReleasePixels();
    return true;
  }
  bool Finish(PngMetadata* /*metadata*/, std::string* /*reason*/) override { return true; }

 private:
  Image image_;
  int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> RowsOfImage(Image image) {
  return std::make_unique<WholeImageRows>(std::move(image));
}

std::unique_ptr<RowSource> OpenRowSource(const std::string& path, PngMetadata* metadata,
                                         ReadReport* report, std::string* error) {
  Image image;
  if (!ReadImage(path, &image, error, metadata, report)) return nullptr;
  return RowsOfImage(std::move(image));
}

}  // namespace rawcli
