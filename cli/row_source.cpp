/*
 * Picks a decoder from the first bytes of an input and wraps it as a source of row bands. PNG and
 * the libvips formats get a source that takes over the open input. A WebP is decoded at once and
 * served from memory by the adapter that also backs RowsOfImage. Failures come back as nullptr
 * with a message.
 */
#include "cli/row_source.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "cli/errno_words.h"
#include "cli/format_sniff.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "cli/png_io.h"
#include "cli/shown.h"
#include "cli/vips_io.h"
#include "cli/webp_read.h"

namespace rawcli {
namespace {

class WholeImageRows : public RowSource {
 public:
  explicit WholeImageRows(Image image) : image_(std::move(image)) {
    // Copied into the base's fields, which Band and the accessors read, so they outlast the pixels
    // that Read releases.
    width_ = image_.width();
    height_ = image_.height();
    model_ = image_.model();
    depth_ = image_.depth();
  }

  bool Read(Image* band, std::string* /*reason*/) override {
    // One copy serves the whole band, so it must have this image's width, model and depth, as Band
    // makes it. Nothing checks for rows past the end: callers stop at height().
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
  ReadReport unused;
  // The caller may pass no report; the local one then takes the writes below.
  if (report == nullptr) report = &unused;
  *report = ReadReport();
  auto fail = [&](const std::string& reason) -> std::unique_ptr<RowSource> {
    *error = "cannot read " + ShownInput(path) + ": " + reason;
    return nullptr;
  };
  // The same opening, sniffing and refusals as ReadImage's.
  auto input = std::make_unique<InputFile>();
  std::string reason;
  if (!input->Open(path, &reason)) return fail(reason);
  const std::optional<FileFormat> format = SniffFormat(input->head());
  if (!format) return fail(NotOurFormat(input->head()));
  report->format = *format;
  // Input that cannot seek, such as a pipe, is read whole before a decoder gets it.
  if (!input->seekable() && !input->ReadAll(&reason)) return fail(reason);
  if (*format == FileFormat::kPng) {
    std::unique_ptr<std::FILE, FileCloser> file(input->OpenStream());
    if (!file) return fail(ErrnoWords(errno));
    // Gets `path` and `error` themselves, so its failures bypass `fail`.
    return OpenPngRows(std::move(input), std::move(file), path, metadata, error);
  }
  if (!StartVips(&reason)) return fail(reason);
  if (*format == FileFormat::kWebp) {
    // A WebP is decoded whole (webp_read.h).
    Image image;
    // ReadWebp needs all the bytes; input that cannot seek was already read above.
    if (input->seekable() && !input->ReadAll(&reason)) return fail(reason);
    if (!ReadWebp(input->bytes(), &image, metadata, report, &reason)) return fail(reason);
    return RowsOfImage(std::move(image));
  }
  std::unique_ptr<RowSource> rows =
      OpenVipsRows(std::move(input), *format, metadata, report, &reason);
  if (!rows) return fail(reason);
  return rows;
}

}  // namespace rawcli
