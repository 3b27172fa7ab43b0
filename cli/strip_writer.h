// A result encoded strip by strip as its rows come out of the effect, on the encoder's threads
// while the effect runs on the next rows: the PNG, JPEG and TIFF writers cut an image into
// strips that are encoded apart anyway (png_deflate.h, jpeg_write.h, tiff_write.h), so each
// strip is encoded as soon as its rows are there. A PNG or JPEG bound for a regular file goes
// into the file's temporary (output_file.h) strip by strip, so that the compressed picture is
// never held whole; a file found damaged in its last rows still leaves nothing written, as the
// temporary is removed instead of renamed. The strips are kept until the input has been read
// to its end where what was written cannot be taken back (standard output, a pipe, a device),
// for a TIFF (libtiff seeks back to write its directory), and where the file's header needs
// metadata that the input gives only after its pixels (a TIFF input's EXIF). The bytes are
// those the whole-image writer makes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
  // The same from `block`, whose row 0 is row `top` of the result and which holds at least the
  // strip's rows and those above it that it reads: where the format can read them there, no
  // copy of the rows is made. (The rows are copied out for Encode unless overridden.)
  virtual void EncodeFrom(size_t i, const Image& block, int32_t top);
  // Every strip encoded: writes the file into `file`, with `metadata`; false with the reason
  // in a user's words.
  virtual bool Save(std::FILE* file, const PngMetadata* metadata, std::string* reason) = 0;

  // Whether the file can be written as its strips are encoded: StartWith before the first
  // Encode, then WriteHead, WriteStrip for each strip in order once it is encoded, WriteTail.
  virtual bool Streams() const { return false; }
  // The metadata that the file's start carries (nullptr: none), fixed before any strip is
  // encoded.
  virtual void StartWith(const PngMetadata* /*header*/) {}
  virtual bool WriteHead(std::FILE* /*file*/, std::string* /*reason*/) { return true; }
  // Writes strip `i` and frees it.
  virtual bool WriteStrip(std::FILE* /*file*/, size_t /*i*/, std::string* /*reason*/) {
    return true;
  }
  // The file's end, with what of `metadata` (as complete once the input was read to its end)
  // follows the pixels.
  virtual bool WriteTail(std::FILE* /*file*/, const PngMetadata* /*metadata*/,
                         std::string* /*reason*/) {
    return true;
  }

 protected:
  std::vector<Strip> strips_;
};

// The strips of `format` for a result of this shape (already fit to the format), or nullptr
// for a format written whole (WebP: libwebp encodes a picture in one piece).
std::unique_ptr<StripFormat> StripFormatFor(const ImageWriteOptions& options, int32_t width,
                                            int32_t height, ColorModel model, int depth);

// Takes the result's rows in order on the calling thread and encodes the strips on a thread
// of its own, which runs each batch of strips on the encoder's threads and, when streaming,
// writes them into the output's temporary file as they are done.
class StreamedWrite {
 public:
  // `header`: the metadata known now, which the file's start carries when it is written
  // before the input's end (nullptr: the strips are kept and the file made by Finish).
  StreamedWrite(std::unique_ptr<StripFormat> format, const ImageWriteOptions& options,
                const std::string& path, const PngMetadata* header);
  // Without Finish (the input or the effect failed), nothing is written: a temporary goes.
  ~StreamedWrite();
  StreamedWrite(const StreamedWrite&) = delete;
  StreamedWrite& operator=(const StreamedWrite&) = delete;

  // The next rows of the result, fit to the format.
  void Put(Image rows);
  // Waits for the last strips and completes the file (a regular file through a temporary
  // renamed over it), with `metadata` as complete now; false with `error` "cannot write
  // 'PATH': REASON". Call after the last Put.
  bool Finish(const PngMetadata* metadata, std::string* error);

 private:
  // The encoder thread: the strips kept, or streamed into `file` (nullptr: kept).
  bool Encode(std::FILE* file, std::string* reason);
  // Encodes every strip whose rows `pending_` holds and drops the rows no later strip reads.
  // `all`: the last rows are in, so the strips left are encoded however few. False when
  // writing a strip into `file` failed.
  bool EncodeReady(bool all, std::FILE* file, std::string* reason);
  std::string OutOfMemory() const;

  std::unique_ptr<StripFormat> format_;
  const int threads_;
  const std::string path_;
  const bool streaming_;
  size_t batch_ = 1;  // strips encoded at once
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Image> queue_;
  bool closed_ = false;
  bool stopped_ = false;                // the encoder thread has given up: rows put are dropped
  const PngMetadata* final_ = nullptr;  // set by Finish: the file is to be completed
  bool outOfMemory_ = false;
  bool written_ = false;    // a streamed file is complete and in place
  std::string writeError_;  // why a streamed file is not
  // The encoder thread's own: the rows received and not yet dropped, from row pendingTop_, at
  // the top of an image that is reused and grown only when they do not fit.
  Image pending_;
  int32_t pendingTop_ = 0, pendingRows_ = 0;
  size_t rowBytes_ = 0;
  size_t nextStrip_ = 0;
  std::thread thread_;
};

// The result's rows on their way to the output file: fit to the output's format, then
// encoded strip by strip as they come where the format's writer cuts strips (StreamedWrite),
// else gathered and written whole.
class ResultRows {
 public:
  // `options` (with its metadata, which may still grow until Write) must outlive this.
  // `headerKnown`: the metadata a file's header carries is complete before the first row (see
  // MetadataBeforePixels), so that the file can be written while the rows come.
  ResultRows(const ImageWriteOptions& options, std::string path, int32_t height, int depth,
             bool headerKnown)
      : options_(options),
        path_(std::move(path)),
        height_(height),
        depth_(depth),
        headerKnown_(headerKnown) {}

  // The next rows of the result, in order from the first.
  void Take(Image rows);
  // What fitting the rows to the format changed, in words (see FitToFormat); empty if nothing.
  const std::string& fitNotes() const { return fitNotes_; }
  // Completes the file once every row has been taken; false with `error` as WriteImage
  // gives it. Without it, nothing is written.
  bool Write(std::string* error);

 private:
  const ImageWriteOptions& options_;
  const std::string path_;
  const int32_t height_;
  const int depth_;
  const bool headerKnown_;
  std::unique_ptr<StreamedWrite> writer_;
  Image whole_;
  int32_t filled_ = 0;
  std::string fitNotes_;
};

}  // namespace rawcli
