// A result encoded strip by strip as its rows come out of the effect, on the encoder's threads
// while the effect runs on the next rows: the PNG, JPEG and TIFF writers cut an image into
// strips that are encoded apart anyway (png_deflate.h, jpeg_write.h, tiff_write.h), so each
// strip is encoded as soon as its rows are there. The encoded strips are kept and the file
// is made once the input has been read to its end: what a PNG holds behind its pixels (text,
// the time) belongs in the output's header, and a file found damaged in its last rows must
// leave nothing written. The bytes are those the whole-image writer makes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/image.h"
#include "cli/image_io.h"

namespace rawcli {

// One format's strips, as its whole-image writer cuts them.
class StripFormat {
 public:
  struct Strip {
    int32_t firstRow = 0, endRow = 0;
  };
  virtual ~StripFormat() = default;
  // The strips in order, covering every row once.
  const std::vector<Strip>& strips() const { return strips_; }
  // Rows before a strip's first that its encoding reads (PNG's filter reads the row above).
  virtual int32_t RowsAbove() const { return 0; }
  // Encodes strip `i` from `rows`, an image of rows [firstRow - RowsAbove(), endRow) of the
  // result, clipped at row 0. Called once a strip, on any thread, several strips at once.
  virtual void Encode(size_t i, const Image& rows) = 0;
  // Every strip encoded: writes the file into `file`, with `metadata`; false with the reason
  // in a user's words.
  virtual bool Save(std::FILE* file, const PngMetadata* metadata, std::string* reason) = 0;

 protected:
  std::vector<Strip> strips_;
};

// The strips of `format` for a result of this shape (already fit to the format), or nullptr
// for a format written whole (WebP: libwebp encodes a picture in one piece).
std::unique_ptr<StripFormat> StripFormatFor(const ImageWriteOptions& options, int32_t width,
                                            int32_t height, ColorModel model, int depth);

// Takes the result's rows in order on the calling thread and encodes the strips on a thread
// of its own, which runs each batch of strips on the encoder's threads.
class StreamedWrite {
 public:
  StreamedWrite(std::unique_ptr<StripFormat> format, const ImageWriteOptions& options);
  ~StreamedWrite();
  StreamedWrite(const StreamedWrite&) = delete;
  StreamedWrite& operator=(const StreamedWrite&) = delete;

  // The next rows of the result, fit to the format.
  void Put(Image rows);
  // Waits for the last strips and writes `path` (a regular file through a temporary renamed
  // over it); false with `error` "cannot write 'PATH': REASON". Call after the last Put.
  bool Finish(const std::string& path, const PngMetadata* metadata, std::string* error);

 private:
  void Encode();
  // Encodes every strip whose rows `pending_` holds and drops the rows no later strip reads.
  // `all`: the last rows are in, so the strips left are encoded however few.
  void EncodeReady(bool all);

  std::unique_ptr<StripFormat> format_;
  const int threads_;
  size_t batch_ = 1;  // strips encoded at once
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Image> queue_;
  bool closed_ = false;
  bool outOfMemory_ = false;
  // The encoder thread's own: the rows received and not yet dropped, from row pendingTop_.
  std::vector<uint8_t> pending_;
  int32_t pendingTop_ = 0, pendingRows_ = 0;
  size_t rowBytes_ = 0;
  size_t nextStrip_ = 0;
  Image shape_;  // a band's width, model and depth, for the rows handed to the format
  std::thread thread_;
};

// The result's rows on their way to the output file: fit to the output's format, then
// encoded strip by strip as they come where the format's writer cuts strips (StreamedWrite),
// else gathered and written whole.
class ResultRows {
 public:
  // `options` (with its metadata, which may still grow until Write) must outlive this.
  ResultRows(const ImageWriteOptions& options, int32_t height, int depth)
      : options_(options), height_(height), depth_(depth) {}

  // The next rows of the result, in order from the first.
  void Take(Image rows);
  // What fitting the rows to the format changed, in words (see FitToFormat); empty if nothing.
  const std::string& fitNotes() const { return fitNotes_; }
  // Writes `path` once every row has been taken; false with `error` as WriteImage gives it.
  bool Write(const std::string& path, std::string* error);

 private:
  const ImageWriteOptions& options_;
  const int32_t height_;
  const int depth_;
  std::unique_ptr<StreamedWrite> writer_;
  Image whole_;
  int32_t filled_ = 0;
  std::string fitNotes_;
};

}  // namespace rawcli
